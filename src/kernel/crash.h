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
// The same for several threads at once, in order: for each, heading(index) first, then the
// report of its thread (none for a null one). All are held while their stacks are copied.
void crash_threads_report(void* const* threads, int count, const char* prefix, void (*heading)(int index, void* context),
                          void* context);
bool crash_in_module(uintptr_t address);
bool crash_looks_like_return(uintptr_t address);

