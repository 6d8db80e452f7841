// The program's log: one text file beside the program, standard output when redirected, and
// the debugger. Shared code logs through log_printf, which each program provides.
#pragma once

#include <cstdarg>

#if defined(__GNUC__)
#define KZ8_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define KZ8_PRINTF(f, a)
#endif

void log_open_file(const char* path);
void log_close_file();
void log_write(const char* bytes, int length);
int log_vprintf(const char* format, va_list args);
int log_printf(const char* format, ...) KZ8_PRINTF(1, 2);
[[noreturn]] void fatal_error(const char* format, ...) KZ8_PRINTF(1, 2);
void log_open_console();  // the debug console (the Windows build's start-up)
bool log_once(const char* kind, const char* text);

// Moves kz8pc.log over kz8pc.prev.log in the given folder (ending in a separator) and opens
// kz8pc.log anew.
void log_rotate_and_open(const char* folder);

// The file, standard output and the debugger get whole lines: a thread's line written in pieces
// goes out once its line feed comes (or when the log closes), never mixed with another thread's.
// A copy of every write goes to the tap as it is made, when one is set (tests read the log this way).
using log_tap_fn = void (*)(const char* bytes, int length, void* context);
void log_set_tap(log_tap_fn tap, void* context);
