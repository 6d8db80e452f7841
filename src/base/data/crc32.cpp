/*
 * Computes the CRC by two routes with equal results: table lookups for eight bytes at a time, or
 * carry-less multiplication over 16-byte blocks with the tables finishing the tail. The inner
 * functions work on the complemented register, while sliced() and folded() complement it on entry
 * and exit, so one call's result can start the next. The tables are built at compile time and only
 * read afterwards.
 */
#include "base/data/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <wmmintrin.h>
#define KZ8_CRC_FOLDING 1
#endif

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// t[0] the byte table; t[k][b] the register after b and then k zero bytes.
constexpr Tables make_tables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Each 1 bit shifted out brings in the polynomial: 128 reaches 1 after seven shifts, and
        // the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // A separate loop, because each step may look up any entry of t[0], which must be complete
    // first.
    for (uint32_t i = 0; i < 256; ++i) {
        for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
    return t;
}
constexpr Tables tables = make_tables();

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// On the complemented register.
uint32_t sliced_register(uint32_t c, const uint8_t* p, size_t length) {
    for (; length >= 8; length -= 8, p += 8) {
        uint32_t low = c ^ le32(p);
        uint32_t high = le32(p + 4);
        // The first byte still has seven behind it, hence table 7; the last has none, hence table
        // 0. The old register is used up within low, so nothing else of it carries over.
        c = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
            tables[4][low >> 24] ^ tables[3][high & 0xFF] ^ tables[2][(high >> 8) & 0xFF] ^
            tables[1][(high >> 16) & 0xFF] ^ tables[0][high >> 24];
    }
    while (length--) c = tables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

#ifdef KZ8_CRC_FOLDING

// x carried over the fold distance whose constants k holds, plus the next 16 bytes.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    // Each 64-bit half has its own constant because the two lie at different distances from the
    // target.
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Folds 64 bytes at a time in four 128-bit lanes, then into one, then reduces the remaining
// 128 bits to 32 by Barrett's method. The constants are x^k mod P for the fold distances
// (512+64, 512, 128+64, 128, 64 bits) and the reduction's quotient, all bit-reflected.
// Takes the complemented register; length a multiple of 16, at least 64.
__attribute__((target("pclmul,sse2"))) uint32_t folded_register(uint32_t c, const uint8_t* p, size_t length) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    // The register enters through the first four bytes, just as the table route XORs it into its
    // first word.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(c)));
    p += 64;
    length -= 64;
    for (; length >= 64; length -= 64, p += 64) {
        x1 = fold(x1, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = fold(x2, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = fold(x3, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = fold(x4, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
    }
    // Neighbouring lanes lie 16 bytes apart, so each merge uses the 128-bit constants and must
    // follow lane order.
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; length >= 16; length -= 16, p += 16) x1 = fold(x1, k3k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));

    // 128 bits to 64.
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    // The low 32 bits are multiplied by k5 and added to the rest, moved down four bytes, which
    // leaves 64 bits.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x2);
    // 64 bits to 32.
    x2 = _mm_and_si128(x1, low32);
    // First the product with the quotient constant in poly's high half, then its low 32 bits times
    // the polynomial in the low half. The XOR cancels the lowest word and leaves the register in
    // the one above.
    x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
    x2 = _mm_and_si128(x2, low32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

#endif

}  // namespace

namespace crc32_forms {

uint32_t sliced(uint32_t crc, const void* data, size_t length) {
    return ~sliced_register(~crc, static_cast<const uint8_t*>(data), length);
}

bool folding_available() {
#ifdef KZ8_CRC_FOLDING
    // Being static, the answer is worked out once, on the first call.
    static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return available;
#else
    return false;
#endif
}

uint32_t folded(uint32_t crc, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
#ifdef KZ8_CRC_FOLDING
    if (length >= 64 && folding_available()) {
        // Rounded down to whole 16-byte blocks: of 100 bytes, 96 are folded and 4 go to the
        // tables.
        size_t whole = length & ~size_t(15);
        c = folded_register(c, p, whole);
        p += whole;
        length -= whole;
    }
#endif
    // Both routes hold the register in the same form, so c passes straight on; without folding,
    // this call takes all the bytes.
    return ~sliced_register(c, p, length);
}

}  // namespace crc32_forms

uint32_t gzip_crc32(uint32_t crc, const void* data, size_t length) { return crc32_forms::folded(crc, data, length); }
