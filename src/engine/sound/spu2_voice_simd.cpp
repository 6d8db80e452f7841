// The vector kernels of the voice renderer, kept apart from the plain code in spu2_voice.cpp that
// says what they compute: the blocks of many voices decoded side by side, and the interpolation
// eight frames at a time (SSE2, or AVX2 chosen at run time). Every kernel gives exactly
// what the plain code gives.
#include "engine/sound/spu2_voice_simd.h"

#include <bit>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace spu2 {
namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SPU2_WIDE_VECTORS 1
bool g_wide_allowed = true;

// The wide kernels also use the bit-field instructions every processor with AVX2 has in practice.
// Found once at start-up (a plain flag, so that the passes' dispatch has no guard to check; a
// call before then finds it false and takes the SSE2 passes, which give the same results).
bool wide_supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}
const bool g_wide_supported = wide_supported();

bool wide_vectors() {
    return g_wide_supported && g_wide_allowed;
}

#endif

#if defined(__SSE2__)
// Two 8-byte rows in one register.
inline __m128i load_rows(const void* low, const void* high) {
    return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(static_cast<const __m128i*>(low))),
                                         static_cast<const __m64*>(high)));
}

// The interpolation table's rows 16 bytes apart, so that a position's row starts at its bits
// 4..11 taken as a byte offset.
struct spaced_table {
    alignas(16) int16_t rows[256][8];
    explicit spaced_table(const int16_t (*table)[4]) : rows{} {
        for (int p = 0; p < 256; ++p) {
            for (int k = 0; k < 4; ++k) rows[p][k] = table[p][k];
        }
    }
};

// Eight rows of eight int16 into columns, the rows given as four pairs already interleaved: a[2p]
// holds rows 2p and 2p + 1 for columns 0..3, a[2p + 1] for columns 4..7.
inline void transpose_pairs(const __m128i* a, __m128i* out) {
    const __m128i a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6], a7 = a[7];
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    out[0] = _mm_unpacklo_epi64(b0, b4);
    out[1] = _mm_unpackhi_epi64(b0, b4);
    out[2] = _mm_unpacklo_epi64(b1, b5);
    out[3] = _mm_unpackhi_epi64(b1, b5);
    out[4] = _mm_unpacklo_epi64(b2, b6);
    out[5] = _mm_unpackhi_epi64(b2, b6);
    out[6] = _mm_unpacklo_epi64(b3, b7);
    out[7] = _mm_unpackhi_epi64(b3, b7);
}

// The decoder's working set for 32 lanes, one block each per round. Lane j's values sit at [j]
// (the wide pass keeps its samples in an order of its own, see decode_steps_wide).
constexpr int kLanes = 32;
struct lane_set {
    alignas(32) int32_t coefficients[kLanes];  // (f0, f1) as a pair of int16
    alignas(32) int32_t terms[kLanes];         // (2^(14 - shift), 32) as a pair of int16
    alignas(32) int16_t s1[kLanes];            // the filter history
    alignas(32) int16_t s2[kLanes];
    alignas(32) uint8_t bytes[16][kLanes];     // byte k of each lane's block (see transpose_bytes)
    alignas(32) int16_t out[kBlockSamples][kLanes];  // the samples by step (see decode_steps)
};

// The pairs a block's header byte gives. A nibble n taken as n x 16 and multiplied by
// 2^(14 - shift) gives n x 4096 >> shift times 64, as the filter adds it, for shifts up to 12 (the
// larger ones are rewritten to 12 first, see normalized_block); the 32 is the filter's rounding.
struct header_pairs {
    int32_t coefficients[256];
    int32_t terms[256];
    header_pairs() {
        for (int h = 0; h < 256; ++h) {
            const int filter = h >> 4, shift = (h & 0x0F) > 12 ? 12 : h & 0x0F;
            coefficients[h] = int32_t(uint32_t(uint16_t(kAdpcmFilters[filter][0])) |
                                      uint32_t(uint16_t(kAdpcmFilters[filter][1])) << 16);
            terms[h] = int32_t((1u << (14 - shift)) | 32u << 16);
        }
    }
};

// A block whose shift is above 12 as the same samples with shift 12: n x 4096 >> shift is then
// n >> (shift - 12), itself a nibble.
const uint8_t* normalized_block(const uint8_t* block, uint8_t* copy) {
    const int extra = (block[0] & 0x0F) - 12;
    copy[0] = uint8_t((block[0] & 0xF0) | 12);
    copy[1] = block[1];
    for (int i = 2; i < 16; ++i) {
        const int low = (int8_t(uint8_t(block[i] << 4)) >> 4) >> extra;
        const int high = (int8_t(block[i]) >> 4) >> extra;
        copy[i] = uint8_t((low & 0x0F) | (high & 0x0F) << 4);
    }
    return copy;
}

