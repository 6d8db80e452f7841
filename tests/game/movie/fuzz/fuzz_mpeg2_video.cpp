// Fuzz target of the MPEG-2 video decoder: any bytes as the video stream, fed in pieces of a
// size the first byte picks, every picture taken (each sample of its planes read, so a plane
// outside its store shows) and the input drained at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/movie/mpeg/mpeg2_decoder.h"

namespace {

unsigned sumPicture(const mpeg_picture& p) {
    unsigned sum = 0;
    for (int y = 0; y < p.coded_height; ++y)
        for (int x = 0; x < p.coded_width; ++x) sum += p.y[y * p.luma_stride + x];
    for (int y = 0; y < p.coded_height / 2; ++y)
        for (int x = 0; x < p.coded_width / 2; ++x) sum += p.cb[y * p.chroma_stride + x] + p.cr[y * p.chroma_stride + x];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = size_t(data[0]) * 61 + 1;
    ++data;
    --size;
    mpeg2_decoder* d = mpeg2_decoder_create();
    mpeg_picture p;
    volatile unsigned sink = 0;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        mpeg2_feed(d, data + at, n, int64_t(at));
        while (mpeg2_next_picture(d, &p)) sink = sink + sumPicture(p);
    }
    mpeg2_set_input_ended(d);
    while (mpeg2_next_picture(d, &p)) sink = sink + sumPicture(p);
    if (mpeg2_held(d) != 0) std::abort();
    mpeg2_decoder_destroy(d);
    return 0;
}
