// Texture keys: the 64-bit name of a decoded texture's pixels, its 16-digit text, reading it back
// from a replacement file's name, and the kind of a replacement file by its extension. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

using TextureKey = uint64_t;

// A replacement file's kind, also its precedence (a lower value wins).
enum ReplacementKind : uint8_t { kReplacementDds = 0, kReplacementPng = 1, kReplacementJpeg = 2 };

// The key of width x height pixel words (red in the low byte, console alpha in the top byte). The
// width and height seed the hash, so the same words in another shape give another key.
TextureKey texrepl_key_hash(const uint32_t* pixels, uint32_t width, uint32_t height);
// 16 upper-case hexadecimal digits, the high half first, into 17 bytes.
void texrepl_key_text(uint32_t low, uint32_t high, char out[17]);
// The key from the first 16 units of a file name (UTF-16); false when they are not all hex digits.
bool texrepl_key_parse(const char16_t* name, size_t length, TextureKey* key);
// The kind from a file name's last extension, compared without case; false for any other.
bool texrepl_kind_of(const char16_t* name, size_t length, ReplacementKind* kind);

// The hash's pieces, shared with the pre-cache names.
namespace texrepl_hash {
constexpr uint32_t P1 = 0x9E3779B1u, P2 = 0x85EBCA77u, P3 = 0xC2B2AE3Du, P4 = 0x27D4EB2Fu, P5 = 0x165667B1u;
inline uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint32_t fmix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}
}  // namespace texrepl_hash
