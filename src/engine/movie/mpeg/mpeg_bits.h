// The bit reader of the MPEG decoders.
#pragma once

#include <cstdint>
#include <cstring>

// Reads coded bits: a big-endian word at the position's byte, shifted; the buffer holds at
// least 8 zero bytes behind the end, so a look never leaves it, and a read past the slice's end
// shows afterwards as a position beyond the length.
struct mpeg2_bits {
    const uint8_t* data = nullptr;
    uint64_t length = 0;  // bits
    uint64_t position = 0;

    uint32_t peek() const {
        uint64_t w;
        std::memcpy(&w, data + (position >> 3), 8);
#if defined(__GNUC__)
        w = __builtin_bswap64(w);  // the builds are little-endian
#else
        w = ((w & 0xFF) << 56) | ((w & 0xFF00) << 40) | ((w & 0xFF0000) << 24) | ((w & 0xFF000000) << 8) |
            ((w >> 8) & 0xFF000000) | ((w >> 24) & 0xFF0000) | ((w >> 40) & 0xFF00) | (w >> 56);
#endif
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