// Sixteen lanes' blocks (rows) into bytes, for bytes 2..15 (the header bytes are read from the
// blocks themselves): bytes[2n][first..first + 15] holds byte 2n of lanes 0..7, then byte 2n + 1
// of lanes 0..7; bytes[2n + 1][first..first + 15] the same for lanes 8..15.
void transpose_bytes(const uint8_t* const* rows, uint8_t (*bytes)[kLanes], int first) {
    __m128i a[16], b[8][2], c[4][4], d[2][8];
    for (int r = 0; r < 16; ++r) a[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r]));
    // b[i][h]: rows 2i, 2i + 1 for bytes 8h..8h + 7; c[q][m]: rows 4q..4q + 3, bytes 4m..4m + 3;
    // d[o][n]: rows 8o..8o + 7, bytes 2n, 2n + 1.
    for (int i = 0; i < 8; ++i) {
        b[i][0] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
        b[i][1] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
    }
    for (int q = 0; q < 4; ++q) {
        for (int h = 0; h < 2; ++h) {
            c[q][2 * h] = _mm_unpacklo_epi16(b[2 * q][h], b[2 * q + 1][h]);
            c[q][2 * h + 1] = _mm_unpackhi_epi16(b[2 * q][h], b[2 * q + 1][h]);
        }
    }
    for (int o = 0; o < 2; ++o) {
        for (int m = 0; m < 4; ++m) {
            d[o][2 * m] = _mm_unpacklo_epi32(c[2 * o][m], c[2 * o + 1][m]);
            d[o][2 * m + 1] = _mm_unpackhi_epi32(c[2 * o][m], c[2 * o + 1][m]);
        }
    }
    for (int n = 1; n < 8; ++n) {
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes[2 * n] + first), d[0][n]);
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes[2 * n + 1] + first), d[1][n]);
    }
}

// The filter over one block in lanes first..first + 15, as two sets of eight lanes whose chains
// hide each other's latency. Each lane keeps its history as an (s2, s1) pair of int16 for one
// multiply-add (with the pair (f1, f0); in this order a new pair is made from the sample without
// a copy of it); a step's nibble term is another; the pack to 16 bits is the clamp. Everything is
// taken 256 times over, shifted down by 14 instead of 6: then the nibble needs no shift of its own
// (in the top four bits of 16 it is n x 4096, and with (n x 4096, 256) the lane's term pair gives
// 256 times its term), and the sums stay below 2^31 in size (at most 32768 x 182 x 256 for the
// history, 8 x 2^26 for the nibble). The samples are kept as the pairs made from them: for the
// steps 2m, 2m + 1, out[2m][first + 8g..] holds lanes 0..3 of group g interleaved, out[2m + 1] lanes
// 4..7 (the first level of the transposes that store them).
void decode_steps(lane_set& d, int first) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi16(256);
    const __m128i high_nibble = _mm_set1_epi16(int16_t(0xF000));
    __m128i coef[2][2], term[2][2], newest[2], older[2], pairs[2][2];
    for (int g = 0; g < 2; ++g) {
        const int lane = first + 8 * g;
        for (int half = 0; half < 2; ++half) {
            const __m128i f = _mm_load_si128(reinterpret_cast<const __m128i*>(d.coefficients + lane + 4 * half));
            coef[g][half] = _mm_slli_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(f, 0xB1), 0xB1), 8);
            term[g][half] = _mm_load_si128(reinterpret_cast<const __m128i*>(d.terms + lane + 4 * half));
        }
        newest[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(d.s1 + lane));
        const __m128i before = _mm_load_si128(reinterpret_cast<const __m128i*>(d.s2 + lane));
        pairs[g][0] = _mm_unpacklo_epi16(before, newest[g]);
        pairs[g][1] = _mm_unpackhi_epi16(before, newest[g]);
    }
    auto step = [&](int g, __m128i nibble, int i) {
        const __m128i ta = _mm_madd_epi16(_mm_unpacklo_epi16(nibble, rounding), term[g][0]);
        const __m128i tb = _mm_madd_epi16(_mm_unpackhi_epi16(nibble, rounding), term[g][1]);
        const __m128i xa = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs[g][0], coef[g][0]), ta), 14);
        const __m128i xb = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs[g][1], coef[g][1]), tb), 14);
        const __m128i sample = _mm_packs_epi32(xa, xb);
        pairs[g][0] = _mm_unpacklo_epi16(newest[g], sample);
        pairs[g][1] = _mm_unpackhi_epi16(newest[g], sample);
        if (i % 2 == 1) {
            _mm_store_si128(reinterpret_cast<__m128i*>(d.out[i - 1] + first + 8 * g), pairs[g][0]);
            _mm_store_si128(reinterpret_cast<__m128i*>(d.out[i] + first + 8 * g), pairs[g][1]);
        }
        older[g] = newest[g];
        newest[g] = sample;
    };
    for (int n = 1; n < 8; ++n) {
        // A byte as the top byte of 16 bits: the low nibble moved to the top, or the high one kept.
        const __m128i raw[2] = {_mm_load_si128(reinterpret_cast<const __m128i*>(d.bytes[2 * n] + first)),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(d.bytes[2 * n + 1] + first))};
        for (int half = 0; half < 2; ++half) {
            const __m128i words[2] = {half == 0 ? _mm_unpacklo_epi8(zero, raw[0]) : _mm_unpackhi_epi8(zero, raw[0]),
                                      half == 0 ? _mm_unpacklo_epi8(zero, raw[1]) : _mm_unpackhi_epi8(zero, raw[1])};
            const int i = 4 * (n - 1) + 2 * half;
            for (int g = 0; g < 2; ++g) step(g, _mm_slli_epi16(words[g], 4), i);
            for (int g = 0; g < 2; ++g) step(g, _mm_and_si128(words[g], high_nibble), i + 1);
        }
    }
    for (int g = 0; g < 2; ++g) {
        const int lane = first + 8 * g;
        _mm_store_si128(reinterpret_cast<__m128i*>(d.s1 + lane), newest[g]);
        _mm_store_si128(reinterpret_cast<__m128i*>(d.s2 + lane), older[g]);
    }
}

