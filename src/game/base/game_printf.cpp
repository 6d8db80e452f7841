/*
 * Formats into a fixed buffer and logs at most 4095 characters, though the count returned is that
 * of the whole text, cut or not.
 */
#include "game/base/game_printf.h"

#include <cstdio>

int gamePrintf(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return n;
    int length = n < int(sizeof text) - 1 ? n : int(sizeof text) - 1;
    for (int at = 0; at < length; at += 255) log_write(text + at, length - at < 255 ? length - at : 255);
    return n;
}
