// The cores' reverb: the console's ten presets run at half rate over a work area in sound
// memory, with a 39-tap half-band filter down to 24 kHz and back.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define SPU2_REVERB_WIDE 1
#endif

#include "engine/sound/spu2_state.h"
#include "engine/sound/spu2_voice_simd.h"

namespace spu2 {
namespace {

// Rows as the console stores them, columns modes 0..9. Delays, offsets and sizes are in
// units of 8 bytes.
enum PresetRow {
    kApfDelay1, kApfDelay2, kIir, kComb1, kComb2, kComb3, kComb4, kWall, kApfCoef1, kApfCoef2,
    kSameWriteL, kSameWriteR, kComb1L, kComb1R, kComb2L, kComb2R, kSameReadL, kSameReadR,
    kCrossWriteL, kCrossWriteR, kComb3L, kComb3R, kComb4L, kComb4R, kCrossReadL, kCrossReadR,
    kApf1L, kApf1R, kApf2L, kApf2R, kInCoefL, kInCoefR, kSize, kPresetRows
};

constexpr uint16_t kPresets[kPresetRows][10] = {
    {0x0000, 0x007D, 0x0033, 0x00B1, 0x00E3, 0x01A5, 0x033D, 0x0003, 0x0003, 0x0017},
    {0x0000, 0x005B, 0x0025, 0x007F, 0x00A9, 0x0139, 0x0231, 0x0003, 0x0003, 0x0013},
    {0x0000, 0x6D80, 0x70F0, 0x70F0, 0x6F60, 0x6000, 0x7E00, 0x7FFF, 0x7FFF, 0x70F0},
    {0x0000, 0x54B8, 0x4FA8, 0x4FA8, 0x4FA8, 0x5000, 0x5000, 0x7FFF, 0x7FFF, 0x4FA8},
    {0x0000, 0xBED0, 0xBCE0, 0xBCE0, 0xBCE0, 0x4C00, 0xB400, 0x0000, 0x0000, 0xBCE0},
    {0x0000, 0x0000, 0x4410, 0x4510, 0x4510, 0xB800, 0xB000, 0x0000, 0x0000, 0x4510},
    {0x0000, 0x0000, 0xC0F0, 0xBEF0, 0xBEF0, 0xBC00, 0x4C00, 0x0000, 0x0000, 0xBEF0},
    {0x0000, 0xBA80, 0x9C00, 0xB4C0, 0xA680, 0xC000, 0xB000, 0x8100, 0x0000, 0x8500},
    {0x0000, 0x5800, 0x5280, 0x5280, 0x5680, 0x6000, 0x6000, 0x0000, 0x0000, 0x5F80},
    {0x0000, 0x5300, 0x4EC0, 0x4EC0, 0x52C0, 0x5C00, 0x5400, 0x0000, 0x0000, 0x54C0},
    {0x0001, 0x04D6, 0x03E4, 0x0904, 0x0DFB, 0x15BA, 0x1ED6, 0x1FFD, 0x1FFD, 0x0371},
    {0x0001, 0x0333, 0x031B, 0x076B, 0x0B58, 0x11BB, 0x1A31, 0x0FFD, 0x0FFD, 0x02AF},
    {0x0000, 0x03F0, 0x03A4, 0x0824, 0x0D09, 0x14C2, 0x1D14, 0x1009, 0x1009, 0x02E5},
    {0x0000, 0x0227, 0x02AF, 0x065F, 0x0A3C, 0x10BD, 0x183B, 0x0009, 0x0009, 0x01DF},
    {0x0000, 0x0374, 0x0372, 0x07A2, 0x0BD9, 0x11BC, 0x1BC2, 0x0000, 0x0000, 0x02B0},
    {0x0000, 0x01EF, 0x0266, 0x0616, 0x0973, 0x0DC1, 0x16B2, 0x0000, 0x0000, 0x01D7},
    {0x0000, 0x0336, 0x031C, 0x076C, 0x0B59, 0x11C0, 0x1A32, 0x1009, 0x1009, 0x0358},
    {0x0000, 0x01B7, 0x025D, 0x05ED, 0x08DA, 0x0DC3, 0x15EF, 0x0009, 0x0009, 0x026A},
    {0x0001, 0x0335, 0x025C, 0x05EC, 0x08D9, 0x0DC0, 0x15EE, 0x1FFF, 0x1FFF, 0x01D6},
    {0x0001, 0x01B6, 0x018E, 0x042E, 0x05E9, 0x09C1, 0x1055, 0x1FFF, 0x1FFF, 0x011E},
    {0x0000, 0x0334, 0x022F, 0x050F, 0x07EC, 0x0BC4, 0x1334, 0x1FFE, 0x1FFE, 0x012D},
    {0x0000, 0x01B5, 0x0135, 0x0305, 0x04B0, 0x07C1, 0x0F2D, 0x1FFE, 0x1FFE, 0x00B1},
    {0x0000, 0x0334, 0x01D2, 0x0462, 0x06EF, 0x0A00, 0x11F6, 0x1FFE, 0x1FFE, 0x011F},
    {0x0000, 0x01B5, 0x00B7, 0x02B7, 0x03D2, 0x06CD, 0x0C5D, 0x1FFE, 0x1FFE, 0x0059},
    {0x0000, 0x0334, 0x018F, 0x042F, 0x05EA, 0x09C2, 0x1056, 0x1FFE, 0x1FFE, 0x01A0},
    {0x0000, 0x01B5, 0x00B5, 0x0265, 0x031D, 0x05C1, 0x0AE1, 0x1FFE, 0x1FFE, 0x00E3},
    {0x0000, 0x01B4, 0x00B4, 0x0264, 0x031C, 0x05C0, 0x0AE0, 0x1008, 0x1008, 0x0058},
    {0x0000, 0x0136, 0x0080, 0x01B2, 0x0238, 0x041A, 0x07A2, 0x1004, 0x1004, 0x0040},
    {0x0000, 0x00B8, 0x004C, 0x0100, 0x0154, 0x0274, 0x0464, 0x0008, 0x0008, 0x0028},
    {0x0000, 0x005C, 0x0026, 0x0080, 0x00AA, 0x013A, 0x0232, 0x0004, 0x0004, 0x0014},
    {0x0000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000},
    {0x0000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000},
    {2, 1240, 1000, 2312, 3580, 5564, 7896, 12296, 12296, 1920},
};

// The half-band filter; every odd tap but the centre is zero.
constexpr int32_t kHalfBand[39] = {-1,   0, 2,     0,     -10, 0, 35,    0, -103, 0, 266, 0,  -616,
                                   0,    1332, 0,  -2960, 0,   10246, 16384, 10246, 0, -2960, 0,
                                   1332, 0, -616, 0, 266, 0,   -103, 0, 35,    0, -10, 0,  2,  0, -1};

// The 39 newest entries of a doubled ring, oldest first. The sum fits 32 bits: the taps' absolute
// values add up to 47526, times at most 32768.
#if defined(__SSE2__)
// The taps with four zeros in front: five loads of eight end before the two newest entries, which
// were stored on their own in this frame and the one before (their taps 2 and 0, and -1 for the
// newest, are taken apart), since a wide load over a narrow store still in flight waits for it.
alignas(16) constexpr int16_t kHalfBand40[40] = {0,     0,     0,     0,    -1,   0,     2,    0,     -10, 0,
                                                 35,    0,     -103,  0,    266,  0,     -616, 0,     1332, 0,
                                                 -2960, 0,     10246, 16384, 10246, 0,   -2960, 0,    1332, 0,
                                                 -616,  0,     266,   0,    -103, 0,     35,   0,     -10,  0};

inline int32_t filter39(const int16_t* newest_last) {
    const int16_t* from = newest_last - 4;
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 40; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(kHalfBand40 + i))));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum) + kHalfBand[36] * newest_last[36] + kHalfBand[38] * newest_last[38];
}
#else
inline int32_t filter39(const int16_t* newest_last) {
    int32_t sum = kHalfBand[19] * newest_last[19];
    for (int i = 0; i < 39; i += 2) sum += kHalfBand[i] * newest_last[i];
    return sum;
}
#endif

