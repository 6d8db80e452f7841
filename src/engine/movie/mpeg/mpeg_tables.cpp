/*
 * Turns the MPEG-2 code lists, written as strings of binary digits, into tables indexed directly
 * by the next bits of the stream, and holds the 8x8 inverse cosine transform. The first call of
 * the accessor builds the one shared table set under a once flag; later calls return the same
 * object. Coefficient codes are split over two levels, so that 16-bit codes need no 65536-entry
 * table. The transform shares no state with the tables: it makes a row pass and a column pass in
 * floats, four lanes at a time with SSE2 or one by one, and then rounds and clamps to 16 bits.
 */
#include "engine/movie/mpeg/mpeg_tables.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KZ8_IDCT_SSE2 1
#endif

namespace {

struct CodeValue {
    const char* code;  // '0' and '1'; other characters ignored
    int value;
};
// For the end and escape codes, run holds a marker instead of a count and level is 0.
struct CodeRunLevel {
    const char* code;
    int run, level;
};

// The longest codes here have 11 bits, which sets the index width given in the build. Escape and
// stuffing are ordinary entries whose values a reader has to tell apart from increments 1 to 33.
const CodeValue mbaCodes[] = {
    {"1", 1}, {"011", 2}, {"010", 3}, {"0011", 4}, {"0010", 5}, {"00011", 6}, {"00010", 7},
    {"0000111", 8}, {"0000110", 9}, {"00001011", 10}, {"00001010", 11}, {"00001001", 12},
    {"00001000", 13}, {"00000111", 14}, {"00000110", 15}, {"0000010111", 16}, {"0000010110", 17},
    {"0000010101", 18}, {"0000010100", 19}, {"0000010011", 20}, {"0000010010", 21},
    {"00000100011", 22}, {"00000100010", 23}, {"00000100001", 24}, {"00000100000", 25},
    {"00000011111", 26}, {"00000011110", 27}, {"00000011101", 28}, {"00000011100", 29},
    {"00000011011", 30}, {"00000011010", 31}, {"00000011001", 32}, {"00000011000", 33},
    {"00000001000", mpeg_mba_escape}, {"00000001111", mpeg_mba_stuffing},
};
const CodeValue mbTypeI[] = {{"1", mb_intra}, {"01", mb_quant | mb_intra}};
const CodeValue mbTypeP[] = {
    {"1", mb_forward | mb_pattern}, {"01", mb_pattern}, {"001", mb_forward}, {"00011", mb_intra},
    {"00010", mb_quant | mb_forward | mb_pattern}, {"00001", mb_quant | mb_pattern},
    {"000001", mb_quant | mb_intra},
};
const CodeValue mbTypeB[] = {
    {"10", mb_forward | mb_backward}, {"11", mb_forward | mb_backward | mb_pattern},
    {"010", mb_backward}, {"011", mb_backward | mb_pattern}, {"0010", mb_forward},
    {"0011", mb_forward | mb_pattern}, {"00011", mb_intra},
    {"00010", mb_quant | mb_forward | mb_backward | mb_pattern},
    {"000011", mb_quant | mb_forward | mb_pattern}, {"000010", mb_quant | mb_backward | mb_pattern},
    {"000001", mb_quant | mb_intra},
};
const CodeValue cbpCodes[] = {
    {"111", 60}, {"1101", 4}, {"1100", 8}, {"1011", 16}, {"1010", 32}, {"10011", 12}, {"10010", 48},
    {"10001", 20}, {"10000", 40}, {"01111", 28}, {"01110", 44}, {"01101", 52}, {"01100", 56},
    {"01011", 1}, {"01010", 61}, {"01001", 2}, {"01000", 62}, {"001111", 24}, {"001110", 36},
    {"001101", 3}, {"001100", 63}, {"0010111", 5}, {"0010110", 9}, {"0010101", 17}, {"0010100", 33},
    {"0010011", 6}, {"0010010", 10}, {"0010001", 18}, {"0010000", 34}, {"00011111", 7},
    {"00011110", 11}, {"00011101", 19}, {"00011100", 35}, {"00011011", 13}, {"00011010", 49},
    {"00011001", 21}, {"00011000", 41}, {"00010111", 14}, {"00010110", 50}, {"00010101", 22},
    {"00010100", 42}, {"00010011", 15}, {"00010010", 51}, {"00010001", 23}, {"00010000", 43},
    {"00001111", 25}, {"00001110", 37}, {"00001101", 26}, {"00001100", 38}, {"00001011", 29},
    {"00001010", 45}, {"00001001", 53}, {"00001000", 57}, {"00000111", 30}, {"00000110", 46},
    {"00000101", 54}, {"00000100", 58}, {"000000111", 31}, {"000000110", 47}, {"000000101", 55},
    {"000000100", 59}, {"000000011", 27}, {"000000010", 39}, {"000000001", 0},
};
// The values are magnitudes from 0 to 16; no code in this list carries a sign.
const CodeValue motionCodes[] = {
    {"1", 0}, {"01", 1}, {"001", 2}, {"0001", 3}, {"000011", 4}, {"0000101", 5}, {"0000100", 6},
    {"0000011", 7}, {"000001011", 8}, {"000001010", 9}, {"000001001", 10}, {"0000010001", 11},
    {"0000010000", 12}, {"0000001111", 13}, {"0000001110", 14}, {"0000001101", 15}, {"0000001100", 16},
};
// The luminance and chrominance lists are complete prefix codes: they fill their 9-bit and 10-bit
// tables without a gap, so no index of either keeps length 0.
const CodeValue dcLumCodes[] = {
    {"100", 0}, {"00", 1}, {"01", 2}, {"101", 3}, {"110", 4}, {"1110", 5}, {"11110", 6},
    {"111110", 7}, {"1111110", 8}, {"11111110", 9}, {"111111110", 10}, {"111111111", 11},
};
const CodeValue dcChromCodes[] = {
    {"00", 0}, {"01", 1}, {"10", 2}, {"110", 3}, {"1110", 4}, {"11110", 5}, {"111110", 6},
    {"1111110", 7}, {"11111110", 8}, {"111111110", 9}, {"1111111110", 10}, {"1111111111", 11},
};
// Table zero without its long codes (the sign bit follows each code).
const CodeRunLevel dct0Codes[] = {
    {"10", mpeg_run_end, 0}, {"11", 0, 1}, {"011", 1, 1}, {"0100", 0, 2}, {"0101", 2, 1},
    {"00101", 0, 3}, {"00111", 3, 1}, {"00110", 4, 1}, {"000110", 1, 2}, {"000111", 5, 1},
    {"000101", 6, 1}, {"000100", 7, 1}, {"0000110", 0, 4}, {"0000100", 2, 2}, {"0000111", 8, 1},
    {"0000101", 9, 1}, {"000001", mpeg_run_escape, 0}, {"00100110", 0, 5}, {"00100001", 0, 6},
    {"00100101", 1, 3}, {"00100100", 3, 2}, {"00100111", 10, 1}, {"00100011", 11, 1},
    {"00100010", 12, 1}, {"00100000", 13, 1}, {"0000001010", 0, 7}, {"0000001100", 1, 4},
    {"0000001011", 2, 3}, {"0000001111", 4, 2}, {"0000001001", 5, 2}, {"0000001110", 14, 1},
    {"0000001101", 15, 1}, {"0000001000", 16, 1},
};
// Table one without the long codes.
const CodeRunLevel dct1Codes[] = {
    {"0110", mpeg_run_end, 0}, {"10", 0, 1}, {"010", 1, 1}, {"110", 0, 2}, {"00101", 2, 1},
    {"0111", 0, 3}, {"00111", 3, 1}, {"000110", 4, 1}, {"00110", 1, 2}, {"000111", 5, 1},
    {"0000110", 6, 1}, {"0000100", 7, 1}, {"11100", 0, 4}, {"0000111", 2, 2}, {"0000101", 8, 1},
    {"1111000", 9, 1}, {"000001", mpeg_run_escape, 0}, {"11101", 0, 5}, {"000101", 0, 6},
    {"1111001", 1, 3}, {"00100110", 3, 2}, {"1111010", 10, 1}, {"00100001", 11, 1},
    {"00100101", 12, 1}, {"00100100", 13, 1}, {"000100", 0, 7}, {"00100111", 1, 4},
    {"11111100", 2, 3}, {"11111101", 4, 2}, {"000000100", 5, 2}, {"000000101", 14, 1},
    {"000000111", 15, 1}, {"0000001101", 16, 1}, {"1111011", 0, 8}, {"1111100", 0, 9},
    {"00100011", 0, 10}, {"00100010", 0, 11}, {"00100000", 1, 5}, {"0000001100", 2, 4},
    {"11111010", 0, 12}, {"11111011", 0, 13}, {"11111110", 0, 14}, {"11111111", 0, 15},
};
// The long codes both tables share (each begins with seven zeros).
const CodeRunLevel dctLongCodes[] = {
    {"000000011101", 0, 8}, {"000000011000", 0, 9}, {"000000010011", 0, 10}, {"000000010000", 0, 11},
    {"000000011011", 1, 5}, {"000000010100", 2, 4}, {"000000011100", 3, 3}, {"000000010010", 4, 3},
    {"000000011110", 6, 2}, {"000000010101", 7, 2}, {"000000010001", 8, 2}, {"000000011111", 17, 1},
    {"000000011010", 18, 1}, {"000000011001", 19, 1}, {"000000010111", 20, 1}, {"000000010110", 21, 1},
    {"0000000011010", 0, 12}, {"0000000011001", 0, 13}, {"0000000011000", 0, 14}, {"0000000010111", 0, 15},
    {"0000000010110", 1, 6}, {"0000000010101", 1, 7}, {"0000000010100", 2, 5}, {"0000000010011", 3, 4},
    {"0000000010010", 5, 3}, {"0000000010001", 9, 2}, {"0000000010000", 10, 2}, {"0000000011111", 22, 1},
    {"0000000011110", 23, 1}, {"0000000011101", 24, 1}, {"0000000011100", 25, 1}, {"0000000011011", 26, 1},
    {"00000000011111", 0, 16}, {"00000000011110", 0, 17}, {"00000000011101", 0, 18}, {"00000000011100", 0, 19},
    {"00000000011011", 0, 20}, {"00000000011010", 0, 21}, {"00000000011001", 0, 22}, {"00000000011000", 0, 23},
    {"00000000010111", 0, 24}, {"00000000010110", 0, 25}, {"00000000010101", 0, 26}, {"00000000010100", 0, 27},
    {"00000000010011", 0, 28}, {"00000000010010", 0, 29}, {"00000000010001", 0, 30}, {"00000000010000", 0, 31},
    {"000000000011000", 0, 32}, {"000000000010111", 0, 33}, {"000000000010110", 0, 34}, {"000000000010101", 0, 35},
    {"000000000010100", 0, 36}, {"000000000010011", 0, 37}, {"000000000010010", 0, 38}, {"000000000010001", 0, 39},
    {"000000000010000", 0, 40}, {"000000000011111", 1, 8}, {"000000000011110", 1, 9}, {"000000000011101", 1, 10},
    {"000000000011100", 1, 11}, {"000000000011011", 1, 12}, {"000000000011010", 1, 13}, {"000000000011001", 1, 14},
    {"0000000000010011", 1, 15}, {"0000000000010010", 1, 16}, {"0000000000010001", 1, 17}, {"0000000000010000", 1, 18},
    {"0000000000010100", 6, 3}, {"0000000000011010", 11, 2}, {"0000000000011001", 12, 2}, {"0000000000011000", 13, 2},
    {"0000000000010111", 14, 2}, {"0000000000010110", 15, 2}, {"0000000000010101", 16, 2}, {"0000000000011111", 27, 1},
    {"0000000000011110", 28, 1}, {"0000000000011101", 29, 1}, {"0000000000011100", 30, 1}, {"0000000000011011", 31, 1},
};

// Both scans map the place in coded order to row * 8 + column: zigzag[2] = 8 is row 1, column 0.
// The alternate scan goes down the first column sooner, starting 0, 8, 16, 24.
const uint8_t zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const uint8_t alternate[64] = {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                               41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                               51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                               53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};
// Stored row by row, not in scan order.
const uint8_t defaultIntra[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                  19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                  22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                  26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
// The step doubles at each group of eight: 1 up to index 8, 2 up to index 16 (24), 4 up to index
// 24 (56), then 8 up to index 31 (112).
const uint8_t nonLinearScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,  22,
                                    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

// Selects which part of a code list goes into the table being built.
enum class Level { all, first, second };

// The bits are right-aligned, so the length must be kept beside them: "011" and "11" both have
// bits = 3 and differ in length alone.
struct Code {
    uint32_t bits = 0;
    int length = 0;
};

// The first character becomes the highest bit: "0101" gives bits 5, length 4.
Code parseCode(const char* text) {
    Code c;
    for (const char* p = text; *p; ++p) {
        if (*p != '0' && *p != '1') continue;
        c.bits = (c.bits << 1) | uint32_t(*p - '0');
        ++c.length;
    }
    return c;
}

// A code belongs to the 9-bit table unless it is longer than 6 bits and starts with six zeros.
// "0000110" stays there because 6 >> 1 = 3, while "0000001010" goes to the second level because 10
// >> 4 = 0. Thus six zero bits on their own tell a reader to use the second table.
bool inFirstLevel(const Code& c) { return c.length <= 6 || (c.bits >> (c.length - 6)) != 0; }

// Keeps the first conflict and drops later ones; the build goes on regardless. An empty text means
// that no conflict was found, and a long message is cut to the size of the field.
void noteConflict(mpeg_tables& t, const char* name, const char* code) {
    if (t.first_conflict[0]) return;
    std::snprintf(t.first_conflict, sizeof t.first_conflict, "%s: code %s", name, code);
}

// Writes entry to every index of an n-bit table that begins with the code's bits after the
// first p (all of them when p is 0).
template <class Entry, class Make>
void enter(mpeg_tables& t, Entry* table, int n, int p, const char* name, const char* text, Make make) {
    // With n = 11 and p = 0, "011" has d = 3 and tail = 3, so it fills the 256 indexes from 768 to
    // 1023: whatever the following eight bits are, the lookup finds it. With n = 10 and p = 6,
    // "0000001010" has d = 4 and tail = 10 and fills 640 to 703.
    const Code c = parseCode(text);
    const int d = c.length - p;
    // A code with no bits left after the prefix, or with more than the index holds, cannot be
    // placed. Leaving here also keeps the shifts below from getting a negative count.
    if (d <= 0 || d > n) {
        noteConflict(t, name, text);
        return;
    }
    const uint32_t tail = c.bits & ((1u << d) - 1);
    const uint32_t first = tail << (n - d);
    const uint32_t count = 1u << (n - d);
    for (uint32_t i = 0; i < count; ++i) {
        Entry& e = table[first + i];
        // A nonzero length marks a taken entry, which relies on the table having been zeroed. It
        // catches a duplicate as well as a code that is the prefix of another; the later code then
        // overwrites the earlier one.
        if (e.length) noteConflict(t, name, text);
        // The stored length is that of the whole code, prefix included, so after a second-level
        // hit the reader skips the full length and not just the bits after the first six.
        e = make(c.length);
    }
}

template <size_t N>
void vlc_table_build(mpeg_tables& t, mpeg_vlc* table, int n, const CodeValue (&codes)[N], const char* name) {
    for (const CodeValue& c : codes)
        enter(t, table, n, 0, name, c.code,
              [&](int length) { return mpeg_vlc{int16_t(c.value), uint8_t(length), 0}; });
}

// Adds one code list, or the part of it that level selects, to a coefficient table. It does not
// clear the table, so several calls can fill the same one. Run and level are narrowed to a byte,
// so the marker values used as run must fit in one too.
template <size_t N>
void vlc_table_build(mpeg_tables& t, mpeg_dct_vlc* table, int n, int p, Level level, const CodeRunLevel (&codes)[N],
                     const char* name) {
    for (const CodeRunLevel& c : codes) {
        const Code code = parseCode(c.code);
        if (level == Level::first && !inFirstLevel(code)) continue;
        if (level == Level::second && inFirstLevel(code)) continue;
        enter(t, table, n, p, name, c.code, [&](int length) {
            return mpeg_dct_vlc{uint8_t(c.run), uint8_t(c.level), uint8_t(length), 0};
        });
    }
}

// Written during the build alone; callers get a const reference.
mpeg_tables tables;
std::once_flag tablesBuilt;

void mpeg2_tables_build() {
    mpeg_tables& t = tables;
    // Has to come first: zero lengths mean free entries, and an empty conflict text means that
    // nothing was noted. Indexes that no code reaches keep length 0 and so can be told from valid
    // codes.
    std::memset(&t, 0, sizeof t);
    // In each of these calls the number is the index width in bits and must be at least the length
    // of the longest code in the list, or that code is left out and noted as a conflict.
    vlc_table_build(t, t.mba, 11, mbaCodes, "mba");
    vlc_table_build(t, t.mbtype[0], 6, mbTypeI, "mbtype I");
    vlc_table_build(t, t.mbtype[1], 6, mbTypeP, "mbtype P");
    vlc_table_build(t, t.mbtype[2], 6, mbTypeB, "mbtype B");
    vlc_table_build(t, t.cbp, 9, cbpCodes, "cbp");
    vlc_table_build(t, t.motion_code, 10, motionCodes, "motion_code");
    vlc_table_build(t, t.dc_lum, 9, dcLumCodes, "dc lum");
    vlc_table_build(t, t.dc_chrom, 10, dcChromCodes, "dc chrom");
    // The same short list is passed twice, and the level filter sends each code to exactly one of
    // the two tables.
    vlc_table_build(t, t.dct_first[0], 9, 0, Level::first, dct0Codes, "dct0 A");
    // Ten index bits after six skipped zeros cover codes of up to 16 bits, the longest in the
    // shared list.
    vlc_table_build(t, t.dct_second[0], 10, 6, Level::second, dct0Codes, "dct0 B");
    // Joins the entries of the previous call without a clash: the short codes here have a 1 as
    // their seventh bit and land at index 512 or above, the long ones have a 0 there and stay
    // below 512.
    vlc_table_build(t, t.dct_second[0], 10, 6, Level::all, dctLongCodes, "dct0 long");
    vlc_table_build(t, t.dct_first[1], 9, 0, Level::first, dct1Codes, "dct1 A");
    vlc_table_build(t, t.dct_second[1], 10, 6, Level::second, dct1Codes, "dct1 B");
    vlc_table_build(t, t.dct_second[1], 10, 6, Level::all, dctLongCodes, "dct1 long");
    std::memcpy(t.scan[0], zigzag, 64);
    std::memcpy(t.scan[1], alternate, 64);
    std::memcpy(t.non_linear_scale, nonLinearScale, 32);
    std::memcpy(t.default_intra, defaultIntra, 64);
}

// ck is cos(k * pi / 16).
constexpr float c1 = 0.98078525f, c2 = 0.9238795f, c3 = 0.8314696f, c4 = 0.70710677f, c5 = 0.55557024f,
                c6 = 0.38268343f, c7 = 0.19509032f;

// One 8-point pass (twice the normalised transform) over elements step apart.
inline void idctPass(float* v, int step) {
    // All eight inputs are copied before the first write, so the pass can work in place. Step 1
    // transforms a row, step 8 a column.
    const float x0 = v[0], x1 = v[step], x2 = v[2 * step], x3 = v[3 * step], x4 = v[4 * step],
                x5 = v[5 * step], x6 = v[6 * step], x7 = v[7 * step];
    // The even inputs give o, a, m and c; the odd ones give l, r, t and b.
    const float o = (x0 + x4) * c4, a = (x0 - x4) * c4;
    const float m = x2 * c2 + x6 * c6, c = x2 * c6 - x6 * c2;
    const float l = x1 * c1 + x3 * c3 + x5 * c5 + x7 * c7;
    const float r = x1 * c3 - x3 * c7 - x5 * c1 - x7 * c5;
    const float t = x1 * c5 - x3 * c1 + x5 * c7 + x7 * c3;
    const float b = x1 * c7 - x3 * c5 + x5 * c3 - x7 * c1;
    // Outputs k and 7 - k share an even part and differ in the sign of the odd part, so four sums
    // and four differences give all eight.
    v[0] = (m + o) + l;
    v[7 * step] = (m + o) - l;
    v[step] = (c + a) + r;
    v[6 * step] = (c + a) - r;
    v[2 * step] = (a - c) + t;
    v[5 * step] = (a - c) - t;
    v[3 * step] = (o - m) + b;
    v[4 * step] = (o - m) - b;
}

#ifdef KZ8_IDCT_SSE2
// Four lanes at a time: the same operations in the same order as the scalar pass.
inline void idctPass4(const float* in, float* out, int lane) {
    // Each of the four lanes is a separate column of the 8x8 array, starting at column lane, which
    // is 0 or 4. Two calls cover the whole array.
    __m128 x[8];
    for (int k = 0; k < 8; ++k) x[k] = _mm_loadu_ps(in + k * 8 + lane);
    const auto mul = [](__m128 a, float c) { return _mm_mul_ps(a, _mm_set1_ps(c)); };
    const __m128 o = mul(_mm_add_ps(x[0], x[4]), c4), a = mul(_mm_sub_ps(x[0], x[4]), c4);
    const __m128 m = _mm_add_ps(mul(x[2], c2), mul(x[6], c6)), c = _mm_sub_ps(mul(x[2], c6), mul(x[6], c2));
    // The sums are grouped from left to right as in the scalar expression. Float addition is not
    // associative, so another grouping could change the last bits and, near a half, the rounded
    // sample.
    const __m128 l = _mm_add_ps(_mm_add_ps(_mm_add_ps(mul(x[1], c1), mul(x[3], c3)), mul(x[5], c5)), mul(x[7], c7));
    const __m128 r = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(mul(x[1], c3), mul(x[3], c7)), mul(x[5], c1)), mul(x[7], c5));
    const __m128 t = _mm_add_ps(_mm_add_ps(_mm_sub_ps(mul(x[1], c5), mul(x[3], c1)), mul(x[5], c7)), mul(x[7], c3));
    const __m128 b = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(mul(x[1], c7), mul(x[3], c5)), mul(x[5], c3)), mul(x[7], c1));
    const __m128 mo = _mm_add_ps(m, o), ca = _mm_add_ps(c, a), ac = _mm_sub_ps(a, c), om = _mm_sub_ps(o, m);
    _mm_storeu_ps(out + 0 * 8 + lane, _mm_add_ps(mo, l));
    _mm_storeu_ps(out + 7 * 8 + lane, _mm_sub_ps(mo, l));
    _mm_storeu_ps(out + 1 * 8 + lane, _mm_add_ps(ca, r));
    _mm_storeu_ps(out + 6 * 8 + lane, _mm_sub_ps(ca, r));
    _mm_storeu_ps(out + 2 * 8 + lane, _mm_add_ps(ac, t));
    _mm_storeu_ps(out + 5 * 8 + lane, _mm_sub_ps(ac, t));
    _mm_storeu_ps(out + 3 * 8 + lane, _mm_add_ps(om, b));
    _mm_storeu_ps(out + 4 * 8 + lane, _mm_sub_ps(om, b));
}
#endif

}  // namespace

