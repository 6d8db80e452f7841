/*
 * Remembers up to 32 uploaded texture sets by address in a ring, so that a remembered set is not
 * uploaded again.
 */
#include "game/menu/menu_resident.h"

#include <cstdint>

#include "game/gl/gl_texture.h"

namespace kzqx_menu {

namespace {
constexpr int kSets = 32;
const void* g_sets[kSets] = {};
int g_next = 0;  // the slot the next new set takes (the oldest when all are taken)
}  // namespace

bool isResident(const void* set) {
    for (const void* s : g_sets)
        if (s && s == set) return true;
    return false;
}

void makeResident(const void* set) {
    if (!set || isResident(set)) return;
    rvgTex1Upload(set);
    g_sets[g_next] = set;
    g_next = (g_next + 1) % kSets;
}

// Needed when a set's memory is freed: another set loaded at the same address would otherwise
// count as resident and not be uploaded.
void forgetResident(const void* block, uint32_t size) {
    if (!block) return;
    auto start = reinterpret_cast<uintptr_t>(block);
    for (const void*& s : g_sets) {
        auto p = reinterpret_cast<uintptr_t>(s);
        if (s && (size == 0 ? p == start : p >= start && p - start < size)) s = nullptr;
    }
}

}  // namespace kzqx_menu