// The taps 2t and 2t + 2 as one (low, high) pair of halfwords, for multiply-adds.
constexpr int32_t even_tap_pair(int t) {
    return int32_t(uint32_t(uint16_t(kHalfBand[2 * t])) | uint32_t(uint16_t(kHalfBand[2 * t + 2])) << 16);
}

inline void ring_store(int16_t* ring, int pos, int16_t value) {
    ring[pos] = value;
    ring[pos + 64] = value;
}

int32_t coefficient(int row, int mode) {
    return int16_t(kPresets[row][mode]);
}

int32_t offset(int row, int mode) {
    return int32_t(kPresets[row][mode]) * 4;
}

// Resolves work-area addresses for one frame: the position base is computed once.
struct area_cursor {
    uint32_t start, size, base;
    explicit area_cursor(const reverb_state& s) {
        start = s.start;
        size = s.end >= s.start ? s.end - s.start + 1 : 1;
        base = (s.counter / 2) % size;
    }
    uint32_t at(int32_t off) const {
        return (start + position(off)) & 0xFFFFF;
    }
    uint32_t position(int32_t off) const {
        int64_t pos = int64_t(base) + off;
        // The presets' offsets lie within one work area, so one step in either direction
        // usually does.
        if (pos >= int64_t(size)) pos -= size;
        if (pos < 0) pos += size;
        if (pos < 0 || pos >= int64_t(size)) {
            pos %= int64_t(size);
            if (pos < 0) pos += size;
        }
        return uint32_t(pos);
    }
};

// The work-area taps a frame reads and writes, for the side it computes.
enum Tap {
    kSamePrev, kSameRead, kCrossPrev, kCrossRead, kComb1At, kComb2At, kComb3At, kComb4At, kApf1In, kApf2In,
    kSameWrite, kCrossWrite, kApf1Out, kApf2Out, kTaps
};

void tap_offsets(const reverb_state& s, int side, int32_t* off) {
    const int other = side ^ 1;
    off[kSamePrev] = s.same_write[side] - 1;
    off[kSameRead] = s.same_read[side];
    off[kCrossPrev] = s.cross_write[side] - 1;
    off[kCrossRead] = s.cross_read[other];  // the other side's cross read
    off[kComb1At] = s.comb1_at[side];
    off[kComb2At] = s.comb2_at[side];
    off[kComb3At] = s.comb3_at[side];
    off[kComb4At] = s.comb4_at[side];
    off[kApf1In] = s.apf1_at[side] - int32_t(s.apf_delay1);
    off[kApf2In] = s.apf2_at[side] - int32_t(s.apf_delay2);
    off[kSameWrite] = s.same_write[side];
    off[kCrossWrite] = s.cross_write[side];
    off[kApf1Out] = s.apf1_at[side];
    off[kApf2Out] = s.apf2_at[side];
}

inline int32_t reverb_mul15(int32_t a, int32_t b) {
    return int32_t((int64_t(a) * b) >> 15);
}

}  // namespace

uint32_t reverb_mode_size(int mode) {
    return mode >= 0 && mode <= 9 ? uint32_t(kPresets[kSize][mode]) * 4 : 0;
}

void reverb_set_mode(reverb_state& s, int mode) {
    if (mode < 0 || mode > 9) return;
    s.mode = mode;
    s.apf_delay1 = uint32_t(offset(kApfDelay1, mode));
    s.apf_delay2 = uint32_t(offset(kApfDelay2, mode));
    s.iir = coefficient(kIir, mode);
    s.comb1 = coefficient(kComb1, mode);
    s.comb2 = coefficient(kComb2, mode);
    s.comb3 = coefficient(kComb3, mode);
    s.comb4 = coefficient(kComb4, mode);
    s.wall = coefficient(kWall, mode);
    s.apf_coef1 = coefficient(kApfCoef1, mode);
    s.apf_coef2 = coefficient(kApfCoef2, mode);
    s.in_coef_left = coefficient(kInCoefL, mode);
    s.in_coef_right = coefficient(kInCoefR, mode);
    for (int side = 0; side < 2; ++side) {
        s.same_write[side] = offset(kSameWriteL + side, mode);
        s.comb1_at[side] = offset(kComb1L + side, mode);
        s.comb2_at[side] = offset(kComb2L + side, mode);
        s.same_read[side] = offset(kSameReadL + side, mode);
        s.cross_write[side] = offset(kCrossWriteL + side, mode);
        s.comb3_at[side] = offset(kComb3L + side, mode);
        s.comb4_at[side] = offset(kComb4L + side, mode);
        s.cross_read[side] = offset(kCrossReadL + side, mode);
        s.apf1_at[side] = offset(kApf1L + side, mode);
        s.apf2_at[side] = offset(kApf2L + side, mode);
    }
    s.start = (s.end - reverb_mode_size(mode) + 1) & 0xFFFFF;
}