// Threads that arrive during the first build wait until it is finished, so none sees a half-filled
// table. The reference stays valid and its content unchanged from then on.
const mpeg_tables& mpeg2_tables() {
    std::call_once(tablesBuilt, mpeg2_tables_build);
    return tables;
}

// The coefficients are read completely before the first output is written, so both pointers may
// name the same array; neither has to be aligned.
void idct_8x8(const int16_t* coefficients, int16_t* output) {
#ifdef KZ8_IDCT_SSE2
    // Rows as lanes: the coefficients transposed, the row pass four rows at a time, transposed
    // back, then the column pass four columns at a time.
    alignas(16) float t[64], u[64], v[64];
    // The vector pass transforms columns, so the rows are laid out as columns first. This keeps
    // the row pass ahead of the column pass, as in the scalar form, and with it the same
    // intermediate rounding.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) t[c * 8 + r] = float(coefficients[r * 8 + c]);
    idctPass4(t, u, 0);
    idctPass4(t, u, 4);
    // In u the first index is the sample and the second the row; swapping them restores the normal
    // layout for the column pass.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) t[c * 8 + r] = u[r * 8 + c];
    idctPass4(t, v, 0);
    idctPass4(t, v, 4);
    // Each pass doubles the normalised result, so two passes need a factor of 0.25: a lone first
    // coefficient of 8 comes out as 1 in every sample. The bias makes in-range values positive, so
    // that truncation acts as a floor, and its 0.5 rounds to nearest: -2.5 becomes 32766, then -2.
    const __m128 quarter = _mm_set1_ps(0.25f), bias = _mm_set1_ps(32768.5f), low = _mm_setzero_ps(),
                 high = _mm_set1_ps(65535.0f);
    const __m128i offset = _mm_set1_epi32(32768);
    for (int i = 0; i < 64; i += 8) {
        __m128 a = _mm_add_ps(_mm_mul_ps(_mm_load_ps(v + i), quarter), bias);
        __m128 b = _mm_add_ps(_mm_mul_ps(_mm_load_ps(v + i + 4), quarter), bias);
        // The clamp has to precede the conversion, as a float beyond the range of a 32-bit integer
        // would convert to a fixed error value.
        a = _mm_min_ps(_mm_max_ps(a, low), high);
        b = _mm_min_ps(_mm_max_ps(b, low), high);
        const __m128i ia = _mm_sub_epi32(_mm_cvttps_epi32(a), offset);
        const __m128i ib = _mm_sub_epi32(_mm_cvttps_epi32(b), offset);
        // The values already lie between -32768 and 32767, so the pack merely narrows them; ia
        // goes first to keep the sample order.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), _mm_packs_epi32(ia, ib));
    }
#else
    idct_8x8_scalar(coefficients, output);
#endif
}

// Works on a float copy, in place: eight row passes, then eight column passes. It is compiled in
// both builds, so the vector form can be compared with it.
void idct_8x8_scalar(const int16_t* coefficients, int16_t* output) {
    float v[64];
    for (int i = 0; i < 64; ++i) v[i] = float(coefficients[i]);
    for (int row = 0; row < 8; ++row) idctPass(v + row * 8, 1);
    for (int col = 0; col < 8; ++col) idctPass(v + col, 8);
    for (int i = 0; i < 64; ++i) {
        const float s = v[i] * 0.25f;
        // Halves go up; the range check first keeps the conversion defined.
        const float u = s + 32768.5f;
        // For s = -1.5, u is 32767 and the result -1; for s = 1.5, u is 32770 and the result 2.
        // Values past either end stop at -32768 or 32767 and do not wrap in the narrowing below.
        const int rounded = u <= 0.0f ? -32768 : u >= 65535.0f ? 32767 : int(u) - 32768;
        output[i] = int16_t(rounded);
    }
}