// The samples of lanes first..first + 7 (from decode_steps' pairs) into each lane's destination:
// three whole transposes, then the last four steps as pairs of lanes.
void store_samples(const lane_set& d, int16_t* const* to, int first) {
    auto row = [&](int step) { return _mm_load_si128(reinterpret_cast<const __m128i*>(d.out[step] + first)); };
    for (int t = 0; t + 8 <= kBlockSamples; t += 8) {
        __m128i rows[8], columns[8];
        for (int u = 0; u < 8; ++u) rows[u] = row(t + u);
        transpose_pairs(rows, columns);
        for (int c = 0; c < 8; ++c) _mm_storeu_si128(reinterpret_cast<__m128i*>(to[first + c] + t), columns[c]);
    }
    constexpr int t = kBlockSamples - 4;
    const __m128i a0 = row(t), a1 = row(t + 1), a2 = row(t + 2), a3 = row(t + 3);
    const __m128i pairs[4] = {_mm_unpacklo_epi32(a0, a2), _mm_unpackhi_epi32(a0, a2), _mm_unpacklo_epi32(a1, a3),
                              _mm_unpackhi_epi32(a1, a3)};
    for (int c = 0; c < 4; ++c) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to[first + 2 * c] + t), pairs[c]);
        _mm_storeh_pi(reinterpret_cast<__m64*>(to[first + 2 * c + 1] + t), _mm_castsi128_ps(pairs[c]));
    }
}

#if defined(SPU2_WIDE_VECTORS)
#define SPU2_HALVES(low, high)                                                                               \
    _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))), \
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1)

// transpose_bytes for all 32 lanes, lanes 0..15 in the low halves and 16..31 in the high ones.
__attribute__((target("avx2"))) void transpose_bytes_wide(const uint8_t* const* rows, uint8_t (*bytes)[kLanes]) {
    __m256i a[16], b[8][2], c[4][4], d[2][8];
    for (int r = 0; r < 16; ++r) a[r] = SPU2_HALVES(rows[r], rows[16 + r]);
    for (int i = 0; i < 8; ++i) {
        b[i][0] = _mm256_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
        b[i][1] = _mm256_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
    }
    for (int q = 0; q < 4; ++q) {
        for (int h = 0; h < 2; ++h) {
            c[q][2 * h] = _mm256_unpacklo_epi16(b[2 * q][h], b[2 * q + 1][h]);
            c[q][2 * h + 1] = _mm256_unpackhi_epi16(b[2 * q][h], b[2 * q + 1][h]);
        }
    }
    for (int o = 0; o < 2; ++o) {
        for (int m = 0; m < 4; ++m) {
            d[o][2 * m] = _mm256_unpacklo_epi32(c[2 * o][m], c[2 * o + 1][m]);
            d[o][2 * m + 1] = _mm256_unpackhi_epi32(c[2 * o][m], c[2 * o + 1][m]);
        }
    }
    for (int n = 1; n < 8; ++n) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(bytes[2 * n]), _mm256_unpacklo_epi64(d[0][n], d[1][n]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(bytes[2 * n + 1]), _mm256_unpackhi_epi64(d[0][n], d[1][n]));
    }
}

// One step of decode_steps_wide's chain. The history is kept as (s2, s1) pairs, so that the new
// pairs are made from the sample without a copy of it; after an odd step they hold the last two
// steps' samples interleaved, which is what the store's transpose starts from, so they are stored
// in place of the samples.
__attribute__((target("avx2"), always_inline)) inline void wide_step(__m256i nibble, __m256i rounding,
                                                                   const __m256i* term, const __m256i* coef,
                                                                   __m256i* pairs, __m256i& newest, __m256i& older,
                                                                   int16_t (*out)[kLanes], int i, int h) {
    const __m256i ta = _mm256_madd_epi16(_mm256_unpacklo_epi16(nibble, rounding), term[0]);
    const __m256i tb = _mm256_madd_epi16(_mm256_unpackhi_epi16(nibble, rounding), term[1]);
    const __m256i xa = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs[0], coef[0]), ta), 14);
    const __m256i xb = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs[1], coef[1]), tb), 14);
    const __m256i sample = _mm256_packs_epi32(xa, xb);
    pairs[0] = _mm256_unpacklo_epi16(newest, sample);
    pairs[1] = _mm256_unpackhi_epi16(newest, sample);
    if (i % 2 == 1) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(out[i - 1] + 16 * h), pairs[0]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out[i] + 16 * h), pairs[1]);
    }
    older = newest;
    newest = sample;
}

