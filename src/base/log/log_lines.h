// Whole log lines out of the pieces several threads write: a thread's unfinished line waits in
// a slot of its own until its line feed comes, and is then written at once, so that another
// thread's line never lands inside it (a reader looking for a line at its start finds it).
#pragma once

#include <cstdint>

// Where ready text goes: called for each run of whole lines, under the caller's lock.
using log_lines_out = void (*)(const char* bytes, int length, void* context);

struct log_lines {
    static constexpr int kSlots = 16;
    // A longer unfinished line is written in pieces after all.
    static constexpr int kSlotBytes = 2048;
    struct slot {
        uint32_t thread = 0;  // 0: free
        int length = 0;
        char text[kSlotBytes + 1];  // room for the line feed that finishes it
    };
    slot slots[kSlots];
};

// A key for the calling thread, never 0 and never that of another thread of the process, even
// one that has ended.
uint32_t log_lines_thread();
// Adds what the thread wrote: the thread's waiting text and the piece up to its last line feed
// go out together, the rest waits. Text of a thread that finds no free slot goes out as it is.
void log_lines_add(log_lines& lines, uint32_t thread, const char* bytes, int length, log_lines_out out,
                   void* context);
// Writes every waiting line with a line feed added (before the log closes).
void log_lines_finish(log_lines& lines, log_lines_out out, void* context);
