/*
 * Keeps a list of pointers to hook tables and finds the hooks whose bytes still equal their
 * defaults. Tables must be added before a query, which walks them, compares each hook in place and
 * sorts the names. Nothing is cached, so a hook set later counts as set in the next query.
 */
#include "base/log/service_hooks.h"

#include <algorithm>
#include <cstring>

#include "base/log/log.h"

namespace {

// Zero-initialised before any table's initialiser runs, so the order of the units' static
// initialisers does not matter.
constexpr int kMaxTables = 96;
constexpr int kMaxHooks = 512;
const service_hook_table* g_tables[kMaxTables];
int g_table_count = 0;

bool at_default(const service_hook_table& table, const service_hook& hook) {
    // Both pointers are moved by the same offset, so the table in use and its defaults must share
    // one layout.
    const auto* in_use = static_cast<const unsigned char*>(table.current());
    const auto* stand_in = static_cast<const unsigned char*>(table.defaults);
    return std::memcmp(in_use + hook.offset, stand_in + hook.offset, hook.size) == 0;
}

bool name_before(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

}  // namespace

bool service_hooks_add(const service_hook_table* table) {
    if (g_table_count == kMaxTables) {
        log_printf("hooks: the registry is full: %s and the rest of its table are not reported",
                   table->count > 0 ? table->hooks[0].name : "(empty)");
        return false;
    }
    g_tables[g_table_count++] = table;
    return true;
}

int service_hooks_at_default(const char** names, int max) {
    static const char* found[kMaxHooks];
    int n = 0;
    for (int t = 0; t < g_table_count; ++t) {
        const service_hook_table& table = *g_tables[t];
        for (int h = 0; h < table.count; ++h) {
            if (!at_default(table, table.hooks[h])) continue;
            // Names beyond kMaxHooks are dropped but still counted, so the result can exceed the
            // names stored and callers must bound their loops by both.
            if (n < kMaxHooks) found[n] = table.hooks[h].name;
            ++n;
        }
    }
    const int kept = std::min(n, kMaxHooks);
    // Sorted before the cut to max: with max 2 and c, a, b found, the caller gets a and b.
    std::sort(found, found + kept, name_before);
    for (int i = 0; i < kept && i < max; ++i) names[i] = found[i];
    return n;
}

int service_hooks_report() {
    static const char* names[kMaxHooks];
    const int n = service_hooks_at_default(names, kMaxHooks);
    int total = 0;
    for (int t = 0; t < g_table_count; ++t) total += g_tables[t]->count;
    for (int i = 0; i < n && i < kMaxHooks; ++i) log_printf("hooks: at default: %s", names[i]);
    log_printf("hooks: %d at default of %d", n, total);
    return n;
}