void reverb_clear(reverb_state& s, int16_t* memory, int mode) {
    if (mode < 0 || mode > 9) return;
    uint32_t size = reverb_mode_size(mode);
    uint32_t first = s.end - size + 1;
    for (uint32_t i = 0; i < size; ++i) memory[(first + i) & 0xFFFFF] = 0;
}

void reverb_init(reverb_state& s, uint32_t end) {
    std::memset(&s, 0, sizeof s);
    s.end = end & 0xFFFFF;
    s.counter = 0;
    s.ring_pos = 0;
    reverb_set_mode(s, 0);
}

uint32_t reverb_address(const reverb_state& s, int32_t off) {
    return area_cursor(s).at(off);
}

namespace {

// One frame, given the memory addresses of its side's taps.
inline void reverb_frame(reverb_state& s, const uint32_t* at, int32_t wet_left, int32_t wet_right, int16_t* mem,
                         bool write_enabled, int32_t* out_left, int32_t* out_right) {
    const int pos = s.ring_pos;
    ring_store(s.in_left, pos, int16_t(wet_left));
    ring_store(s.in_right, pos, int16_t(wet_right));

    const int side = s.counter & 1;
    const int16_t* input = side == 0 ? s.in_left : s.in_right;
    int32_t down = clamp16(filter39(input + pos + 26) >> 15);
    int32_t in = reverb_mul15(side == 0 ? s.in_coef_left : s.in_coef_right, down);

    int32_t same_prev = mem[at[kSamePrev]];
    int32_t same_new = same_prev + reverb_mul15(s.iir, reverb_mul15(s.wall, mem[at[kSameRead]]) + in - same_prev);
    int32_t cross_prev = mem[at[kCrossPrev]];
    int32_t cross_new = cross_prev + reverb_mul15(s.iir, reverb_mul15(s.wall, mem[at[kCrossRead]]) + in - cross_prev);

    int32_t acc = reverb_mul15(s.comb1, mem[at[kComb1At]]) + reverb_mul15(s.comb2, mem[at[kComb2At]]) +
                  reverb_mul15(s.comb3, mem[at[kComb3At]]) + reverb_mul15(s.comb4, mem[at[kComb4At]]);
    int32_t ap1_in = mem[at[kApf1In]];
    int32_t ap2_in = mem[at[kApf2In]];
    int32_t ap1 = acc - reverb_mul15(s.apf_coef1, ap1_in);
    int32_t ap2 = reverb_mul15(s.apf_coef1, ap1) + ap1_in - reverb_mul15(s.apf_coef2, ap2_in);
    int32_t out = ap2_in + reverb_mul15(s.apf_coef2, ap2);

    if (write_enabled) {
        mem[at[kSameWrite]] = clamp16(same_new);
        mem[at[kCrossWrite]] = clamp16(cross_new);
        mem[at[kApf1Out]] = clamp16(ap1);
        mem[at[kApf2Out]] = clamp16(ap2);
    }

    int16_t* const same_ring = side == 0 ? s.out_left : s.out_right;
    int16_t* const other_ring = side == 0 ? s.out_right : s.out_left;
    ring_store(same_ring, pos, clamp16(out));
    ring_store(other_ring, pos, 0);

    // The ring position and the counter move together, so each side's output ring holds its
    // values at entries of its own parity and zeros between. This frame's side meets its values
    // at the even taps; the other side meets one value, at the centre tap (16384 x 2 >> 15 gives
    // it back unchanged), and zeros everywhere else.
    int64_t sum = int64_t(filter39(same_ring + pos + 26)) * 2;
    const int32_t same = sum < -0x40000000 ? -32768 : sum > 0x3FFFFFFF ? 32767 : int32_t(sum >> 15);
    const int32_t across = other_ring[pos + 26 + 19];
    *out_left = side == 0 ? same : across;
    *out_right = side == 0 ? across : same;

    s.counter += 1;
    s.ring_pos = (pos + 1) & 63;
}

}  // namespace

void reverb(reverb_state& s, int32_t wet_left, int32_t wet_right, int16_t* mem, bool write_enabled,
            int32_t* out_left, int32_t* out_right) {
    const area_cursor area(s);
    int32_t off[kTaps];
    tap_offsets(s, s.counter & 1, off);
    uint32_t at[kTaps];
    for (int k = 0; k < kTaps; ++k) at[k] = area.at(off[k]);
    reverb_frame(s, at, wet_left, wet_right, mem, write_enabled, out_left, out_right);
}

#if defined(SPU2_REVERB_WIDE)
namespace {

// reverb_even_taps sixteen outputs at a time with AVX2; gives the outputs done.
__attribute__((target("avx2"))) int even_taps_wide(const int16_t* seq, int count, int32_t* out) {
    static const __m256i pairs[10] = {
#define KZ8_PAIR(t) _mm256_set1_epi32(even_tap_pair(t))
        KZ8_PAIR(0), KZ8_PAIR(2), KZ8_PAIR(4), KZ8_PAIR(6), KZ8_PAIR(8),
        KZ8_PAIR(10), KZ8_PAIR(12), KZ8_PAIR(14), KZ8_PAIR(16), KZ8_PAIR(18),
#undef KZ8_PAIR
    };
    int k = 0;
    for (; k + 16 <= count; k += 16) {
        // lo holds outputs 0..3 and 8..11, hi 4..7 and 12..15 (the unpacks work within halves).
        __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
        for (int t = 0; t < 10; ++t) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(seq + k + 2 * t));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(seq + k + 2 * t + 1));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pairs[t]));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pairs[t]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return k;
}

}  // namespace
#endif

