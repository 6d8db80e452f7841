// Fuzz target: a gzip member, as it is and with the unpacked size a volume record would give
// (taken from the input's first bytes), and the same bytes as raw DEFLATE data. A member the
// disc reader accepts must come out of the game's own decoder with the same bytes and trailer;
// unpacked with stretches of it decoded ahead (cut every few bytes), any member must give what
// it gives whole: the same bytes, or the same failure.
#include <algorithm>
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

// Every stretch decoded when it is met, on this thread.
class EveryStretch : public StretchSource {
public:
    EveryStretch(const GzipPieces& pieces, size_t cut) : pieces_(pieces) {
        stride = cut;
        count = std::min<size_t>(pieces.deflate_bytes() / cut + 1, 64);
    }
    const DeflateStretch* stretch(size_t j) override {
        const bool found = held_.decode(pieces_.deflate_data(), pieces_.deflate_bytes(), from_bit(j),
                                        to_bit(j, pieces_.deflate_bytes()), size_t(1) << 24);
        return found ? &held_ : nullptr;
    }
    void done_with(size_t) override {}

private:
    const GzipPieces& pieces_;
    DeflateStretch held_;  // one at a time: a stretch is done with before the next is met
};

void same_with_stretches(const uint8_t* data, size_t size, bool whole_ok, const std::vector<uint8_t>& whole,
                         const std::wstring& whole_error) {
    GzipPieces pieces(data, size);
    std::wstring error;
    if (!pieces.start(&error)) {
        if (whole_ok || error != whole_error) std::abort();
        return;
    }
    EveryStretch source(pieces, std::max<size_t>(64, pieces.deflate_bytes() / 6));
    std::vector<uint8_t> room(GzipPieces::window_bytes + 65536), got;
    int step = 0;
    while (step == 0) {
        size_t begin = 0, end = 0;
        step = pieces.next(room.data(), room.size(), source, begin, end, &error);
        got.insert(got.end(), room.begin() + long(begin), room.begin() + long(end));
        if (got.size() > whole.size() + room.size() && whole_ok) std::abort();
    }
    if ((step == 1) != whole_ok) std::abort();
    if (whole_ok ? got != whole : error != whole_error) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No filter on the trailer's ISIZE: a size the data cannot give must be refused before any
    // room is taken for it, so the fuzzer's memory limit finds a reader that does not.
    std::vector<uint8_t> out;
    std::wstring error;
    const bool whole_ok = gzip_check(data, size, out, &error);
    if (whole_ok) same_from_the_game_decoder(data, size, out);
    same_with_stretches(data, size, whole_ok, out, error);
    if (size >= 4) {
        uint32_t expected = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        gzip_check_sized(data, size, expected, out, &error);
    }
    inflate_raw(data, size, uint32_t(size * 4), out, &error);
    return 0;
}