// decode_steps for all 32 lanes with AVX2. The byte unpacks work within each half, so chain 0
// holds lanes 0..7 and 16..23, chain 1 lanes 8..15 and 24..31. Everything is taken 256 times over
// and shifted down by 14 instead of 6, so that a nibble in the top four bits of 16 (n x 4096) needs
// no shift of its own: with (n x 4096, 256) the lane's term pair gives 256 times its term, and the
// sums stay below 2^31 in size (at most 32768 x 182 x 256 for the history, 8 x 2^26 for the
// nibble). For the steps 2m and 2m + 1, out[2m] holds chain 0's pairs of those steps for its
// lanes 0..3 (and 8..11), out[2m + 1] for its lanes 4..7 (and 12..15), then chain 1's.
__attribute__((target("avx2"))) void decode_steps_wide(lane_set& d) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rounding = _mm256_set1_epi16(256);
    const __m256i high_nibble = _mm256_set1_epi16(int16_t(0xF000));
    __m256i coef[2][2], term[2][2], newest[2], older[2], pairs[2][2];
    for (int h = 0; h < 2; ++h) {
        for (int half = 0; half < 2; ++half) {
            const int lane = 8 * h + 4 * half;
            // The lanes' (f0, f1) pairs as (f1, f0) x 256.
            const __m256i f = SPU2_HALVES(d.coefficients + lane, d.coefficients + 16 + lane);
            coef[h][half] = _mm256_slli_epi16(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(f, 0xB1), 0xB1), 8);
            term[h][half] = SPU2_HALVES(d.terms + lane, d.terms + 16 + lane);
        }
        newest[h] = SPU2_HALVES(d.s1 + 8 * h, d.s1 + 16 + 8 * h);
        older[h] = SPU2_HALVES(d.s2 + 8 * h, d.s2 + 16 + 8 * h);
        pairs[h][0] = _mm256_unpacklo_epi16(older[h], newest[h]);
        pairs[h][1] = _mm256_unpackhi_epi16(older[h], newest[h]);
    }
    for (int k = 2; k < 16; ++k) {
        // Byte k as the top byte of 16 bits: the low nibble moved to the top, or the high one kept.
        const __m256i raw = _mm256_load_si256(reinterpret_cast<const __m256i*>(d.bytes[k]));
        const __m256i words[2] = {_mm256_unpacklo_epi8(zero, raw), _mm256_unpackhi_epi8(zero, raw)};
        const int i = 2 * (k - 2);
        for (int h = 0; h < 2; ++h) {
            wide_step(_mm256_slli_epi16(words[h], 4), rounding, term[h], coef[h], pairs[h], newest[h], older[h], d.out,
                      i, h);
        }
        for (int h = 0; h < 2; ++h) {
            wide_step(_mm256_and_si256(words[h], high_nibble), rounding, term[h], coef[h], pairs[h], newest[h],
                      older[h], d.out, i + 1, h);
        }
    }
    for (int h = 0; h < 2; ++h) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d.s1 + 8 * h), _mm256_castsi256_si128(newest[h]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d.s1 + 16 + 8 * h), _mm256_extracti128_si256(newest[h], 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d.s2 + 8 * h), _mm256_castsi256_si128(older[h]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d.s2 + 16 + 8 * h), _mm256_extracti128_si256(older[h], 1));
    }
}

