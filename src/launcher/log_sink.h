// The launcher's log: the code it shares with the game logs through log_printf, and each line
// goes to the debugger alone. No file is written: the launcher's folder may be read-only, and
// its console output belongs to the console install's own lines.
#pragma once

#include <cstdarg>

namespace launcher {

constexpr int log_line_bytes = 1024;  // longer lines are cut

using DebugOutput = void (*)(const char* text);

// Formats one message into a line of at most 1023 characters and passes it, then a line feed,
// to the output: every call makes one line, so a message ending in a line feed gives an empty
// line after it.
void log_line(DebugOutput output, const char* format, va_list args);

}  // namespace launcher
