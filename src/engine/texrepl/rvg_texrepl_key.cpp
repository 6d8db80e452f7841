/*
 * Gives a texture's pixels a 64-bit key and converts between such keys and replacement file names.
 * The hash runs four 32-bit lanes over the pixel words, then folds the lanes twice, in different
 * mixes, into the two halves of the key. The text form prints the high half first and the parser
 * takes the most significant digit first, so a printed key reads back as the same value. A file's
 * kind is judged from its last dot alone, apart from the key.
 */
#include "engine/texrepl/rvg_texrepl_key.h"

#include <cstdio>

using namespace texrepl_hash;

namespace {

inline uint32_t key_step(uint32_t acc, uint32_t v) { return rotl(acc + v * P2, 13) * P1; }

int key_hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

char16_t key_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool key_ends_with(const char16_t* name, size_t length, size_t dot, const char* ext) {
    size_t i = 0;
    for (; ext[i]; ++i) {
        if (dot + i >= length || key_lower(name[dot + i]) != char16_t(ext[i])) return false;
    }
    // The whole rest of the name must be used up: "a.dds2" matches all four characters of ".dds",
    // but 1 + 4 is not its length of 6.
    return dot + i == length;
}

}  // namespace

TextureKey texrepl_key_hash(const uint32_t* v, uint32_t width, uint32_t height) {
    const uint32_t n = width * height;
    uint32_t a = width ^ P1, b = height ^ P2, c = n + P3, d = P4;
    uint32_t i = 0;
    // i + 4 <= n without wrapping.
    for (; n >= 4 && i <= n - 4; i += 4) {
        a = key_step(a, v[i]);
        b = key_step(b, v[i + 1]);
        c = key_step(c, v[i + 2]);
        d = key_step(d, v[i + 3]);
    }
    // The one to three words left over are taken by the lanes in turn: with n = 6, v[4] steps lane
    // a and v[5] what was lane b.
    for (; i < n; ++i) {
        const uint32_t t = key_step(a, v[i]);
        a = b;
        b = c;
        c = d;
        d = t;
    }
    const uint32_t low = fmix(rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18) + n);
    const uint32_t high = fmix((c ^ rotl(d, 19)) * P4 + (a ^ rotl(b, 11)) * P3 + n * P5);
    return uint64_t(high) << 32 | low;
}

void texrepl_key_text(uint32_t low, uint32_t high, char out[17]) {
    std::snprintf(out, 17, "%08X%08X", static_cast<unsigned>(high), static_cast<unsigned>(low));
}

bool texrepl_key_parse(const char16_t* name, size_t length, TextureKey* key) {
    if (length < 16) return false;
    uint64_t k = 0;
    for (size_t i = 0; i < 16; ++i) {
        const int d = key_hex_digit(name[i]);
        if (d < 0) return false;
        k = k << 4 | uint64_t(d);
    }
    *key = k;
    return true;
}

bool texrepl_kind_of(const char16_t* name, size_t length, ReplacementKind* kind) {
    size_t dot = length;
    for (size_t i = length; i-- > 0;) {
        if (name[i] == u'.') {
            dot = i;
            break;
        }
    }
    if (dot == length) return false;
    if (key_ends_with(name, length, dot, ".dds")) {
        *kind = kReplacementDds;
    } else if (key_ends_with(name, length, dot, ".png")) {
        *kind = kReplacementPng;
    } else if (key_ends_with(name, length, dot, ".jpg") || key_ends_with(name, length, dot, ".jpeg")) {
        *kind = kReplacementJpeg;
    } else {
        return false;
    }
    return true;
}