// store_samples for the wide pass's order: each half transposed on its own.
__attribute__((target("avx2"))) void store_samples_wide(const lane_set& d, int16_t* const* to) {
    for (int h = 0; h < 2; ++h) {
        // Chain h's lane c: c < 8 in the low half, c >= 8 (lane 16 + c - 8) in the high one.
        auto lane_to = [&](int c) { return to[c < 8 ? 8 * h + c : 16 + 8 * h + c - 8]; };
        int16_t* lanes[16];
        for (int c = 0; c < 16; ++c) lanes[c] = lane_to(c);
        __m256i in[8];
        for (int t = 0; t + 8 <= kBlockSamples; t += 8) {
            // The steps' pairs are the transpose's first level.
            for (int u = 0; u < 8; ++u) in[u] = _mm256_load_si256(reinterpret_cast<const __m256i*>(d.out[t + u] + 16 * h));
            const __m256i a0 = in[0], a1 = in[1], a2 = in[2], a3 = in[3], a4 = in[4], a5 = in[5], a6 = in[6], a7 = in[7];
            const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
            const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
            const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
            const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
            const __m256i columns[8] = {_mm256_unpacklo_epi64(b0, b4), _mm256_unpackhi_epi64(b0, b4),
                                        _mm256_unpacklo_epi64(b1, b5), _mm256_unpackhi_epi64(b1, b5),
                                        _mm256_unpacklo_epi64(b2, b6), _mm256_unpackhi_epi64(b2, b6),
                                        _mm256_unpacklo_epi64(b3, b7), _mm256_unpackhi_epi64(b3, b7)};
            for (int c = 0; c < 8; ++c) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[c] + t), _mm256_castsi256_si128(columns[c]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[8 + c] + t), _mm256_extracti128_si256(columns[c], 1));
            }
        }
        // The last four steps as pairs of lanes.
        constexpr int t = kBlockSamples - 4;
        for (int u = 0; u < 4; ++u) in[u] = _mm256_load_si256(reinterpret_cast<const __m256i*>(d.out[t + u] + 16 * h));
        const __m256i a0 = in[0], a1 = in[1], a2 = in[2], a3 = in[3];
        const __m256i pairs[4] = {_mm256_unpacklo_epi32(a0, a2), _mm256_unpackhi_epi32(a0, a2),
                                  _mm256_unpacklo_epi32(a1, a3), _mm256_unpackhi_epi32(a1, a3)};
        for (int c = 0; c < 4; ++c) {
            const __m128i low = _mm256_castsi256_si128(pairs[c]), high = _mm256_extracti128_si256(pairs[c], 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes[2 * c] + t), low);
            _mm_storeh_pi(reinterpret_cast<__m64*>(lanes[2 * c + 1] + t), _mm_castsi128_ps(low));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes[8 + 2 * c] + t), high);
            _mm_storeh_pi(reinterpret_cast<__m64*>(lanes[8 + 2 * c + 1] + t), _mm_castsi128_ps(high));
        }
    }
}
#undef SPU2_HALVES
#endif
#if defined(SPU2_WIDE_VECTORS)
// The interpolation pass of finish_voice eight frames at a time, for processors with AVX2 (the
// builds' baseline is SSE2, so it is chosen at run time). Frame i's position is counter + pitch x
// (i + 1), far below 2^32 (at most 2^12 + 2^14 x 2^8), and its sample index (bits 12 up) and
// weight row (bits 4 to 11) each come from it by one field extract.
struct wide_voice {
    const int16_t* s;
    const int16_t (*table)[4];
    const int16_t* levels;
    int32_t* out;
    const voice_routing& to;
    uint32_t pitch;
};

// Two frames' positions side by side in 64 bits (the first in the low half), so that one
// addition moves both on; a pair never carries into the second half.
struct wide_positions {
    uint64_t even;  // frames 8j, 8j + 1, then 8j + 4, 8j + 5
    uint64_t odd;   // frames 8j + 2, 8j + 3, then 8j + 6, 8j + 7
    uint64_t step;  // four frames on, both halves
};

// A field of a position pair in one extract that leaves the pair in place and gives a full-width
// index; 32-bit builds have the 32-bit extract only and take it from the half that holds it.
__attribute__((target("bmi"), always_inline)) inline size_t position_field(uint64_t pair, unsigned start,
                                                                        unsigned length) {
#if defined(__x86_64__)
    return size_t(_bextr_u64(pair, start, length));
#else
    return start < 32 ? _bextr_u32(uint32_t(pair), start, length) : _bextr_u32(uint32_t(pair >> 32), start - 32, length);
#endif
}

__attribute__((target("avx2"), always_inline)) inline __m256i halves(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Eight frames' levels, each twice.
__attribute__((target("avx2"), always_inline)) inline __m256i level_pairs(const int16_t* levels) {
    const __m256i once = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels)));
    return _mm256_or_si256(once, _mm256_slli_epi32(once, 16));
}

