/*
 * Makes repeatable pseudo-random file contents: equal size and seed give the same bytes.
 */
#include "loads_fixture.h"

std::string pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return bytes;
}
