/*
 * Looks up the properties of pixel storage modes and converts 64-bit register values to and from
 * structs of separate fields. Name, bit count, geometry and the indexed flag of a mode come from
 * one table, with a fixed fallback entry for codes it lacks. Decoders cut fields out with bits(),
 * encoders join them with put(), and the compact forms of TEX0, TEX1 and CLAMP narrow the result
 * of the wide decoders. The functions change no shared state, so they need no order of calls.
 */
#include "engine/gs/rvg_gs.h"

namespace {

struct PsmInfo {
    uint32_t code;
    const char* name;
    uint32_t bits;
    GsPsmGeometry geometry;
    bool indexed;
};

// Geometry is page width and height, then block width and height, in pixels. T8H, T4HL and T4HH
// have the geometry of a 32-bit format although they count 8 or 4 bits, because their indexes lie
// inside 32-bit words.
constexpr PsmInfo kPsms[] = {
    {GS_PSM_CT32, "CT32", 32, {64, 32, 8, 8}, false},   {GS_PSM_CT24, "CT24", 24, {64, 32, 8, 8}, false},
    {GS_PSM_CT16, "CT16", 16, {64, 64, 16, 8}, false},  {GS_PSM_CT16S, "CT16S", 16, {64, 64, 16, 8}, false},
    {GS_PSM_T8, "T8", 8, {128, 64, 16, 16}, true},      {GS_PSM_T4, "T4", 4, {128, 128, 32, 16}, true},
    {GS_PSM_T8H, "T8H", 8, {64, 32, 8, 8}, true},       {GS_PSM_T4HL, "T4HL", 4, {64, 32, 8, 8}, true},
    {GS_PSM_T4HH, "T4HH", 4, {64, 32, 8, 8}, true},     {GS_PSM_Z32, "Z32", 32, {64, 32, 8, 8}, false},
    {GS_PSM_Z24, "Z24", 24, {64, 32, 8, 8}, false},     {GS_PSM_Z16, "Z16", 16, {64, 64, 16, 8}, false},
    {GS_PSM_Z16S, "Z16S", 16, {64, 64, 16, 8}, false},
};

// Stands in for codes missing from the table, so look-ups by psm_info always have an entry to
// return. A caller sees 32 bits for an unknown code and needs gs_psm_valid to tell it from a real
// one.
constexpr PsmInfo kUnknownPsm = {0xFFFFFFFFu, "?", 32, {64, 32, 8, 8}, false};

const PsmInfo* find_psm(uint32_t psm) {
    for (const auto& info : kPsms) {
        if (info.code == psm) return &info;
    }
    return nullptr;
}

const PsmInfo& psm_info(uint32_t psm) {
    const PsmInfo* info = find_psm(psm);
    return info ? *info : kUnknownPsm;
}

// The mask is built in 64 bits, so a count of 32 is still a valid shift; a wider field would lose
// its top in the 32-bit result.
constexpr uint32_t bits(uint64_t value, int first, int count) {
    return uint32_t((value >> first) & ((uint64_t(1) << count) - 1));
}

// The field is masked before it is shifted, so a value too large loses its high bits and does not
// spill into its neighbour: 17 in a 4-bit field is stored as 1.
constexpr uint64_t put(uint32_t field, int first, int count) {
    return (uint64_t(field) & ((uint64_t(1) << count) - 1)) << first;
}

void split(uint64_t value, uint32_t* low, uint32_t* high) {
    *low = uint32_t(value);
    *high = uint32_t(value >> 32);
}

}  // namespace

const char* gs_psm_name(uint32_t psm) { return psm_info(psm).name; }
uint32_t gs_psm_bits(uint32_t psm) { return psm_info(psm).bits; }
GsPsmGeometry gs_psm_geometry(uint32_t psm) { return psm_info(psm).geometry; }
bool gs_psm_valid(uint32_t psm) { return find_psm(psm) != nullptr; }
bool gs_psm_indexed(uint32_t psm) { return psm_info(psm).indexed; }
bool gs_psm_is_depth(uint32_t psm) { return psm == 0x30 || psm == 0x31 || psm == 0x32 || psm == 0x3A; }