// Frames i.. up to end in eights from position at; kHeld: the level holds through the run, so
// levels[0..8) serve every eight frames; kKeep: the output is stored.
template <bool kHeld, bool kKeep>
__attribute__((target("avx2,bmi"), always_inline)) inline int finish_wide_frames(const wide_voice& v, wide_positions& at,
                                                                                int i, int end) {
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i low_bits = _mm256_set1_epi16(0x7FFF);
    const __m256i volume_left = _mm256_set1_epi32(int32_t(uint16_t(v.to.volume_left)));
    const __m256i volume_right = _mm256_set1_epi32(int32_t(uint16_t(v.to.volume_right)));
    const __m256i held_levels = level_pairs(v.levels);
    const int16_t* const s = v.s;
    const int16_t (*const table)[4] = v.table;
    int32_t* const out = v.out;
    int32_t* const left_row = v.to.left;
    int32_t* const right_row = v.to.right;
    const int32_t* const left_from = v.to.left_from;
    const int32_t* const right_from = v.to.right_from;
    for (; i + 8 <= end; i += 8) {
        __m128i h[4], w[4];
        for (int k = 0; k < 4; ++k) {
            uint64_t& pair = k % 2 ? at.odd : at.even;
            h[k] = load_rows(s + position_field(pair, 12, 20), s + position_field(pair, 44, 20));
            w[k] = load_rows(table[position_field(pair, 4, 8)], table[position_field(pair, 36, 8)]);
            pair += at.step;
        }
        // Frames 0, 1, 4, 5 in the A vectors and 2, 3, 6, 7 in the B ones.
        const __m256i ha = halves(h[0], h[2]), hb = halves(h[1], h[3]);
        const __m256i wa = halves(w[0], w[2]), wb = halves(w[1], w[3]);
        // A tap's (h x w) >> 15 is its product less the product's low 15 bits (those of the 16-bit
        // product), over 2^15; so a frame's sum of taps is (its products - their low bits) >> 15,
        // both sums by multiply-adds (a frame's products add up to less than 2^30 in size).
        const __m256i pa = _mm256_sub_epi32(_mm256_madd_epi16(ha, wa),
                                            _mm256_madd_epi16(_mm256_and_si256(_mm256_mullo_epi16(ha, wa), low_bits), ones));
        const __m256i pb = _mm256_sub_epi32(_mm256_madd_epi16(hb, wb),
                                            _mm256_madd_epi16(_mm256_and_si256(_mm256_mullo_epi16(hb, wb), low_bits), ones));
        // Each lane: the pair sums of frames 0, 1 (of A) and 2, 3 (of B), or 4..7, in frame order,
        // so that one multiply-add with each frame's level twice gives the frames' sums times
        // their levels.
        __m256i lv = held_levels;
        if constexpr (!kHeld) lv = level_pairs(v.levels + i);
        const __m256i o = _mm256_srai_epi32(
            _mm256_madd_epi16(_mm256_packs_epi32(_mm256_srai_epi32(pa, 15), _mm256_srai_epi32(pb, 15)), lv), 15);
        if constexpr (kKeep) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), o);
        const __m256i l = _mm256_srai_epi32(_mm256_madd_epi16(o, volume_left), 15);
        const __m256i r = _mm256_srai_epi32(_mm256_madd_epi16(o, volume_right), 15);
        const __m256i* const from_left = reinterpret_cast<const __m256i*>(left_from + i);
        const __m256i* const from_right = reinterpret_cast<const __m256i*>(right_from + i);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(left_row + i), _mm256_add_epi32(_mm256_loadu_si256(from_left), l));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(right_row + i), _mm256_add_epi32(_mm256_loadu_si256(from_right), r));
    }
    return i;
}

// Gives the frames done. When nothing reads the output but the voice's last, only the last
// eights' frames are stored.
template <bool kHeld>
__attribute__((target("avx2,bmi"))) int finish_wide(const wide_voice& v, uint32_t counter, int played,
                                                    bool output_read) {
    const uint64_t pitch = v.pitch, first = counter + pitch;
    wide_positions at;
    at.even = first | (first + pitch) << 32;
    at.odd = at.even + (2 * pitch | 2 * pitch << 32);
    at.step = 4 * pitch | 4 * pitch << 32;
    int i = 0;
    if (!output_read) i = finish_wide_frames<kHeld, false>(v, at, i, played - 8);
    return finish_wide_frames<kHeld, true>(v, at, i, played);
}
#endif
#endif  // __SSE2__

}  // namespace

void allow_wide_vectors_for_test(bool allowed) {
#if defined(SPU2_WIDE_VECTORS)
    g_wide_allowed = allowed;
#else
    (void)allowed;
#endif
}

bool wide_vectors_in_use() {
#if defined(SPU2_WIDE_VECTORS)
    return wide_vectors();
#else
    return false;
#endif
}

