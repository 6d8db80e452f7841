// Crash reports: installed at start, they report an exception nobody handles in the log, in a
// minidump and in a report text beside the program. The address formatting and the thread
// report also serve the game kernel's dump and the renderer's synchronisation log.
#pragma once

#include <cstdint>

void crash_install();
// The address as "symbol+0xOFFSET (file:line)", "symbol+0xOFFSET" or "kz8pc+0xOFFSET", cut to
// the buffer.
void crash_symbol(uintptr_t address, char* buffer, int size);
// Logs where another thread is and its guessed call stack, each line with the prefix.
void crash_thread_report(void* thread, const char* prefix);
bool crash_in_module(uintptr_t address);
bool crash_looks_like_return(uintptr_t address);

