/*
 * Joins up to three parts as they come, adding no separator and passing over null ones. With a
 * positive capacity the buffer is terminated even when the text is cut, and a cut returns false.
 */
#include "base/stdlib/path_join.h"

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"

bool path_join(char* destination, int capacity, const char* first, const char* second, const char* third) {
    if (capacity <= 0) return false;
    const char* parts[3] = {first, second, third};
    int written = 0;
    bool whole = true;
    for (const char* part : parts) {
        if (!part) continue;
        for (const char* p = part; *p; ++p) {
            // An exact fit is not a cut: capacity 4 holds abc whole.
            if (written >= capacity - 1) {
                whole = false;
                break;
            }
            destination[written++] = *p;
        }
        if (!whole) break;
    }
    destination[written] = 0;
    if (!whole && log_once("path", destination)) {
        gamePrintf("PC: path too long for its %d-byte buffer, cut: %s%s%s\n", capacity, first ? first : "",
                   second ? second : "", third ? third : "");
    }
    return whole;
}