// The product is taken in 64 bits and part bytes round up: 3 x 3 pixels of a 4-bit format are 36
// bits, and (36 + 7) / 8 gives 5 bytes.
uint32_t gs_image_bytes(uint32_t psm, int32_t width, int32_t height) {
    int64_t pixels = int64_t(width) * int64_t(height);
    return uint32_t((pixels * int64_t(gs_psm_bits(psm)) + 7) / 8);
}

// Only the low four bits of the mode count, so both 0x3A and 0xA select 16 bits. Values above the
// format's maximum saturate first. The divisor is 2^n, so the 16- and 24-bit maxima stay just
// below 1, while 0xFFFFFFFF rounds to 1.0 as a float.
float gs_depth_unit(uint32_t value, uint32_t depth_psm) {
    switch (depth_psm & 0xF) {
    case 0x0:
        return float(double(value) / 4294967296.0);
    case 0x2:
    case 0xA:
        return float(double(value < 0xFFFFu ? value : 0xFFFFu) / 65536.0);
    default:
        return float(double(value < 0xFFFFFFu ? value : 0xFFFFFFu) / 16777216.0);
    }
}

// The words are joined first because th occupies bits 30 to 33, across the word boundary.
void gs_tex0_decode(uint32_t low, uint32_t high, GsTex0Wide* out) {
    uint64_t v = gs_word64(low, high);
    *out = {bits(v, 0, 14),  bits(v, 14, 6), bits(v, 20, 6), bits(v, 26, 4), bits(v, 30, 4), bits(v, 34, 1),
            bits(v, 35, 2), bits(v, 37, 14), bits(v, 51, 4), bits(v, 55, 1), bits(v, 56, 5), bits(v, 61, 3)};
}

void gs_tex0_encode(const GsTex0Wide& in, uint32_t* low, uint32_t* high) {
    split(put(in.tbp0, 0, 14) | put(in.tbw, 14, 6) | put(in.psm, 20, 6) | put(in.tw, 26, 4) | put(in.th, 30, 4) |
              put(in.tcc, 34, 1) | put(in.tfx, 35, 2) | put(in.cbp, 37, 14) | put(in.cpsm, 51, 4) |
              put(in.csm, 55, 1) | put(in.csa, 56, 5) | put(in.cld, 61, 3),
          low, high);
}

void gs_tex1_decode(uint32_t low, uint32_t high, GsTex1Wide* out) {
    uint64_t v = gs_word64(low, high);
    int32_t k = int32_t(bits(v, 32, 12));
    // K is a 12-bit two's complement number: 0xFFF becomes 4095 - 4096 = -1. The encoder needs no
    // reverse step, since put() keeps the low 12 bits.
    if (k & 0x800) k -= 0x1000;
    *out = {bits(v, 0, 1), bits(v, 2, 3), bits(v, 5, 1), bits(v, 6, 3), bits(v, 9, 1), bits(v, 19, 2), k};
}

void gs_tex1_encode(const GsTex1Wide& in, uint32_t* low, uint32_t* high) {
    split(put(in.lcm, 0, 1) | put(in.mxl, 2, 3) | put(in.mmag, 5, 1) | put(in.mmin, 6, 3) | put(in.mtba, 9, 1) |
              put(in.l, 19, 2) | put(uint32_t(in.k), 32, 12),
          low, high);
}

void gs_clamp_decode(uint32_t low, uint32_t high, GsClampWide* out) {
    uint64_t v = gs_word64(low, high);
    *out = {bits(v, 0, 2), bits(v, 2, 2), bits(v, 4, 10), bits(v, 14, 10), bits(v, 24, 10), bits(v, 34, 10)};
}

void gs_clamp_encode(const GsClampWide& in, uint32_t* low, uint32_t* high) {
    split(put(in.wms, 0, 2) | put(in.wmt, 2, 2) | put(in.minu, 4, 10) | put(in.maxu, 14, 10) |
              put(in.minv, 24, 10) | put(in.maxv, 34, 10),
          low, high);
}

// The initialiser goes by position: the struct holds three bases and then three widths, while the
// register alternates base and width.
void gs_miptbp_decode(uint32_t low, uint32_t high, GsMiptbpWide* out) {
    uint64_t v = gs_word64(low, high);
    *out = {bits(v, 0, 14), bits(v, 20, 14), bits(v, 40, 14), bits(v, 14, 6), bits(v, 34, 6), bits(v, 54, 6)};
}

