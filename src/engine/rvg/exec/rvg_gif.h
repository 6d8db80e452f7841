// The walk of a recorded GIF packet: 128-bit tags with PACKED, REGLIST and IMAGE data. A tag
// whose data runs past the packet ends the walk where the data ends.
#pragma once

#include <cstddef>
#include <cstdint>

class RvgGifSink {
public:
    virtual ~RvgGifSink() = default;
    // A tag's PRIM field, written when its PRE bit is set (PACKED tags).
    virtual void prim(uint32_t prim) = 0;
    // One PACKED quadword with its register descriptor.
    virtual void packed(uint32_t descriptor, const uint32_t qword[4]) = 0;
    // One REGLIST value, written to the register its descriptor names (never 14 or 15).
    virtual void reg(uint32_t descriptor, uint32_t low, uint32_t high) = 0;
    // IMAGE quadwords.
    virtual void image(const uint8_t* bytes, size_t length) = 0;
};

// Walks `length` bytes (whole quadwords; a trailing part is ignored); the number of tags taken.
uint32_t rvg_gif_walk(const uint8_t* bytes, size_t length, RvgGifSink& sink);