bool decode_plans_side_by_side(voice_plan* const* plans, int count) {
#if defined(__SSE2__)
    // The voices with blocks, those with the most first (a counting sort by blocks): a lane that
    // frees early then takes a long voice and one that frees late a short one, so the lanes end
    // close together.
    constexpr int kQueue = 64;
    while (count > kQueue) {
        decode_plans_side_by_side(plans, kQueue);
        plans += kQueue;
        count -= kQueue;
    }
    voice_plan* queue[kQueue];
    {
        int starts[kMaxRunBlocks + 2] = {};
        for (int i = 0; i < count; ++i) ++starts[kMaxRunBlocks - plans[i]->blocks + 1];
        for (int b = 1; b <= kMaxRunBlocks + 1; ++b) starts[b] += starts[b - 1];
        for (int i = 0; i < count; ++i) queue[starts[kMaxRunBlocks - plans[i]->blocks]++] = plans[i];
        count = starts[kMaxRunBlocks - 1];  // those without blocks sort last and are left out
        plans = queue;
    }
    // Thirty-two voices' blocks side by side, a block per lane each round. A lane whose voice has
    // no blocks left takes the next voice; an idle lane decodes a silent block into a sink.
    static const header_pairs pairs;
    alignas(16) static const uint8_t silent[16] = {};
    lane_set d;
    voice_plan* lane_plan[kLanes] = {};
    // The lane's next block, and the end of its voice's blocks.
    const uint8_t* const* lane_next[kLanes];
    const uint8_t* const* lane_end[kLanes];
    const uint8_t* lane_block[kLanes];
    int16_t* to[kLanes];
    alignas(16) int16_t sink[32];
    alignas(16) uint8_t normalized[kLanes][16];
    uint32_t active = 0;
    uint32_t ended = ~0u;  // lanes that want their next voice
    int queued = 0;
    for (;;) {
        for (uint32_t m = ended; m; m &= m - 1) {
            const int j = std::countr_zero(m);
            if (voice_plan* p = lane_plan[j]) {
                p->history[0] = d.s1[j];
                p->history[1] = d.s2[j];
            }
            voice_plan* next = nullptr;
            while (!next && queued < count) {
                voice_plan* q = plans[queued++];
                if (q->blocks > 0) next = q;
            }
            lane_plan[j] = next;
            if (next) {
                lane_next[j] = next->block;
                lane_end[j] = next->block + next->blocks;
                to[j] = next->samples() + 4 + next->left - kBlockSamples;
                d.s1[j] = int16_t(next->history[0]);
                d.s2[j] = int16_t(next->history[1]);
                active |= 1u << j;
            } else {
                active &= ~(1u << j);
                lane_block[j] = silent;
                to[j] = sink;
                d.coefficients[j] = pairs.coefficients[0];
                d.terms[j] = pairs.terms[0];
            }
        }
        if (!active) break;
        ended = 0;
        for (uint32_t m = active; m; m &= m - 1) {
            const int j = std::countr_zero(m);
            const uint8_t* const* const at = lane_next[j]++;
            if (at + 1 == lane_end[j]) ended |= 1u << j;
            const uint8_t* block = *at;
            to[j] += kBlockSamples;
            const uint8_t header = block[0];
            d.coefficients[j] = pairs.coefficients[header];
            d.terms[j] = pairs.terms[header];
            if ((header & 0x0F) > 12) [[unlikely]] block = normalized_block(block, normalized[j]);
            lane_block[j] = block;
        }
#if defined(SPU2_WIDE_VECTORS)
        if (wide_vectors()) {
            transpose_bytes_wide(lane_block, d.bytes);
            decode_steps_wide(d);
            store_samples_wide(d, to);
            continue;
        }
#endif
        for (int first = 0; first < kLanes; first += 16) {
            transpose_bytes(lane_block + first, d.bytes, first);
            decode_steps(d, first);
            store_samples(d, to, first);
            store_samples(d, to, first + 8);
        }
    }
    return true;
#else
    (void)plans;
    (void)count;
    return false;
#endif
}

#if defined(__SSE2__)
namespace {

// The SSE2 pass of interpolate_side_by_side. The passes are kept out of line so that neither
// pays for the other's registers.
__attribute__((noinline)) int interpolate_narrow(const int16_t* s, const int16_t* levels, int level_mask,
                                                 uint32_t counter, uint32_t pitch, int played,
                                                 const int16_t (*table)[4], int32_t* out, const voice_routing& routing,
                                                 bool output_read) {
    // A copy: the vector stores may alias anything, so the rows' pointers would be read again
    // after each of them.
    const voice_routing to = routing;
    int i = 0;
    // Eight frames at a time, then four. A tap's (h x w) >> 15 is its product less the product's
    // low 15 bits, divided by 2^15; those low bits are the 16-bit product's. So the sum of two taps
    // is (sum of the products - sum of the low bits) >> 15 exactly, each sum a multiply-add over
    // pairs: no weight is -32768, so a product is below 2^30 in size. The table's rows have absolute
    // weights adding up to at most 32643, so a pair's sum fits 16 bits and a frame's sum lies within
    // -32647..32647; a multiply-add of a frame's two pair sums with its level twice is the frame's
    // sum times the level. So the output, and its products with the volumes, are exact in 32 bits;
    // those are multiply-adds of the output with (volume, 0) pairs.
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i low_bits = _mm_set1_epi16(0x7FFF);
    // There is one table, so its spaced copy is made once.
    static const spaced_table spaced(table);
    const char* const rows = reinterpret_cast<const char*>(spaced.rows);
    // Two frames' sums of tap pairs, times 2^15.
    auto taps = [&](__m128i h, __m128i w) __attribute__((always_inline)) {
        const __m128i low = _mm_madd_epi16(_mm_and_si128(_mm_mullo_epi16(h, w), low_bits), ones);
        return _mm_sub_epi32(_mm_madd_epi16(h, w), low);
    };
    // The position runs on by the pitch frame by frame (it stays far below 2^32). Four frames'
    // sums of tap pairs, two by two.
    uint32_t position = counter + pitch * uint32_t(i + 1);
    auto sums4 = [&](uint32_t& at) __attribute__((always_inline)) {
        __m128i t[2];
        for (int k = 0; k < 2; ++k) {
            const uint32_t first = at, second = at + pitch;
            at = second + pitch;
            t[k] = taps(load_rows(s + (first >> 12), s + (second >> 12)),
                        load_rows(rows + (first & 0xFF0), rows + (second & 0xFF0)));
        }
        return _mm_packs_epi32(_mm_srai_epi32(t[0], 15), _mm_srai_epi32(t[1], 15));
    };
    auto add_to = [](int32_t* row, const int32_t* from, __m128i x) __attribute__((always_inline)) {
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_add_epi32(before, x));
    };
    const __m128i volume_left = _mm_set1_epi32(int32_t(uint16_t(to.volume_left)));
    const __m128i volume_right = _mm_set1_epi32(int32_t(uint16_t(to.volume_right)));
    // levels: each frame's level twice.
    auto put = [&](int32_t* out_at, int frame, __m128i sums, __m128i levels, bool keep)
                   __attribute__((always_inline)) {
        const __m128i o = _mm_srai_epi32(_mm_madd_epi16(sums, levels), 15);
        if (keep) _mm_storeu_si128(reinterpret_cast<__m128i*>(out_at), o);
        add_to(to.left + frame, to.left_from + frame, _mm_srai_epi32(_mm_madd_epi16(o, volume_left), 15));
        add_to(to.right + frame, to.right_from + frame, _mm_srai_epi32(_mm_madd_epi16(o, volume_right), 15));
    };
    // A held level is two vectors for the whole run (its loop is a copy of its own). When nothing
    // reads the output but the voice's last, only the last vectors' frames are stored.
    auto eights = [&](auto held, auto keep, int end) {
        const __m128i held_levels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels));
        const __m128i held_low = _mm_unpacklo_epi16(held_levels, held_levels);
        const __m128i held_high = _mm_unpackhi_epi16(held_levels, held_levels);
        uint32_t at = position;