void gs_texa_decode(uint32_t low, uint32_t high, GsTexaWide* out) {
    uint64_t v = gs_word64(low, high);
    *out = {bits(v, 0, 8), bits(v, 15, 1), bits(v, 32, 8)};
}

GsPrimFields gs_prim_fields(uint64_t v) {
    return {uint8_t(bits(v, 0, 3)), uint8_t(bits(v, 3, 1)), uint8_t(bits(v, 4, 1)), uint8_t(bits(v, 5, 1)),
            uint8_t(bits(v, 6, 1)), uint8_t(bits(v, 7, 1)), uint8_t(bits(v, 8, 1)), uint8_t(bits(v, 9, 1))};
}

GsTestFields gs_test_fields(uint64_t v) {
    return {uint8_t(bits(v, 0, 1)),  uint8_t(bits(v, 1, 3)),  uint8_t(bits(v, 4, 8)),  uint8_t(bits(v, 12, 2)),
            uint8_t(bits(v, 14, 1)), uint8_t(bits(v, 15, 1)), uint8_t(bits(v, 16, 1)), uint8_t(bits(v, 17, 2))};
}

GsAlphaFields gs_alpha_fields(uint64_t v) {
    return {uint8_t(bits(v, 0, 2)), uint8_t(bits(v, 2, 2)), uint8_t(bits(v, 4, 2)), uint8_t(bits(v, 6, 2)),
            uint8_t(bits(v, 32, 8))};
}

GsTexaFields gs_texa_fields(uint64_t v) { return {uint8_t(bits(v, 0, 8)), uint8_t(bits(v, 15, 1)), uint8_t(bits(v, 32, 8))}; }

// Goes through the wide decoder for its sign extension of K, whose range of -2048 to 2047 fits
// int16_t.
GsTex1Fields gs_tex1_fields(uint64_t v) {
    GsTex1Wide w;
    gs_tex1_decode(uint32_t(v), uint32_t(v >> 32), &w);
    return {uint8_t(w.lcm), uint8_t(w.mxl), uint8_t(w.mmag), uint8_t(w.mmin), uint8_t(w.mtba), uint8_t(w.l), int16_t(w.k)};
}

GsTex0Fields gs_tex0_fields(uint64_t v) {
    GsTex0Wide w;
    gs_tex0_decode(uint32_t(v), uint32_t(v >> 32), &w);
    return {uint16_t(w.tbp0), uint8_t(w.tbw), uint8_t(w.psm), uint8_t(w.tw),  uint8_t(w.th),  uint8_t(w.tcc),
            uint8_t(w.tfx),   uint16_t(w.cbp), uint8_t(w.cpsm), uint8_t(w.csm), uint8_t(w.csa), uint8_t(w.cld)};
}

GsClampFields gs_clamp_fields(uint64_t v) {
    GsClampWide w;
    gs_clamp_decode(uint32_t(v), uint32_t(v >> 32), &w);
    return {uint8_t(w.wms), uint8_t(w.wmt), uint16_t(w.minu), uint16_t(w.maxu), uint16_t(w.minv), uint16_t(w.maxv)};
}

GsFogcolFields gs_fogcol_fields(uint64_t v) { return {uint8_t(bits(v, 0, 8)), uint8_t(bits(v, 8, 8)), uint8_t(bits(v, 16, 8))}; }

// Clears the bits between the low word's fields, so registers differing only there give equal
// results. The fields keep their places.
uint64_t gs_frame_normalise(uint64_t v) {
    uint32_t low = bits(v, 0, 9) | bits(v, 16, 6) << 16 | bits(v, 24, 6) << 24;
    return gs_word64(low, uint32_t(v >> 32));
}

// Keeps four bits of the mode, so 0x3A arrives as 0xA, a form gs_depth_unit accepts but
// gs_psm_is_depth does not.
uint32_t gs_zbuf_normalise(uint64_t v) { return bits(v, 0, 9) | bits(v, 24, 4) << 16 | bits(v, 32, 1) << 24; }

void gs_scissor_normalise(uint64_t v, uint32_t* x, uint32_t* y) {
    *x = bits(v, 0, 11) | bits(v, 16, 11) << 16;
    *y = bits(v, 32, 11) | bits(v, 48, 11) << 16;
}

uint32_t gs_xyoffset_pack(uint64_t v) { return bits(v, 0, 16) | bits(v, 32, 16) << 16; }
