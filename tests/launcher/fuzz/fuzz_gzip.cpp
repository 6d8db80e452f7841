// Fuzz target: a gzip member, as it is and with the unpacked size a volume record would give
// (taken from the input's first bytes), and the same bytes as raw DEFLATE data.
#include <string>
#include <vector>

#include "launcher/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No filter on the trailer's ISIZE: a size the data cannot give must be refused before any
    // room is taken for it, so the fuzzer's memory limit finds a reader that does not.
    std::vector<uint8_t> out;
    std::wstring error;
    gzip_check(data, size, out, &error);
    if (size >= 4) {
        uint32_t expected = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        gzip_check_sized(data, size, expected, out, &error);
    }
    inflate_raw(data, size, uint32_t(size * 4), out, &error);
    return 0;
}