#pragma GCC unroll 2
        for (; i + 8 <= end; i += 8) {
            const __m128i first = sums4(at);
            const __m128i second = sums4(at);
            __m128i low = held_low, high = held_high;
            if constexpr (!decltype(held)::value) {
                const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
                low = _mm_unpacklo_epi16(level, level);
                high = _mm_unpackhi_epi16(level, level);
            }
            put(out + i, i, first, low, decltype(keep)::value);
            put(out + i + 4, i + 4, second, high, decltype(keep)::value);
        }
        position = at;
    };
    if (level_mask == -1) {
        if (!output_read) eights(std::false_type{}, std::false_type{}, played - 8);
        eights(std::false_type{}, std::true_type{}, played);
    } else {
        if (!output_read) eights(std::true_type{}, std::false_type{}, played - 8);
        eights(std::true_type{}, std::true_type{}, played);
    }
    for (; i + 4 <= played; i += 4) {
        const __m128i level = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels + (i & level_mask)));
        put(out + i, i, sums4(position), _mm_unpacklo_epi16(level, level), true);
    }
    return i;
}

#if defined(SPU2_WIDE_VECTORS)
// The wide pass, then the SSE2 pass for the last four frames as a run of their own (the wide pass
// stops at a multiple of eight, so a held level's levels line up).
__attribute__((noinline)) int interpolate_wide(const int16_t* s, const int16_t* levels, int level_mask,
                                               uint32_t counter, uint32_t pitch, int played,
                                               const int16_t (*table)[4], int32_t* out, const voice_routing& to,
                                               bool output_read) {
    const wide_voice v{s, table, levels, out, to, pitch};
    int i = level_mask == -1 ? finish_wide<false>(v, counter, played, output_read)
                             : finish_wide<true>(v, counter, played, output_read);
    if (i + 4 <= played) {
        voice_routing rest = to;
        rest.left += i;
        rest.right += i;
        rest.left_from += i;
        rest.right_from += i;
        i += interpolate_narrow(s, levels + (i & level_mask), level_mask, counter + pitch * uint32_t(i), pitch,
                                played - i, table, out + i, rest, output_read);
    }
    return i;
}
#endif

}  // namespace
#endif

int interpolate_side_by_side(const int16_t* s, const int16_t* levels, int level_mask, uint32_t counter,
                             uint32_t pitch, int played,
                             const int16_t (*table)[4], int32_t* out, const voice_routing& to, bool output_read) {
#if defined(SPU2_WIDE_VECTORS)
    if (wide_vectors()) {
        return interpolate_wide(s, levels, level_mask, counter, pitch, played, table, out, to, output_read);
    }
#endif
#if defined(__SSE2__)
    return interpolate_narrow(s, levels, level_mask, counter, pitch, played, table, out, to, output_read);
#else
    (void)s;
    (void)levels;
    (void)level_mask;
    (void)counter;
    (void)pitch;
    (void)played;
    (void)table;
    (void)out;
    (void)to;
    (void)output_read;
    return 0;
#endif
}

}  // namespace spu2