void reverb_even_taps(const int16_t* seq, int count, int32_t* out) {
    int k = 0;
#if defined(SPU2_REVERB_WIDE)
    if (wide_vectors_in_use()) k = even_taps_wide(seq, count, out);
#endif
#if defined(__SSE2__)
    // Eight outputs at a time: each pair of neighbouring taps is one multiply-add over the
    // sequence interleaved with itself moved on by one.
    static const __m128i pairs[10] = {
#define KZ8_PAIR(t) _mm_set1_epi32(even_tap_pair(t))
        KZ8_PAIR(0), KZ8_PAIR(2), KZ8_PAIR(4), KZ8_PAIR(6), KZ8_PAIR(8),
        KZ8_PAIR(10), KZ8_PAIR(12), KZ8_PAIR(14), KZ8_PAIR(16), KZ8_PAIR(18),
#undef KZ8_PAIR
    };
    for (; k + 8 <= count; k += 8) {
        __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
        for (int t = 0; t < 10; ++t) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seq + k + 2 * t));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seq + k + 2 * t + 1));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs[t]));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs[t]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 4), hi);
    }
#endif
    for (; k < count; ++k) {
        int32_t sum = 0;
        for (int t = 0; t < 20; ++t) sum += kHalfBand[2 * t] * seq[k + t];
        out[k] = sum;
    }
}

namespace {

// Frames a block of the run takes at most.
constexpr int kBlock = 256;
// Per side, the frames of the side in a block, after the 19 before it (a side's history).
constexpr int kHistory = 19;
constexpr int kSideRoom = kHistory + kBlock / 2 + 1;

// One side's frame of the work-area taps, given the input sample after the half-band filter and
// the input coefficient; gives the output before the up-sampling filter.
struct tap_coefficients {
    int32_t iir, wall, comb1, comb2, comb3, comb4, apf1, apf2;
};

// clamp16 of a 32-bit value, cheapest where it is already in range.
inline int16_t saturate16(int32_t v) {
    return v == int16_t(v) ? int16_t(v) : int16_t((v >> 31) ^ 0x7FFF);
}

// reverb_mul15 of a halfword and a coefficient, whose product always fits 32 bits.
inline int32_t mul15_short(int32_t coefficient, int16_t sample) {
    return (coefficient * sample) >> 15;
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline int32_t reverb_taps(const tap_coefficients& c, const uint32_t* at, int32_t in, int16_t* mem, bool write_enabled) {
    const int32_t same_prev = mem[at[kSamePrev]];
    const int32_t same_new = same_prev + reverb_mul15(c.iir, mul15_short(c.wall, mem[at[kSameRead]]) + in - same_prev);
    const int32_t cross_prev = mem[at[kCrossPrev]];
    const int32_t cross_new =
        cross_prev + reverb_mul15(c.iir, mul15_short(c.wall, mem[at[kCrossRead]]) + in - cross_prev);
    const int32_t acc = mul15_short(c.comb1, mem[at[kComb1At]]) + mul15_short(c.comb2, mem[at[kComb2At]]) +
                        mul15_short(c.comb3, mem[at[kComb3At]]) + mul15_short(c.comb4, mem[at[kComb4At]]);
    const int16_t ap1_in = mem[at[kApf1In]];
    const int16_t ap2_in = mem[at[kApf2In]];
    const int32_t ap1 = acc - mul15_short(c.apf1, ap1_in);
    const int32_t ap2 = reverb_mul15(c.apf1, ap1) + ap1_in - mul15_short(c.apf2, ap2_in);
    const int32_t out = ap2_in + reverb_mul15(c.apf2, ap2);
    if (write_enabled) {
        mem[at[kSameWrite]] = saturate16(same_new);
        mem[at[kCrossWrite]] = saturate16(cross_new);
        mem[at[kApf1Out]] = saturate16(ap1);
        mem[at[kApf2Out]] = saturate16(ap2);
    }
    return out;
}

// A side's inputs split by parity: own[k] := w[2k] and other[k] := w[2k + 1] (0 past the end),
// as the rings store them (the low 16 bits), for the frames of w below available.
void split_inputs(const int32_t* w, int available, int16_t* own, int16_t* other) {
    int k = 0;
#if defined(__SSE2__)
    auto low16 = [](__m128i v) {  // [w0, w2, w1, w3] with each value's low 16 bits as a signed value
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
        return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    };
    for (; 2 * k + 16 <= available; k += 8) {
        const __m128i a = low16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * k)));
        const __m128i b = low16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * k + 4)));
        const __m128i c = low16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * k + 8)));
        const __m128i d = low16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * k + 12)));
        const __m128i even = _mm_packs_epi32(_mm_unpacklo_epi64(a, b), _mm_unpacklo_epi64(c, d));
        const __m128i odd = _mm_packs_epi32(_mm_unpackhi_epi64(a, b), _mm_unpackhi_epi64(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(own + k), even);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(other + k), odd);
    }
#endif
    for (; 2 * k < available; ++k) {
        own[k] = int16_t(w[2 * k]);
        other[k] = 2 * k + 1 < available ? int16_t(w[2 * k + 1]) : 0;
    }
}

// The down-sampled input of each of a side's frames: clamp16(filter >> 15) times the side's
// input coefficient >> 15, from the even taps over the side's own-parity inputs and the centre
// tap over the other parity's.
void down_sample(const int32_t* even, const int16_t* centre, int count, int32_t coefficient, int32_t* in) {
    int k = 0;
#if defined(__SSE2__)
    const __m128i coefficients = _mm_set1_epi16(int16_t(coefficient));
    for (; k + 8 <= count; k += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + k));
        const __m128i c_lo = _mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16);
        const __m128i c_hi = _mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16);
        const __m128i e_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + k));
        const __m128i e_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + k + 4));
        const __m128i down = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(e_lo, _mm_slli_epi32(c_lo, 14)), 15),
                                             _mm_srai_epi32(_mm_add_epi32(e_hi, _mm_slli_epi32(c_hi, 14)), 15));
        const __m128i low = _mm_mullo_epi16(down, coefficients), high = _mm_mulhi_epi16(down, coefficients);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(in + k), _mm_srai_epi32(_mm_unpacklo_epi16(low, high), 15));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(in + k + 4), _mm_srai_epi32(_mm_unpackhi_epi16(low, high), 15));
    }
#endif
    for (; k < count; ++k) {
        const int32_t down = saturate16((even[k] + kHalfBand[19] * centre[k]) >> 15);
        in[k] = (coefficient * down) >> 15;
    }
}

