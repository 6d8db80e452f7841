/*
 * Checks the pixel format tables and the packing of GS registers into words and back. Format codes
 * are looked up for name, size and geometry, then used for image byte counts and depth scaling.
 * Register decoders are driven from a table of bit positions, which isolates one field at a time,
 * and encoders are checked by decoding their output again. The last test covers the compact field
 * structs and the normalised words, where fields are masked or moved to new positions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/gs/rvg_gs.h"

namespace {

// bits is the size of the pixel value itself, which can be smaller than the space it occupies in
// memory: CT24 has 24 bits but the page geometry of CT32.
struct PsmCase {
    uint32_t code;
    const char* name;
    uint32_t bits, page_w, page_h, block_w, block_h;
    bool valid, indexed, depth;
};

// Unknown codes such as 0x03 and 0x3F are not errors: they get the name "?", the size and geometry
// of CT32, and valid as false. Callers that care must ask gs_psm_valid.
TEST(GsPsm, EveryFormatHasItsNameSizeAndGeometry) {
    const PsmCase cases[] = {
        {0x00, "CT32", 32, 64, 32, 8, 8, true, false, false},   {0x01, "CT24", 24, 64, 32, 8, 8, true, false, false},
        {0x02, "CT16", 16, 64, 64, 16, 8, true, false, false},  {0x0A, "CT16S", 16, 64, 64, 16, 8, true, false, false},
        {0x13, "T8", 8, 128, 64, 16, 16, true, true, false},    {0x14, "T4", 4, 128, 128, 32, 16, true, true, false},
        {0x1B, "T8H", 8, 64, 32, 8, 8, true, true, false},      {0x24, "T4HL", 4, 64, 32, 8, 8, true, true, false},
        {0x2C, "T4HH", 4, 64, 32, 8, 8, true, true, false},     {0x30, "Z32", 32, 64, 32, 8, 8, true, false, true},
        {0x31, "Z24", 24, 64, 32, 8, 8, true, false, true},     {0x32, "Z16", 16, 64, 64, 16, 8, true, false, true},
        {0x3A, "Z16S", 16, 64, 64, 16, 8, true, false, true},   {0x03, "?", 32, 64, 32, 8, 8, false, false, false},
        {0x3F, "?", 32, 64, 32, 8, 8, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(gs_psm_name(c.code), c.name);
        EXPECT_EQ(gs_psm_bits(c.code), c.bits);
        GsPsmGeometry g = gs_psm_geometry(c.code);
        EXPECT_EQ(g.page_width, c.page_w);
        EXPECT_EQ(g.page_height, c.page_h);
        EXPECT_EQ(g.block_width, c.block_w);
        EXPECT_EQ(g.block_height, c.block_h);
        EXPECT_EQ(gs_psm_valid(c.code), c.valid);
        EXPECT_EQ(gs_psm_indexed(c.code), c.indexed);
        EXPECT_EQ(gs_psm_is_depth(c.code), c.depth);
        // A page is 8 KB and a block 256 bytes in every valid format that fills its pixels
        // (the H formats live in part of each 32-bit pixel, on the CT32 geometry).
        bool high_bits = c.code == 0x1B || c.code == 0x24 || c.code == 0x2C;
        if (c.valid && !high_bits) {
            // A 24-bit pixel still takes a 32-bit word in a page, so CT24 gives 64 x 32 x 32 / 8 =
            // 8192 bytes. T4 reaches the same total with 128 x 128 x 4 / 8.
            uint32_t stored = c.bits == 24 ? 32 : c.bits;
            EXPECT_EQ(g.page_width * g.page_height * stored / 8, 8192u);
            EXPECT_EQ(g.block_width * g.block_height * stored / 8, 256u);
        }
    }
}

// Image data is packed tightly, unlike pages: three CT24 pixels take 9 bytes. Rounding up happens
// once for the whole image, not per row, so a 3 x 3 T4 image is 36 bits and 5 bytes, where
// rounding each row would give 6.
TEST(GsPsm, ImageBytesAndDepthUnits) {
    EXPECT_EQ(gs_image_bytes(GS_PSM_T4, 1, 1), 1u);
    EXPECT_EQ(gs_image_bytes(GS_PSM_CT24, 3, 1), 9u);
    EXPECT_EQ(gs_image_bytes(GS_PSM_T4, 3, 3), 5u);
    EXPECT_EQ(gs_image_bytes(GS_PSM_CT32, 1024, 1024), 4u << 20);
    // 64-bit arithmetic: no overflow on the way, only the 32-bit result wraps.
    EXPECT_EQ(gs_image_bytes(GS_PSM_CT32, 32768, 65536), 0u);
    // 40000 x 40000 x 16 is 25.6 billion bits, too many for 32-bit arithmetic, though the byte
    // count still fits in an unsigned 32-bit result.
    EXPECT_EQ(gs_image_bytes(GS_PSM_CT16, 40000, 40000), 3200000000u);

    // Values too large for the format are clamped, not cut to their low bits: 0x12345 becomes
    // 0xFFFF, where masking would give 0x2345. The divisor is 65536, so the largest Z16 depth
    // stays just under 1.
    EXPECT_FLOAT_EQ(gs_depth_unit(0x12345, GS_PSM_Z16), float(0xFFFF / 65536.0));
    EXPECT_FLOAT_EQ(gs_depth_unit(0x12345, GS_PSM_Z16S), float(0xFFFF / 65536.0));
    EXPECT_FLOAT_EQ(gs_depth_unit(0x8000, GS_PSM_Z16), 0.5f);
    EXPECT_FLOAT_EQ(gs_depth_unit(0x80000000u, GS_PSM_Z32), 0.5f);
    EXPECT_FLOAT_EQ(gs_depth_unit(0x800000, GS_PSM_Z24), 0.5f);
    EXPECT_FLOAT_EQ(gs_depth_unit(0xFFFFFFFFu, GS_PSM_Z24), float(0xFFFFFF / 16777216.0));
    // As a float, 0xFFFFFFFF / 2^32 may round to exactly 1.0, so the bound is set one float step
    // above 1 instead of at 1.
    EXPECT_LT(gs_depth_unit(0xFFFFFFFFu, GS_PSM_Z32), 1.0f + 1e-7f);
}

// A register's fields as (first bit, width), in the order of its wide form.
struct Layout {
    const char* name;
    std::vector<std::pair<int, int>> fields;
    // Writes one 32-bit word per listed field, so decoders for different structs can sit in the
    // same table.
    void (*decode)(uint32_t, uint32_t, uint32_t*);
};

// Adapts a typed decoder to the common signature by copying the struct out as raw words. This
// relies on T consisting of 32-bit members without padding, in the order of the layout, and on out
// having room for sizeof(T) bytes.
template <class T, void (*F)(uint32_t, uint32_t, T*)>
void decode_words(uint32_t low, uint32_t high, uint32_t* out) {
    T wide;
    F(low, high, &wide);
    std::memcpy(out, &wide, sizeof(T));
}

// The order is that of the struct members, not of the bits: MIPTBP lists its three 14-bit fields
// before the 6-bit ones. Some fields straddle the two words, such as the TEX0 field at bits 30 to
// 33, so decoders must join both halves.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all = {
        {"TEX0",
         {{0, 14}, {14, 6}, {20, 6}, {26, 4}, {30, 4}, {34, 1}, {35, 2}, {37, 14}, {51, 4}, {55, 1}, {56, 5}, {61, 3}},
         decode_words<GsTex0Wide, gs_tex0_decode>},
        {"TEX1", {{0, 1}, {2, 3}, {5, 1}, {6, 3}, {9, 1}, {19, 2}, {32, 12}}, decode_words<GsTex1Wide, gs_tex1_decode>},
        {"CLAMP", {{0, 2}, {2, 2}, {4, 10}, {14, 10}, {24, 10}, {34, 10}}, decode_words<GsClampWide, gs_clamp_decode>},
        {"MIPTBP", {{0, 14}, {20, 14}, {40, 14}, {14, 6}, {34, 6}, {54, 6}}, decode_words<GsMiptbpWide, gs_miptbp_decode>},
        {"TEXA", {{0, 8}, {15, 1}, {32, 8}}, decode_words<GsTexaWide, gs_texa_decode>},
    };
    return all;
}

// Fills one field with ones and everything else with zeros, then expects only that field to be
// non-zero. This catches wrong shifts, wrong widths and overlaps together.
TEST(GsRegisters, EachWideFieldDecodesFromItsOwnBitsOnly) {
    for (const auto& layout : layouts()) {
        for (size_t f = 0; f < layout.fields.size(); ++f) {
            SCOPED_TRACE(std::string(layout.name) + " field " + std::to_string(f));
            auto [first, width] = layout.fields[f];
            // For the TEX0 field at bit 30 with width 4 this is 0x3C0000000, split below into low
            // 0xC0000000 and high 0x3.
            uint64_t ones = ((uint64_t(1) << width) - 1) << first;
            // Twelve words fit the largest layout, TEX0. A register with more fields would need a
            // larger buffer here and for none.
            uint32_t out[12] = {};
            layout.decode(uint32_t(ones), uint32_t(ones >> 32), out);
            for (size_t g = 0; g < layout.fields.size(); ++g) {
                uint32_t want = g == f ? uint32_t((uint64_t(1) << width) - 1) : 0;
                // K is signed: all ones reads as -1.
                if (g == f && std::string(layout.name) == "TEX1" && f == 6) want = 0xFFFFFFFFu;
                EXPECT_EQ(out[g], want) << "field " << g;
            }
            // Bits that belong to no field decode to nothing.
            uint32_t none[12] = {};
            uint64_t others = ~uint64_t(0);
            for (auto [b, w] : layout.fields) others &= ~(((uint64_t(1) << w) - 1) << b);
            layout.decode(uint32_t(others), uint32_t(others >> 32), none);
            for (size_t g = 0; g < layout.fields.size(); ++g) EXPECT_EQ(none[g], 0u);
        }
    }
}

// Values fit their field widths in the round trips, because the encoder drops excess bits and the
// comparison would then fail. That is why the ninth TEX0 member is given as psm & 0xF.
TEST(GsRegisters, EncodersMaskFieldsAndRoundTrip) {
    for (uint32_t psm : {0x00u, 0x01u, 0x02u, 0x0Au, 0x13u, 0x14u, 0x1Bu, 0x24u, 0x2Cu, 0x30u, 0x31u, 0x32u, 0x3Au}) {
        GsTex0Wide t{0x3ABC, 10, psm, 9, 8, 1, 2, 0x2345, psm & 0xF, 1, 17, 5};
        uint32_t low, high;
        gs_tex0_encode(t, &low, &high);
        GsTex0Wide back;
        gs_tex0_decode(low, high, &back);
        EXPECT_EQ(std::memcmp(&t, &back, sizeof(t)), 0) << "PSM " << psm;
        GsTex0Fields c = gs_tex0_fields(gs_word64(low, high));
        EXPECT_EQ(c.tbp0, 0x3ABC);
        EXPECT_EQ(c.psm, psm);
        EXPECT_EQ(c.cbp, 0x2345);
        EXPECT_EQ(c.cld, 5);
    }
    // Oversized values must not leak into their neighbours: the first two fields keep 14 and 6
    // bits, which makes the 20 ones of 0xFFFFF.
    GsTex0Wide wide{0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t low, high;
    gs_tex0_encode(wide, &low, &high);
    EXPECT_EQ(low, 0xFFFFFu);
    EXPECT_EQ(high, 0u);

    // K is a signed 12-bit number: -5 is stored as 0x1000 - 5 = 0xFFB, and both the wide and the
    // compact decoder must extend the sign again.
    GsTex1Wide t1{1, 6, 1, 5, 1, 3, -5};
    gs_tex1_encode(t1, &low, &high);
    GsTex1Wide t1back;
    gs_tex1_decode(low, high, &t1back);
    EXPECT_EQ(t1back.k, -5);
    EXPECT_EQ(high, 0xFFBu);
    EXPECT_EQ(gs_tex1_fields(gs_word64(low, high)).k, -5);

    // 1023 is the largest ten-bit value, and it must pass without touching the 512 stored right
    // above it.
    GsClampWide cl{2, 3, 1023, 512, 7, 1000};
    gs_clamp_encode(cl, &low, &high);
    GsClampWide clback;
    gs_clamp_decode(low, high, &clback);
    EXPECT_EQ(std::memcmp(&cl, &clback, sizeof(cl)), 0);
    GsClampFields cf = gs_clamp_fields(gs_word64(low, high));
    EXPECT_EQ(cf.maxv, 1000);
    EXPECT_EQ(cf.wmt, 3);
}

// Normalising may keep or move fields. FRAME keeps its positions and only loses stray bits, while
// ZBUF is packed into one word, with PSM moving from bit 24 to 16 and ZMSK from bit 32 to 24.
TEST(GsRegisters, CompactFormsAndNormalisedWords) {
    GsPrimFields p = gs_prim_fields(0x7FF);
    EXPECT_EQ(p.type, 7);
    for (uint8_t flag : {p.iip, p.tme, p.fge, p.abe, p.aa1, p.fst, p.ctxt}) EXPECT_EQ(flag, 1);
    // A lone bit 6 shows that each flag reads its own bit, which the all-ones word before it
    // cannot.
    EXPECT_EQ(gs_prim_fields(1u << 6).abe, 1);
    EXPECT_EQ(gs_prim_fields(1u << 6).tme, 0);

    // TEST: ATE, ATST 5, AREF 0x80, AFAIL 2, DATE, DATM, ZTE, ZTST 3.
    uint64_t test = 1 | 5 << 1 | 0x80 << 4 | 2 << 12 | 1 << 14 | 1 << 15 | 1 << 16 | 3 << 17;
    GsTestFields t = gs_test_fields(test);
    EXPECT_EQ(t.ate, 1);
    EXPECT_EQ(t.atst, 5);
    EXPECT_EQ(t.aref, 0x80);
    EXPECT_EQ(t.afail, 2);
    EXPECT_EQ(t.date, 1);
    EXPECT_EQ(t.datm, 1);
    EXPECT_EQ(t.zte, 1);
    EXPECT_EQ(t.ztst, 3);

    // Four different selectors, 0 to 3, make any mix-up of positions visible.
    GsAlphaFields a = gs_alpha_fields(0 | 1 << 2 | 2 << 4 | 3 << 6 | uint64_t(0x9A) << 32);
    EXPECT_EQ(a.a, 0);
    EXPECT_EQ(a.b, 1);
    EXPECT_EQ(a.c, 2);
    EXPECT_EQ(a.d, 3);
    EXPECT_EQ(a.fix, 0x9A);

    GsTexaFields ta = gs_texa_fields(0x12 | 1 << 15 | uint64_t(0x34) << 32);
    EXPECT_EQ(ta.ta0, 0x12);
    EXPECT_EQ(ta.aem, 1);
    EXPECT_EQ(ta.ta1, 0x34);

    // Red is the lowest byte, and the 0xFF in the top byte belongs to no colour and must be
    // ignored.
    GsFogcolFields f = gs_fogcol_fields(0xFF332211);
    EXPECT_EQ(f.r, 0x11);
    EXPECT_EQ(f.g, 0x22);
    EXPECT_EQ(f.b, 0x33);

    for (uint32_t psm : {0x00u, 0x01u, 0x02u, 0x0Au, 0x30u, 0x31u, 0x32u, 0x3Au}) {
        // FRAME: FBP 0x1AB, FBW 10, PSM, FBMSK 0xFF000000; stray bits between the fields drop.
        uint64_t frame = 0x1AB | 0xFE00 | 10 << 16 | uint64_t(psm) << 24 | uint64_t(0xC0) << 24 | uint64_t(0xFF000000) << 32;
        // The stray bits are 0xFE00, filling bits 9 to 15 above FBP, and 0xC0 << 24, which sets
        // bits 30 and 31 above the six-bit PSM.
        EXPECT_EQ(gs_frame_normalise(frame), (uint64_t(0xFF000000) << 32) | (0x1AB | 10 << 16 | psm << 24)) << psm;
    }
    // ZBUF: ZBP 0x100, PSM 2, ZMSK.
    EXPECT_EQ(gs_zbuf_normalise(0x100 | 2 << 24 | uint64_t(1) << 32), 0x100u | 2u << 16 | 1u << 24);
    uint32_t x, y;
    gs_scissor_normalise(uint64_t(447) << 48 | uint64_t(0) << 32 | 639u << 16 | 0, &x, &y);
    EXPECT_EQ(x, 639u << 16);
    EXPECT_EQ(y, 447u << 16);
    // Both 16-bit offsets share one word, X low and Y high, giving 0x78006C00.
    EXPECT_EQ(gs_xyoffset_pack(uint64_t(0x7800) << 32 | 0x6C00), 0x6C00u | 0x7800u << 16);
}

}  // namespace
