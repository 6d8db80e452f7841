// Fuzz target: a gzip member, and the same bytes as raw DEFLATE data.
#include <string>
#include <vector>

#include "launcher/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The member's trailer sets the output size; keep the fuzzer's memory small without
    // changing what the decoder sees.
    if (size >= 4) {
        uint32_t isize = uint32_t(data[size - 4]) | uint32_t(data[size - 3]) << 8 | uint32_t(data[size - 2]) << 16 |
                         uint32_t(data[size - 1]) << 24;
        if (isize > (1u << 22)) return 0;
    }
    std::vector<uint8_t> out;
    std::wstring error;
    gzip_check(data, size, out, &error);
    inflate_raw(data, size, uint32_t(size * 4), out, &error);
    return 0;
}