// One output channel of a block of n frames: at the channel's own frames first + 2j its
// up-sampled value clamp16(even[j] >> 14), at the other side's frames (1 - first) + 2j the
// delayed value across[j].
void channel_out(const int32_t* even, const int16_t* across, int first, int n, int32_t* out) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const int j = i / 2;
        const __m128i same = _mm_packs_epi32(
            _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(even + j)), 14),
            _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(even + j + 4)), 14));
        const __m128i other = _mm_loadu_si128(reinterpret_cast<const __m128i*>(across + j));
        const __m128i a = first == 0 ? same : other, b = first == 0 ? other : same;
        const __m128i lo = _mm_unpacklo_epi16(a, b), hi = _mm_unpackhi_epi16(a, b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 12), _mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16));
    }
#endif
    for (; i < n; ++i) {
        const int j = i / 2;
        out[i] = (i & 1) == first ? saturate16(even[j] >> 14) : across[j];
    }
}

// The most base steps a stretch may take to run side by side (see stretch_side_by_side), at
// most kBlock: no tap reads what a write of the stretch put there before it, but for the
// recursive sums reading their own last values, and no two writes of the stretch meet at one
// address but for the recursive sums', which run in order. at holds the addresses at the
// stretch's first step. The work of side_by_side_steps with writes on.
int side_by_side_steps_found(const uint32_t (*at)[kTaps]) {
    for (int q = 0; q < 2; ++q) {
        if (at[q][kSamePrev] + 1 != at[q][kSameWrite] || at[q][kCrossPrev] + 1 != at[q][kCrossWrite]) return 0;
    }
    int64_t limit = kBlock;
    for (int qw = 0; qw < 2; ++qw) {
        for (int w = kSameWrite; w <= kApf2Out; ++w) {
            const int64_t aw = at[qw][w];
            for (int qr = 0; qr < 2; ++qr) {
                for (int r = kSamePrev; r <= kApf2In; ++r) {
                    if (qr == qw && ((r == kSamePrev && w == kSameWrite) || (r == kCrossPrev && w == kCrossWrite))) {
                        continue;
                    }
                    // The write at step t + delta meets the read at step t, and comes first when
                    // 2 delta + qw < qr; within the stretch when delta > -steps.
                    const int64_t delta = int64_t(at[qr][r]) - aw;
                    if (2 * delta + qw - qr < 0) limit = std::min(limit, -delta);
                }
            }
            // Two writes meet when their addresses are less than the steps apart.
            for (int qv = qw; qv < 2; ++qv) {
                for (int v = qv == qw ? w + 1 : kSameWrite; v <= kApf2Out; ++v) {
                    if (w <= kCrossWrite && v <= kCrossWrite) continue;
                    const int64_t e = int64_t(at[qv][v]) - aw;
                    limit = std::min(limit, e < 0 ? -e : e);
                }
            }
        }
    }
    return int(limit);
}

// The most base steps a stretch may take to run side by side.
int side_by_side_steps(const uint32_t (*at)[kTaps], bool write_enabled) {
    if (!write_enabled) return kBlock;
    // The answer depends only on where the taps lie relative to each other, which stays the same
    // between the places where a tap wraps: the last one is kept.
    thread_local struct {
        uint32_t relative[2][kTaps];
        int steps = -1;
    } last;
    uint32_t relative[2][kTaps];
    for (int q = 0; q < 2; ++q) {
        for (int k = 0; k < kTaps; ++k) relative[q][k] = at[q][k] - at[0][0];
    }
    if (last.steps >= 0 && std::memcmp(relative, last.relative, sizeof relative) == 0) return last.steps;
    std::memcpy(last.relative, relative, sizeof relative);
    last.steps = side_by_side_steps_found(at);
    return last.steps;
}

#if defined(SPU2_REVERB_WIDE)
// reverb_mul15 of a coefficient held as (coefficient, 0) pairs and values below 2^30 in size, from
// the values' low 15 bits and the rest, each product of which fits 32 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i reverb_mul15_wide(__m256i x, __m256i coefficient,
                                                                              __m256i low15) {
    return _mm256_add_epi32(_mm256_srai_epi32(_mm256_madd_epi16(_mm256_and_si256(x, low15), coefficient), 15),
                            _mm256_madd_epi16(_mm256_srai_epi32(x, 15), coefficient));
}

// Eight halfwords as int32. As (value, sign) pairs, a multiply-add by (coefficient, 0) pairs gives
// their exact products.
__attribute__((target("avx2"), always_inline)) inline __m256i reverb_widen(const int16_t* from) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// (x x coefficient) >> 15 for int32 holding halfwords and a coefficient as (coefficient, 0) pairs.
__attribute__((target("avx2"), always_inline)) inline __m256i reverb_product15(__m256i x, __m256i coefficient) {
    return _mm256_srai_epi32(_mm256_madd_epi16(x, coefficient), 15);
}

// Eight int32 saturated to halfwords.
__attribute__((target("avx2"), always_inline)) inline void reverb_narrow(int16_t* to, __m256i x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1)));
}

// The side-by-side pass over a side's work-area taps (see stretch_side_by_side) eight frames at a
// time with AVX2; gives the frames done.
__attribute__((target("avx2"))) int side_taps_wide(const tap_coefficients& c, const int16_t* const* tap,
                                                  const int32_t* side_in, int count, int32_t* same, int32_t* cross,
                                                  int16_t* ap1w, int16_t* ap2w, int16_t* out) {
    auto pair = [](int32_t coefficient) { return int32_t(uint16_t(coefficient)); };
    const __m256i wall = _mm256_set1_epi32(pair(c.wall)), comb1 = _mm256_set1_epi32(pair(c.comb1)),
                  comb2 = _mm256_set1_epi32(pair(c.comb2)), comb3 = _mm256_set1_epi32(pair(c.comb3)),
                  comb4 = _mm256_set1_epi32(pair(c.comb4)), apf1 = _mm256_set1_epi32(pair(c.apf1)),
                  apf2 = _mm256_set1_epi32(pair(c.apf2));
    const __m256i low15 = _mm256_set1_epi32(0x7FFF);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(side_in + j));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(same + j),
                            _mm256_add_epi32(reverb_product15(reverb_widen(tap[kSameRead] + j), wall), in));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cross + j),
                            _mm256_add_epi32(reverb_product15(reverb_widen(tap[kCrossRead] + j), wall), in));
        const __m256i acc =
            _mm256_add_epi32(_mm256_add_epi32(reverb_product15(reverb_widen(tap[kComb1At] + j), comb1),
                                              reverb_product15(reverb_widen(tap[kComb2At] + j), comb2)),
                             _mm256_add_epi32(reverb_product15(reverb_widen(tap[kComb3At] + j), comb3),
                                              reverb_product15(reverb_widen(tap[kComb4At] + j), comb4)));
        const __m256i ap1_in = reverb_widen(tap[kApf1In] + j), ap2_in = reverb_widen(tap[kApf2In] + j);
        const __m256i ap1 = _mm256_sub_epi32(acc, reverb_product15(ap1_in, apf1));
        const __m256i ap2 = _mm256_sub_epi32(_mm256_add_epi32(reverb_mul15_wide(ap1, apf1, low15), ap1_in),
                                             reverb_product15(ap2_in, apf2));
        reverb_narrow(ap1w + j, ap1);
        reverb_narrow(ap2w + j, ap2);
        reverb_narrow(out + j, _mm256_add_epi32(ap2_in, reverb_mul15_wide(ap2, apf2, low15)));
    }
    return j;
}
#endif

