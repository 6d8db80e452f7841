#include "base/log/log_lines.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<uint32_t> g_next_thread{1};
// Trivially destroyed: a thread's end runs nothing of the log (an end under Wine may come while
// another thread, already stopped, holds the log's lock).
thread_local uint32_t t_thread = 0;

log_lines::slot* find(log_lines& lines, uint32_t thread) {
    for (log_lines::slot& s : lines.slots) {
        if (s.thread == thread) return &s;
    }
    return nullptr;
}

void emit(log_lines::slot& s, log_lines_out out, void* context) {
    if (s.length > 0) out(s.text, s.length, context);
    s.thread = 0;
    s.length = 0;
}

// The waiting text and then the piece, as one write where both fit in the slot.
void emit_with(log_lines::slot& s, const char* bytes, int length, log_lines_out out, void* context) {
    if (length <= log_lines::kSlotBytes - s.length) {
        std::memcpy(s.text + s.length, bytes, size_t(length));
        s.length += length;
        emit(s, out, context);
        return;
    }
    emit(s, out, context);
    out(bytes, length, context);
}

}  // namespace

uint32_t log_lines_thread() {
    if (t_thread == 0) {
        uint32_t key = g_next_thread.fetch_add(1);
        if (key == 0) key = g_next_thread.fetch_add(1);  // after four billion threads
        t_thread = key;
    }
    return t_thread;
}

void log_lines_add(log_lines& lines, uint32_t thread, const char* bytes, int length, log_lines_out out,
                   void* context) {
    if (length <= 0) return;
    int whole = length;
    while (whole > 0 && bytes[whole - 1] != '\n') --whole;
    log_lines::slot* waiting = find(lines, thread);
    if (whole > 0) {
        if (waiting) {
            emit_with(*waiting, bytes, whole, out, context);
        } else {
            out(bytes, whole, context);
        }
        bytes += whole;
        length -= whole;
        if (length == 0) return;
        waiting = nullptr;
    }
    if (!waiting) waiting = find(lines, 0);
    if (!waiting) {
        out(bytes, length, context);
        return;
    }
    if (length > log_lines::kSlotBytes - waiting->length) {
        emit_with(*waiting, bytes, length, out, context);
        return;
    }
    waiting->thread = thread;
    std::memcpy(waiting->text + waiting->length, bytes, size_t(length));
    waiting->length += length;
}

void log_lines_finish(log_lines& lines, log_lines_out out, void* context) {
    for (log_lines::slot& s : lines.slots) {
        if (s.thread == 0) continue;
        s.text[s.length++] = '\n';
        emit(s, out, context);
    }
}
