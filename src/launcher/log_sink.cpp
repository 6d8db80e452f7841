/*
 * Makes two output calls per message; a null format or failed formatting leaves the line empty.
 */
#include "launcher/log_sink.h"

#include <cstdio>

namespace launcher {

void log_line(DebugOutput output, const char* format, va_list args) {
    char line[log_line_bytes];
    if (std::vsnprintf(line, sizeof line, format ? format : "", args) < 0) line[0] = 0;
    line[sizeof line - 1] = 0;
    output(line);
    output("\n");
}

}  // namespace launcher
