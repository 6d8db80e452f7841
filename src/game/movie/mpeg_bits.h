// The bit reader of the MPEG decoders.
#pragma once

#include <cstdint>

// Reads coded bits: a big-endian word at the position's byte, shifted; the buffer holds at
// least 8 zero bytes behind the end, so a look never leaves it, and a read past the slice's end
// shows afterwards as a position beyond the length.
struct mpeg2_bits {
    const uint8_t* data = nullptr;
    uint64_t length = 0;  // bits
    uint64_t position = 0;

    uint32_t peek() const {
        const uint8_t* p = data + (position >> 3);
        const uint64_t w = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                           (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                           (uint64_t(p[6]) << 8) | uint64_t(p[7]);
        return uint32_t((w << (position & 7)) >> 32);
    }
    void skip(int n) { position += uint64_t(n); }
    uint32_t read(int n) {
        if (n == 0) return 0;
        const uint32_t v = peek() >> (32 - n);
        position += uint64_t(n);
        return v;
    }
    bool overrun() const { return position > length; }
};

