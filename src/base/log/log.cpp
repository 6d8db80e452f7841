// The game program's log sink and its once-per-key filter.
#include "base/log/log.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/log/log_os.h"

namespace {

std::atomic<log_tap_fn> g_tap{nullptr};
std::atomic<void*> g_tap_context{nullptr};
fatal_hooks g_fatal_hooks;

// Filled by compare-and-swap, so that any thread may use it: game threads, interrupt handlers
// and the renderer's own threads, which the kernel's interrupts-off section does not hold back.
std::atomic<uint32_t> g_once[4096];

uint32_t fnv1a(uint32_t hash, const char* text) {
    if (text) {
        for (const char* p = text; *p; ++p) hash = (hash ^ uint8_t(*p)) * 16777619u;
    }
    return (hash ^ 0xFFu) * 16777619u;
}

// Whole lines to the file, standard output and the debugger; called under the log's lock.
void write_out(const char* bytes, int length, void* state) {
    log_state& s = *static_cast<log_state*>(state);
    if (s.file) {
        std::fwrite(bytes, 1, size_t(length), s.file);
        std::fflush(s.file);
    }
    if (s.to_stdout) {
        std::fwrite(bytes, 1, size_t(length), stdout);
        std::fflush(stdout);
    }
    char copy[2048];
    int n = length < 2047 ? length : 2047;
    std::memcpy(copy, bytes, size_t(n));
    copy[n] = 0;
    log_os_debugger(copy);
}
}  // namespace

log_state& log_state_get() {
    static log_state state;
    return state;
}

void log_set_tap(log_tap_fn tap, void* context) {
    g_tap_context.store(context);
    g_tap.store(tap);
}

void log_open_file(const char* path) {
    log_state& s = log_state_get();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = std::fopen(path, "wb");
    std::snprintf(s.path, sizeof s.path, "%s", path);
    if (log_os_stdout_redirected()) s.to_stdout = true;
}

void log_close_file() {
    log_state& s = log_state_get();
    std::lock_guard lock(s.mutex);
    log_lines_finish(s.lines, write_out, &s);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
}

void log_rotate_and_open(const char* folder) {
    char log_path[520], prev_path[520];
    std::snprintf(log_path, sizeof log_path, "%skz8pc.log", folder);
    std::snprintf(prev_path, sizeof prev_path, "%skz8pc.prev.log", folder);
    log_close_file();  // an open file cannot be moved on Windows
    std::remove(prev_path);
    std::rename(log_path, prev_path);  // no log yet is fine
    log_open_file(log_path);
}

void log_write(const char* bytes, int length) {
    if (length <= 0) return;
    log_state& s = log_state_get();
    std::lock_guard lock(s.mutex);
    log_lines_add(s.lines, log_lines_thread(), bytes, length, write_out, &s);
    if (log_tap_fn tap = g_tap.load()) tap(bytes, length, g_tap_context.load());
}

void fatal_set_hooks(const fatal_hooks& hooks) { g_fatal_hooks = hooks; }

void fatal_show_box(const char* utf8_text) {
    if (g_fatal_hooks.message_box) {
        g_fatal_hooks.message_box(utf8_text);
    } else {
        log_os_message_box(utf8_text);
    }
}

void fatal_exit(int code) {
    {
        // Lines other threads had begun are kept, finished as they stood.
        log_state& s = log_state_get();
        std::lock_guard lock(s.mutex);
        log_lines_finish(s.lines, write_out, &s);
    }
    if (g_fatal_hooks.exit_process) g_fatal_hooks.exit_process(code);
    log_os_exit(code);
}

void fatal_error(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = 0;
    va_end(args);
    log_printf("FATAL: %s", text);
    fatal_show_box(text);
    fatal_exit(1);
}

bool log_once(const char* kind, const char* text) {
    uint32_t hash = fnv1a(fnv1a(2166136261u, kind), text);
    if (hash == 0) hash = 1;
    for (uint32_t i = 0; i < 4096; ++i) {
        std::atomic<uint32_t>& slot = g_once[(hash + i) % 4096];
        uint32_t seen = slot.load();
        // An empty slot taken by another thread meanwhile is looked at again.
        while (seen == 0) {
            if (slot.compare_exchange_weak(seen, hash)) return true;
        }
        if (seen == hash) return false;
    }
    return false;
}