// A stretch of base steps u0..u0 + len, for side q's frames from[q]..to[q], as three passes:
// every read but the recursive sums' own first, and the all-pass and comb arithmetic, eight
// frames at a time; then the two recursive sums per side frame by frame in order; then the
// all-pass writes. side_by_side_steps tells when that gives what frame-by-frame running gives.
void stretch_side_by_side(const tap_coefficients& c, const uint32_t (*at)[kTaps], const int32_t (*in)[kBlock / 2 + 1],
                          int16_t* mem, bool write_enabled, int u0, int len, const int* step_of, const int* from,
                          const int* to, int16_t* const* side_result) {
    // Per side and frame: the recursive sums' inputs besides their last values, and the all-pass
    // values to write.
    alignas(16) int32_t same_sum[2][kBlock / 2 + 8], cross_sum[2][kBlock / 2 + 8];
    alignas(16) int16_t ap1_out[2][kBlock / 2 + 8], ap2_out[2][kBlock / 2 + 8];
#if defined(SPU2_REVERB_WIDE)
    const bool wide = wide_vectors_in_use();
#endif
    for (int q = 0; q < 2; ++q) {
        const int count = to[q] - from[q];
        if (count <= 0) continue;
        // Tap k of the side's frame from[q] + j reads mem[tap[k] + j].
        const uint32_t skip = uint32_t(from[q] + step_of[q] - u0);
        const int16_t* tap[kTaps];
        for (int k = 0; k < kTaps; ++k) tap[k] = mem + at[q][k] + skip;
        const int32_t* const side_in = in[q] + from[q];
        int32_t* const same = same_sum[q];
        int32_t* const cross = cross_sum[q];
        int16_t* const ap1w = ap1_out[q];
        int16_t* const ap2w = ap2_out[q];
        int16_t* const out = side_result[q] + from[q];
        int j = 0;
#if defined(SPU2_REVERB_WIDE)
        if (wide) j = side_taps_wide(c, tap, side_in, count, same, cross, ap1w, ap2w, out);
#endif
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        auto pair = [](int32_t coefficient) { return _mm_set1_epi32(int32_t(uint16_t(coefficient))); };
        const __m128i wall = pair(c.wall), comb1 = pair(c.comb1), comb2 = pair(c.comb2), comb3 = pair(c.comb3),
                      comb4 = pair(c.comb4), apf1 = pair(c.apf1), apf2 = pair(c.apf2);
        const __m128i low15 = _mm_set1_epi32(0x7FFF);
        // (coefficient x halfword) >> 15 for the low and high four of eight halfwords.
        auto taps8 = [&](const int16_t* from_tap, __m128i coefficient, __m128i& lo, __m128i& hi)
                         __attribute__((always_inline)) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from_tap));
            lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, zero), coefficient), 15);
            hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, zero), coefficient), 15);
        };
        // reverb_mul15 of a coefficient and values below 2^30 in size, from the values' low 15
        // bits and the rest, each product of which fits 32 bits.
        auto mul15_wide = [&](__m128i x, __m128i coefficient) __attribute__((always_inline)) {
            return _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_and_si128(x, low15), coefficient), 15),
                                 _mm_madd_epi16(_mm_srai_epi32(x, 15), coefficient));
        };
        // Halfwords as int32, low and high four.
        auto widen = [&](const int16_t* from_tap, __m128i& lo, __m128i& hi) __attribute__((always_inline)) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from_tap));
            lo = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
            hi = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
        };
        for (; j + 8 <= count; j += 8) {
            __m128i lo, hi, a_lo, a_hi;
            const __m128i in_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side_in + j));
            const __m128i in_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side_in + j + 4));
            taps8(tap[kSameRead] + j, wall, lo, hi);
            _mm_store_si128(reinterpret_cast<__m128i*>(same + j), _mm_add_epi32(lo, in_lo));
            _mm_store_si128(reinterpret_cast<__m128i*>(same + j + 4), _mm_add_epi32(hi, in_hi));
            taps8(tap[kCrossRead] + j, wall, lo, hi);
            _mm_store_si128(reinterpret_cast<__m128i*>(cross + j), _mm_add_epi32(lo, in_lo));
            _mm_store_si128(reinterpret_cast<__m128i*>(cross + j + 4), _mm_add_epi32(hi, in_hi));
            taps8(tap[kComb1At] + j, comb1, a_lo, a_hi);
            taps8(tap[kComb2At] + j, comb2, lo, hi);
            a_lo = _mm_add_epi32(a_lo, lo);
            a_hi = _mm_add_epi32(a_hi, hi);
            taps8(tap[kComb3At] + j, comb3, lo, hi);
            a_lo = _mm_add_epi32(a_lo, lo);
            a_hi = _mm_add_epi32(a_hi, hi);
            taps8(tap[kComb4At] + j, comb4, lo, hi);
            a_lo = _mm_add_epi32(a_lo, lo);
            a_hi = _mm_add_epi32(a_hi, hi);
            __m128i in1_lo, in1_hi, in2_lo, in2_hi;
            widen(tap[kApf1In] + j, in1_lo, in1_hi);
            widen(tap[kApf2In] + j, in2_lo, in2_hi);
            taps8(tap[kApf1In] + j, apf1, lo, hi);
            const __m128i ap1_lo = _mm_sub_epi32(a_lo, lo), ap1_hi = _mm_sub_epi32(a_hi, hi);
            taps8(tap[kApf2In] + j, apf2, lo, hi);
            const __m128i ap2_lo = _mm_sub_epi32(_mm_add_epi32(mul15_wide(ap1_lo, apf1), in1_lo), lo);
            const __m128i ap2_hi = _mm_sub_epi32(_mm_add_epi32(mul15_wide(ap1_hi, apf1), in1_hi), hi);
            const __m128i out_lo = _mm_add_epi32(in2_lo, mul15_wide(ap2_lo, apf2));
            const __m128i out_hi = _mm_add_epi32(in2_hi, mul15_wide(ap2_hi, apf2));
            _mm_store_si128(reinterpret_cast<__m128i*>(ap1w + j), _mm_packs_epi32(ap1_lo, ap1_hi));
            _mm_store_si128(reinterpret_cast<__m128i*>(ap2w + j), _mm_packs_epi32(ap2_lo, ap2_hi));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(out_lo, out_hi));
        }
