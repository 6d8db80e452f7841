// The variable-length code tables of MPEG video, the coefficient scans, the default intra
// quantiser matrix, the non-linear quantiser scale and the 8 x 8 inverse DCT, shared by the
// MPEG-2 decoder and the still-picture decoder. Built once, on first use.
#pragma once

#include <cstdint>

// One lookup entry of a value table: the value and the code's length (0: no code reaches it).
struct mpeg_vlc {
    int16_t value;
    uint8_t length;
    uint8_t unused;
};
// One entry of a coefficient table: run (64 end of block, 65 escape), level (magnitude; the sign
// bit follows the code) and length.
struct mpeg_dct_vlc {
    uint8_t run;
    uint8_t level;
    uint8_t length;
    uint8_t unused;
};

constexpr int mpeg_run_end = 64;
constexpr int mpeg_run_escape = 65;
constexpr int mpeg_mba_escape = 34;
constexpr int mpeg_mba_stuffing = 35;

// macroblock_type flags.
constexpr int mb_intra = 1, mb_pattern = 2, mb_backward = 4, mb_forward = 8, mb_quant = 16;

struct mpeg_tables {
    mpeg_vlc mba[2048];          // 11-bit lookup
    mpeg_vlc mbtype[3][64];      // I, P, B: 6-bit lookups
    mpeg_vlc cbp[512];           // 9-bit
    mpeg_vlc motion_code[1024];  // 10-bit, magnitude only
    mpeg_vlc dc_lum[512];        // 9-bit
    mpeg_vlc dc_chrom[1024];     // 10-bit
    mpeg_dct_vlc dct_first[2][512];    // tables zero and one, codes not beginning with six zeros
    mpeg_dct_vlc dct_second[2][1024];  // the ten bits after six zeros
    uint8_t scan[2][64];         // zigzag, alternate: scan position -> raster index
    uint8_t default_intra[64];   // raster order
    uint8_t non_linear_scale[32];
    char first_conflict[256];    // the first code that did not fit its table ("" none)
};
static_assert(sizeof(mpeg_tables) == 34016, "the table object keeps its layout");

// The tables, built on the first call (thread-safe).
const mpeg_tables& mpeg2_tables();

// The entry of an n-bit value table for a 32-bit window (big-endian, left-aligned): its top n bits.
inline const mpeg_vlc& mpeg_vlc_lookup(const mpeg_vlc* table, int width, uint32_t window) {
    return table[window >> (32 - width)];
}

// The coefficient entry for a 32-bit window (big-endian, left-aligned) of table zero or one.
inline const mpeg_dct_vlc& mpeg_dct_lookup(const mpeg_tables& t, int table, uint32_t window) {
    return window >= (1u << 26) ? t.dct_first[table][window >> 23] : t.dct_second[table][(window >> 16) & 1023];
}

// 64 coefficients in raster order -> 64 samples (the separable floating-point transform,
// rounded to nearest with halves up and saturated to 16 bits).
void idct_8x8(const int16_t* coefficients, int16_t* output);
// The same one element at a time (the yardstick of the vector form).
void idct_8x8_scalar(const int16_t* coefficients, int16_t* output);
