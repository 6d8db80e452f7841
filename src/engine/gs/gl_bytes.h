// Little-endian fields of the console's files read and written in place, at any alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace gl_bytes {

inline uint16_t get16(const uint8_t* p, uint32_t at) {
    uint16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
}
inline uint32_t get32(const uint8_t* p, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
inline uint64_t get64(const uint8_t* p, uint32_t at) {
    uint64_t v;
    std::memcpy(&v, p + at, 8);
    return v;
}
inline float getFloat(const uint8_t* p, uint32_t at) {
    float v;
    std::memcpy(&v, p + at, 4);
    return v;
}
inline void put16(uint8_t* p, uint32_t at, uint16_t v) { std::memcpy(p + at, &v, 2); }
inline void put32(uint8_t* p, uint32_t at, uint32_t v) { std::memcpy(p + at, &v, 4); }
inline void put64(uint8_t* p, uint32_t at, uint64_t v) { std::memcpy(p + at, &v, 8); }

// A 32-bit offset field of a set that lies at its self offset, checked against the set's block of
// `bytes` at `base`: o - self is the place within the block. The place of the n bytes at o (never
// 0, aligned as asked in memory), or false when they do not fit.
inline bool blockFits(const uint8_t* base, uint32_t self, uint32_t bytes, uint32_t o, uint64_t n, uint32_t* at,
                      uint32_t align = 1) {
    uint32_t rel = o - self;
    if (o == 0 || rel > bytes || bytes - rel < n) return false;
    if ((reinterpret_cast<uintptr_t>(base) + rel) % align != 0) return false;
    *at = rel;
    return true;
}

}  // namespace gl_bytes
