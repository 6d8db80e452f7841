// Fuzz target: a gzip member, as it is and with the unpacked size a volume record would give
// (taken from the input's first bytes), and the same bytes as raw DEFLATE data. A member the
// disc reader accepts must come out of the game's own decoder with the same bytes and trailer.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/data/inflate.h"
#include "base/data/inflate_base.h"

namespace {

void same_from_the_game_decoder(const uint8_t* data, size_t size, const std::vector<uint8_t>& expected) {
    // One byte of room more than the data needs, so a decoder that writes on is seen.
    std::vector<uint8_t> ours(expected.size() + 1, 0);
    GZIP::InflateBase decoder(ours.data(), data, size, ours.size());
    uint32_t crc = 0, length = 0;
    const bool same = decoder.error == GZIP::kInflateOk && decoder.produced() == expected.size() &&
                      (expected.empty() || std::memcmp(ours.data(), expected.data(), expected.size()) == 0) &&
                      decoder.readTrailer(&crc, &length) && crc == gzip_crc32(0, expected.data(), expected.size()) &&
                      length == uint32_t(expected.size());
    if (!same) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No filter on the trailer's ISIZE: a size the data cannot give must be refused before any
    // room is taken for it, so the fuzzer's memory limit finds a reader that does not.
    std::vector<uint8_t> out;
    std::wstring error;
    if (gzip_check(data, size, out, &error)) same_from_the_game_decoder(data, size, out);
    if (size >= 4) {
        uint32_t expected = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        gzip_check_sized(data, size, expected, out, &error);
    }
    inflate_raw(data, size, uint32_t(size * 4), out, &error);
    return 0;
}
