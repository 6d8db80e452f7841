// The crash report's decisions that need no system: whether the bytes before an address end with
// a call, the word for an access violation's kind, and the names of a new report's files.
#pragma once

#include <cstdint>

// The 7 bytes before a candidate return address (bytes[6] is the byte just before it) end with
// a call instruction.
bool crash_bytes_end_with_call(const uint8_t before[7]);

// "reading", "executing" or "writing" for an access violation's kind.
const char* crash_access_word(uintptr_t kind);

// The report's file name stem for the given attempt: "kz8pc_crash" for the first, then
// "kz8pc_crash_2", "kz8pc_crash_3", ...; the dump adds ".dmp" and the report text ".txt".
// Writes into a buffer of the given size; false when it does not fit.
bool crash_report_stem(int attempt, char* buffer, int size);
// How many names a crash tries before it gives up on finding one not yet used.
constexpr int crash_report_attempts = 1000;
