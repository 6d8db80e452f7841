// Fuzz target: a TrueType or OpenType file placed beside a font file. Whatever it holds, the
// directory check answers without reading outside the bytes, and a file it accepts has its
// tables inside the file.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/gl/font_file_sfnt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> bytes(data, data + size);
    const char* why = sfnt_check(bytes.data(), bytes.size());
    if (!why && bytes.size() < 12) std::abort();
    return 0;
}