#endif
        for (; j < count; ++j) {
            same[j] = mul15_short(c.wall, tap[kSameRead][j]) + side_in[j];
            cross[j] = mul15_short(c.wall, tap[kCrossRead][j]) + side_in[j];
            const int32_t acc = mul15_short(c.comb1, tap[kComb1At][j]) + mul15_short(c.comb2, tap[kComb2At][j]) +
                                mul15_short(c.comb3, tap[kComb3At][j]) + mul15_short(c.comb4, tap[kComb4At][j]);
            const int16_t ap1_in = tap[kApf1In][j];
            const int16_t ap2_in = tap[kApf2In][j];
            const int32_t ap1 = acc - mul15_short(c.apf1, ap1_in);
            const int32_t ap2 = reverb_mul15(c.apf1, ap1) + ap1_in - mul15_short(c.apf2, ap2_in);
            ap1w[j] = saturate16(ap1);
            ap2w[j] = saturate16(ap2);
            out[j] = saturate16(ap2_in + reverb_mul15(c.apf2, ap2));
        }
    }
    // With writes off the recursive sums and the all-pass values go nowhere.
    if (!write_enabled) return;
    // The recursive sums, frame by frame: each reads the value it wrote a step before, kept here
    // from the side's first frame on.
    const int64_t iir = c.iir;
    auto next = [iir](int32_t prev, int32_t sum) __attribute__((always_inline)) {
        return saturate16(prev + int32_t((iir * (sum - prev)) >> 15));
    };
    const int left_from = from[0] + step_of[0], left_to = to[0] + step_of[0];
    const int right_from = from[1] + step_of[1], right_to = to[1] + step_of[1];
    int32_t same_left = 0, cross_left = 0, same_right = 0, cross_right = 0;
    if (left_from < left_to) {
        same_left = mem[at[0][kSamePrev] + uint32_t(left_from - u0)];
        cross_left = mem[at[0][kCrossPrev] + uint32_t(left_from - u0)];
    }
    if (right_from < right_to) {
        same_right = mem[at[1][kSamePrev] + uint32_t(right_from - u0)];
        cross_right = mem[at[1][kCrossPrev] + uint32_t(right_from - u0)];
    }
    int16_t* const same_write[2] = {mem + at[0][kSameWrite], mem + at[1][kSameWrite]};
    int16_t* const cross_write[2] = {mem + at[0][kCrossWrite], mem + at[1][kCrossWrite]};
    auto left = [&](int u) __attribute__((always_inline)) {
        same_left = next(same_left, same_sum[0][u - left_from]);
        cross_left = next(cross_left, cross_sum[0][u - left_from]);
        same_write[0][u - u0] = int16_t(same_left);
        cross_write[0][u - u0] = int16_t(cross_left);
    };
    auto right = [&](int u) __attribute__((always_inline)) {
        same_right = next(same_right, same_sum[1][u - right_from]);
        cross_right = next(cross_right, cross_sum[1][u - right_from]);
        same_write[1][u - u0] = int16_t(same_right);
        cross_write[1][u - u0] = int16_t(cross_right);
    };
    auto either = [&](int u) {
        if (u >= left_from && u < left_to) left(u);
        if (u >= right_from && u < right_to) right(u);
    };
    // The steps with frames of both sides, and before and after them those with one.
    const int both_from = std::max(left_from, right_from), both_to = std::min(left_to, right_to);
    int u = u0;
    for (; u < both_from; ++u) either(u);
    for (; u < both_to; ++u) {
        left(u);
        right(u);
    }
    for (; u < u0 + len; ++u) either(u);
    // Then the all-pass writes.
    for (int q = 0; q < 2; ++q) {
        const int count = to[q] - from[q];
        if (count <= 0) continue;
        const uint32_t skip = uint32_t(from[q] + step_of[q] - u0);
        std::memcpy(mem + at[q][kApf1Out] + skip, ap1_out[q], sizeof(int16_t) * size_t(count));
        std::memcpy(mem + at[q][kApf2Out] + skip, ap2_out[q], sizeof(int16_t) * size_t(count));
    }
}

