/*
 * Formats into a 2048-byte stack buffer and logs what fits: longer text is cut to 2047 characters
 * and the returned length is the cut one.
 */
#include "base/stdlib/console_printf.h"

#include <cstdio>

int console_printf(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return -1;
    int length = n < int(sizeof text) - 1 ? n : int(sizeof text) - 1;
    if (length > 0) log_write(text, length);
    return length;
}

int console_puts(const char* text) { return console_printf("%s", text); }
