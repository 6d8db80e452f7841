// The cores' reverb: the console's ten presets run at half rate over a work area in sound
// memory, with a 39-tap half-band filter down to 24 kHz and back.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/sound/native/spu2_state.h"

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

void reverb_run(reverb_state& s, const int32_t* wet_left, const int32_t* wet_right, int16_t* mem, bool write_enabled,
                int32_t* out_left, int32_t* out_right, int frames) {
    // Each side's taps sit at fixed offsets from a base that moves on by one every second
    // frame. Between the places where a tap wraps (at the area's end or at the end of sound
    // memory) every address moves on by one with the base, so the addresses are found once for
    // such a stretch and the frames read through a memory pointer moved on by the steps taken.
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
    uint32_t steps = 0;  // base steps since the addresses were found
    for (int i = 0; i < frames; ++i) {
        reverb_frame(s, at[s.counter & 1], wet_left[i], wet_right[i], mem + steps, write_enabled, &out_left[i],
                     &out_right[i]);
        if (s.counter & 1) continue;
        if (s.counter == 0) {
            area.base = 0;  // the counter wrapped
            place();
            steps = 0;
            continue;
        }
        if (++steps > plain) {
            // A tap wraps here: the base moves on and the addresses are found again.
            area.base += steps;
            if (area.base >= area.size) area.base -= area.size;
            place();
            steps = 0;
        }
    }
}

}  // namespace spu2
