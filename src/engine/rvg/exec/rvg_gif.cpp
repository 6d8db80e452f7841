/*
 * Splits a recorded GIF packet into tags and hands their data to the sink in packet order. Each
 * pass of the loop reads one 16-byte tag, then lets its FLG field choose how the following
 * quadwords are read. The cursor `at` counts quadwords, not bytes, and has to stand on the next
 * tag when a pass ends.
 */
#include "engine/rvg/exec/rvg_gif.h"

#include <cstring>

namespace {

struct Quad {
    uint32_t w[4];
};

Quad quad_at(const uint8_t* bytes, size_t index) {
    Quad q;
    std::memcpy(q.w, bytes + index * 16, 16);
    return q;
}

}  // namespace

uint32_t rvg_gif_walk(const uint8_t* bytes, size_t length, RvgGifSink& sink) {
    const size_t quads = length / 16;
    size_t at = 0;
    uint32_t tags = 0;
    while (at < quads) {
        const Quad tag = quad_at(bytes, at++);
        ++tags;
        const uint64_t low = uint64_t(tag.w[0]) | uint64_t(tag.w[1]) << 32;
        const uint64_t descriptors = uint64_t(tag.w[2]) | uint64_t(tag.w[3]) << 32;
        const uint32_t nloop = uint32_t(low & 0x7FFF);
        const bool pre = (low >> 46) & 1;
        const uint32_t prim = uint32_t((low >> 47) & 0x7FF);
        const uint32_t flg = uint32_t((low >> 58) & 3);
        uint32_t nreg = uint32_t(low >> 60);
        // The four-bit NREG field cannot hold 16, so 0 stands for it; this also keeps the modulo
        // in descriptor() from dividing by zero.
        if (nreg == 0) nreg = 16;
        // With nreg 3, value 4 takes descriptor 4 % 3 = 1, bits 4..7 of the word.
        auto descriptor = [&](uint32_t i) { return uint32_t(descriptors >> (4 * (i % nreg))) & 0xF; };

        if (flg == 0) {
            if (pre) sink.prim(prim);
            const size_t count = size_t(nloop) * nreg;
            for (size_t i = 0; i < count; ++i) {
                if (at >= quads) return tags;
                const Quad q = quad_at(bytes, at++);
                sink.packed(descriptor(uint32_t(i)), q.w);
            }
        } else if (flg == 1) {
            const size_t values = size_t(nloop) * nreg;
            const size_t needed = (values + 1) / 2;  // an odd count leaves half a quadword
            if (at + needed > quads) return tags;
            for (size_t i = 0; i < values; ++i) {
                const uint8_t* v = bytes + at * 16 + i * 8;
                uint32_t d = descriptor(uint32_t(i));
                // Skipped values still occupy their eight bytes, since the position comes from i.
                if (d == 14 || d == 15) continue;
                uint32_t lo, hi;
                std::memcpy(&lo, v, 4);
                std::memcpy(&hi, v + 4, 4);
                sink.reg(d, lo, hi);
            }
            at += needed;
        } else {
            size_t count = nloop;
            if (count > quads - at) count = quads - at;
            if (count) sink.image(bytes + at * 16, count * 16);
            at += count;
        }
    }
    return tags;
}
