// The game's own printf: one engine formats into a target that takes one character at a time,
// so that the log and caller buffers share it. Its language is the console library's, not the
// host's (%t fixed point, l for 64-bit arguments, F for a single-precision float), which is
// why these calls carry no host format checking.
#pragma once

#include <cstdarg>

#include "base/log/log.h"

namespace omkstd {

class PrintFormatTargetBase {
public:
    virtual ~PrintFormatTargetBase() = default;
    // Takes one character; -1 stops the formatting.
    virtual int put(char c);
    // Characters produced, or -1 as soon as put gives -1.
    int format(const char* format, va_list args);
};

}  // namespace omkstd

int gamePrintf(const char* format, ...);
int gameVprintf(const char* format, va_list args);
int gameSprintf(char* buffer, const char* format, ...);
int gameVsprintf(char* buffer, const char* format, va_list args);

// A file many cars ask for is reported missing once a race: true the first time a key is seen
// since the last reset (the race's start resets it).
bool gameLogFirstTime(const char* key);
void gameLogFirstTimeReset();