void reverb_block(reverb_state& s, const int32_t* wet_left, const int32_t* wet_right, int16_t* mem, bool write_enabled,
                  int32_t* out_left, int32_t* out_right, int n) {
    // Per side q, whose frames in the block are first + 2k: own[kHistory + k] is the input at its
    // k-th frame and other[kHistory + k] the input one frame later (both with the 19 before them),
    // the frames the half-band filter's even taps and its centre tap read; then in[k] the
    // down-sampled input, and result[kHistory + k] the side's output at its k-th frame.
    alignas(16) int16_t own[2][kSideRoom], other[2][kSideRoom], result[2][kSideRoom];
    alignas(16) int32_t even[2][kBlock / 2 + 8], in[2][kBlock / 2 + 1];
    const uint32_t counter0 = s.counter;
    const int pos0 = s.ring_pos;
    int first[2], count[2];
    for (int q = 0; q < 2; ++q) {
        first[q] = int((counter0 & 1) != uint32_t(q));
        count[q] = n > first[q] ? (n - first[q] + 1) / 2 : 0;
    }
    const int16_t* const in_ring[2] = {s.in_left, s.in_right};
    const int16_t* const out_ring[2] = {s.out_left, s.out_right};
    const int32_t* const wet[2] = {wet_left, wet_right};
    // A frame f before the block (f < 0) is at ring entry pos0 + 64 + f of the doubled rings.
    for (int q = 0; q < 2; ++q) {
        for (int h = 0; h < kHistory; ++h) {
            const int f = first[q] + 2 * (h - kHistory);
            own[q][h] = in_ring[q][pos0 + 64 + f];
            other[q][h] = f + 1 < 0 ? in_ring[q][pos0 + 64 + f + 1] : int16_t(wet[q][f + 1]);
            result[q][h] = out_ring[q][pos0 + 64 + f];
        }
        split_inputs(wet[q] + first[q], n - first[q], own[q] + kHistory, other[q] + kHistory);
        reverb_even_taps(own[q], count[q], even[q]);
        // The centre tap of the side's k-th frame meets the input 19 frames before it.
        down_sample(even[q], other[q] + kHistory - 10, count[q], q == 0 ? s.in_coef_left : s.in_coef_right, in[q]);
    }

    // The work area. Each side's taps sit at fixed offsets from a base that moves on by one every
    // second frame. Between the places where a tap wraps (at the area's end or at the end of sound
    // memory) every address moves on by one with the base, so the addresses are found once for
    // such a stretch and the frames read through a memory pointer moved on by the steps taken.
    const tap_coefficients c = {s.iir, s.wall, s.comb1, s.comb2, s.comb3, s.comb4, s.apf_coef1, s.apf_coef2};
    area_cursor area(s);
    uint32_t at[2][kTaps];
    uint32_t plain = 0;  // base steps before the first wrap
    auto place = [&] {
        plain = 0xFFFFFFFFu;
        for (int side = 0; side < 2; ++side) {
            int32_t off[kTaps];
            tap_offsets(s, side, off);
            for (int k = 0; k < kTaps; ++k) {
                const uint32_t position = area.position(off[k]);
                at[side][k] = (area.start + position) & 0xFFFFF;
                const uint32_t room = std::min(area.size - 1 - position, 0xFFFFFu - at[side][k]);
                plain = std::min(plain, room);
            }
        }
    };
    place();
    int16_t* const side_result[2] = {result[0] + kHistory, result[1] + kHistory};
    uint32_t counter = counter0;
    if (counter0 <= 0xFFFFFFFFu - uint32_t(n)) {
        // Side q's i-th frame of the block is at base step i + step_of[q] from the block's start;
        // in a step the left frame comes first.
        const int step_of[2] = {int(counter0 & 1), 0};
        const int steps_total = int(((counter0 + uint32_t(n) - 1) >> 1) - (counter0 >> 1)) + 1;
        for (int u0 = 0;;) {
            int len = int(std::min<uint32_t>(uint32_t(steps_total - u0), plain + 1));
            // Side by side where enough steps can go together, else frame by frame.
            const int together = side_by_side_steps(at, write_enabled);
            if (together >= 16) len = std::min(len, together);
            int from[2], to[2];
            for (int q = 0; q < 2; ++q) {
                from[q] = std::max(0, u0 - step_of[q]);
                to[q] = std::min(count[q], u0 + len - step_of[q]);
            }
            if (together >= 16) {
                stretch_side_by_side(c, at, in, mem, write_enabled, u0, len, step_of, from, to, side_result);
            } else {
                for (int u = u0; u < u0 + len; ++u) {
                    for (int q = 0; q < 2; ++q) {
                        const int i = u - step_of[q];
                        if (i < from[q] || i >= to[q]) continue;
                        side_result[q][i] =
                            saturate16(reverb_taps(c, at[q], in[q][i], mem + (u - u0), write_enabled));
                    }
                }
            }
            u0 += len;
            if (u0 >= steps_total) break;
            area.base += uint32_t(len);
            if (area.base >= area.size) area.base -= area.size;
            place();
        }
        counter = counter0 + uint32_t(n);
    } else {
        // The counter wraps in this block, which puts the base back to 0.
        uint32_t steps = 0;  // base steps since the addresses were found
        // After a right frame the base moves on.
        auto step = [&] {
            if (counter == 0) {
                area.base = 0;  // the counter wrapped
                place();
                steps = 0;
            } else if (++steps > plain) {
                // A tap wraps here: the base moves on and the addresses are found again.
                area.base += steps;
                if (area.base >= area.size) area.base -= area.size;
                place();
                steps = 0;
            }
        };
        for (int f = 0; f < n; ++f) {
            const int q = int(counter & 1);
            const int i = (f - first[q]) / 2;
            side_result[q][i] = saturate16(reverb_taps(c, at[q], in[q][i], mem + steps, write_enabled));
            counter += 1;
            if (q == 1) step();
        }
    }

    // Up-sampling: each side's output ring holds its values at its own frames and zeros between,
    // so at its own frames a side meets its values at the even taps (the filter's sum x 2 >> 15,
    // saturated, is clamp16(sum >> 14)); at the other side's frames it meets one value, at the
    // centre tap (16384 x 2 >> 15 gives it back unchanged), and zeros everywhere else.
    for (int q = 0; q < 2; ++q) {
        reverb_even_taps(result[q], count[q], even[q]);
    }
    // A channel's value at the other side's j-th frame is its own output at the frame 19 before,
    // its (j - 10 + the other side's first)-th.
    channel_out(even[0], result[0] + kHistory - 10 + first[1], first[0], n, out_left);
    channel_out(even[1], result[1] + kHistory - 10 + first[0], first[1], n, out_right);

    // The rings as frame-by-frame running leaves them: the last 64 frames' entries.
    for (int f = std::max(0, n - 64); f < n; ++f) {
        const int q = int((counter0 + uint32_t(f)) & 1);
        const int entry = (pos0 + f) & 63;
        const int j = kHistory + (f - first[q]) / 2;
        ring_store(s.in_left, entry, int16_t(wet_left[f]));
        ring_store(s.in_right, entry, int16_t(wet_right[f]));
        ring_store(q == 0 ? s.out_left : s.out_right, entry, result[q][j]);
        ring_store(q == 0 ? s.out_right : s.out_left, entry, 0);
    }
    s.counter = counter;
    s.ring_pos = (pos0 + n) & 63;
}

}  // namespace

void reverb_run(reverb_state& s, const int32_t* wet_left, const int32_t* wet_right, int16_t* mem, bool write_enabled,
                int32_t* out_left, int32_t* out_right, int frames) {
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, kBlock);
        reverb_block(s, wet_left + done, wet_right + done, mem, write_enabled, out_left + done, out_right + done, n);
        done += n;
    }
}

}  // namespace spu2
