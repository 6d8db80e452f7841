// The executor's GS register file: the write path's dirty marks, TEX2 merges and palette loads,
// the vertex queue by PRIM type, GIF PACKED qwords, transfers and the memoised description.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/exec/rvg_gs_file.h"
#include "exec_log_draw.h"
#include "gs_xy.h"
#include "support/log_capture.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t TEX0_1 = 0x06, TEX0_2 = 0x07, CLAMP_1 = 0x08, TEX2_1 = 0x16, ALPHA_1 = 0x42, TEST_2 = 0x48,
                   ZBUF_1 = 0x4E, ZBUF_2 = 0x4F, TEXA = 0x3B, FOGCOL = 0x3D, PRMODECONT = 0x1A;

// X and Y of a vertex register's low word, in whole pixels.

void write64(uint32_t address, uint64_t value) { rvg_gs_write(address, uint32_t(value), uint32_t(value >> 32)); }

class GsFile : public testing::Test {
protected:
    void SetUp() override {
        rvg_gs_file_reset();
        rvg_exec_draw_set(&draw);
    }
    void TearDown() override { rvg_exec_draw_set(nullptr); }
    void clearFlags() {
        rvg_gs_flags().state_dirty = false;
        rvg_gs_flags().texture_dirty = false;
    }
    ExecLogDraw draw;
};

TEST_F(GsFile, StartValuesAndSlotTables) {
    EXPECT_EQ(rvg_gs_file().general[GS_COLCLAMP], 1u);
    EXPECT_EQ(rvg_gs_file().general[GS_PRMODECONT], 1u);
    EXPECT_EQ(rvg_gs_file().general[GS_TEXA], 0u);
    const RvgRegSlots& s = rvg_reg_slots();
    EXPECT_EQ(s.rvg_ctx_reg_slot[0x4C], GS_FRAME);
    EXPECT_EQ(s.rvg_ctx_reg_slot[0x4D], GS_FRAME);
    EXPECT_EQ(s.rvg_ctx_reg_slot[128 + 0x4C], 0);
    EXPECT_EQ(s.rvg_ctx_reg_slot[128 + 0x4D], 1);
    EXPECT_EQ(s.rvg_ctx_reg_slot[0x37], GS_MIPTBP2);
    EXPECT_EQ(s.rvg_ctx_reg_slot[0x00], 0xFF);
    EXPECT_EQ(s.rvg_general_reg_slot[0x3F], GS_TEXFLUSH);
    EXPECT_EQ(s.rvg_general_reg_slot[0x06], 0xFF);
}

TEST_F(GsFile, Tex2MergesIntoTex0AndLoadsThePalette) {
    GsTex0Wide t0{0x100, 4, GS_PSM_T8, 8, 8, 1, 0, 0x200, 0, 0, 0, 0};
    uint32_t lo, hi;
    gs_tex0_encode(t0, &lo, &hi);
    rvg_gs_write(TEX0_1, lo, hi);
    clearFlags();

    // TEX2 carries PSM and CBP..CLD; its TBP0, TBW, TW, TH and TFX bits are not taken.
    GsTex0Wide t2{0x3FFF, 63, GS_PSM_T4, 3, 3, 0, 2, 0x300, 2, 0, 1, 1};
    gs_tex0_encode(t2, &lo, &hi);
    uint32_t loads = rvg_clut_load_count();
    rvg_gs_write(TEX2_1, lo, hi);
    GsTex0Wide merged{0x100, 4, GS_PSM_T4, 8, 8, 1, 0, 0x300, 2, 0, 1, 1};
    uint32_t mlo, mhi;
    gs_tex0_encode(merged, &mlo, &mhi);
    EXPECT_EQ(rvg_gs_file().context[0][GS_TEX0], gs_word64(mlo, mhi));
    EXPECT_EQ(rvg_clut_load_count(), loads + 1);
    EXPECT_TRUE(rvg_gs_flags().texture_dirty);
    EXPECT_FALSE(rvg_gs_flags().state_dirty);

    // CLD 0: only PSM and the palette fields change, and no palette is loaded.
    clearFlags();
    GsTex0Wide t2b{0, 0, GS_PSM_T8, 0, 0, 0, 0, 0x280, 0, 1, 0, 0};
    gs_tex0_encode(t2b, &lo, &hi);
    rvg_gs_write(TEX2_1, lo, hi);
    GsTex0Wide merged_b{0x100, 4, GS_PSM_T8, 8, 8, 1, 0, 0x280, 0, 1, 0, 0};
    gs_tex0_encode(merged_b, &mlo, &mhi);
    EXPECT_EQ(rvg_gs_file().context[0][GS_TEX0], gs_word64(mlo, mhi));
    EXPECT_EQ(rvg_clut_load_count(), loads + 1);
    EXPECT_TRUE(rvg_gs_flags().texture_dirty);

    // A TEX0 with CLD loads its palette at every write, even of the same value.
    gs_tex0_encode(merged, &mlo, &mhi);
    rvg_gs_write(TEX0_2, mlo, mhi);
    rvg_gs_write(TEX0_2, mlo, mhi);
    EXPECT_EQ(rvg_clut_load_count(), loads + 3);
}

TEST_F(GsFile, AWriteMarksTheDrawStateOrOnlyItsTextureSide) {
    struct Case {
        uint32_t address;
        uint64_t value;
        bool state, texture;
    } cases[] = {
        {ALPHA_1, 0x44, true, false},  {TEST_2, 0x30001, true, false}, {ZBUF_1, 0x100, true, false},
        {CLAMP_1, 0x5, false, true},   {0x14, 0x60, false, true},       {0x34, 0x123, false, true},
        {TEXA, 0x8000, false, true},   {FOGCOL, 0xFF, true, false},     {0x1B, 0x10, true, false},
        {0x00, 0x3, true, false},      {0x01, 0xFF, false, false},      {0x50, 0x1, false, false},
    };
    for (const Case& c : cases) {
        clearFlags();
        write64(c.address, c.value);
        EXPECT_EQ(rvg_gs_flags().state_dirty, c.state) << std::hex << c.address;
        EXPECT_EQ(rvg_gs_flags().texture_dirty, c.texture) << std::hex << c.address;
        // The same value again marks nothing.
        clearFlags();
        write64(c.address, c.value);
        EXPECT_FALSE(rvg_gs_flags().state_dirty) << std::hex << c.address;
        EXPECT_FALSE(rvg_gs_flags().texture_dirty) << std::hex << c.address;
    }
}

TEST_F(GsFile, TheVertexQueueDrawsByThePrimType) {
    struct Case {
        uint32_t type;
        Lines prims;
    } cases[] = {
        {0, {"prim 0: 0", "prim 0: 1", "prim 0: 2", "prim 0: 3", "prim 0: 4"}},
        {1, {"prim 1: 0,1", "prim 1: 2,3"}},
        {2, {"prim 2: 0,1", "prim 2: 1,2", "prim 2: 2,3", "prim 2: 3,4"}},
        {3, {"prim 3: 0,1,2"}},
        {4, {"prim 4: 0,1,2", "prim 4: 1,2,3", "prim 4: 2,3,4"}},
        {5, {"prim 5: 0,1,2", "prim 5: 0,2,3", "prim 5: 0,3,4"}},  // a fan of five kicks: three triangles
        {6, {"prim 6: 0,1", "prim 6: 2,3"}},
        {7, {}},
    };
    for (const Case& c : cases) {
        draw.clear();
        rvg_gs_write(GS_REG_PRIM, c.type, 0);
        for (int i = 0; i < 5; ++i) rvg_gs_write(GS_REG_XYZ2, xy(i, 0), 7);
        EXPECT_EQ(draw.lines(), c.prims) << "type " << c.type;
    }

    // XYZ3 and XYZF3 move the queue without drawing; a PRIM write empties it.
    draw.clear();
    rvg_gs_write(GS_REG_PRIM, 4, 0);
    rvg_gs_write(GS_REG_XYZ3, xy(0, 0), 0);
    rvg_gs_write(GS_REG_XYZF3, xy(1, 0), 0);
    rvg_gs_write(GS_REG_XYZF3, xy(2, 0), 0);
    rvg_gs_write(GS_REG_XYZ2, xy(3, 0), 0);
    rvg_gs_write(GS_REG_PRIM, 4, 0);
    rvg_gs_write(GS_REG_XYZ2, xy(4, 0), 0);
    rvg_gs_write(GS_REG_XYZ2, xy(5, 0), 0);
    EXPECT_EQ(draw.lines(), (Lines{"prim 4: 1,2,3"}));
}

TEST_F(GsFile, VertexRegistersFillTheVertex) {
    struct Seen : ExecLogDraw {
        RvgGsVertex last{};
        void primitive(uint32_t, const RvgGsVertex* v, int) override { last = v[0]; }
    } seen;
    rvg_exec_draw_set(&seen);
    float q = 0.5f, s = 0.25f, t = 0.75f;
    uint32_t qb, sb, tb;
    std::memcpy(&qb, &q, 4);
    std::memcpy(&sb, &s, 4);
    std::memcpy(&tb, &t, 4);
    rvg_gs_write(GS_REG_PRIM, 0, 0);
    rvg_gs_write(GS_REG_RGBAQ, 0x80402010, qb);
    rvg_gs_write(GS_REG_ST, sb, tb);
    rvg_gs_write(GS_REG_UV, 0xFFFF7FFF, 0);
    rvg_gs_write(GS_REG_XYZF2, 0x00200010, 0xAB123456);
    EXPECT_EQ(seen.last.x, 0x10);
    EXPECT_EQ(seen.last.y, 0x20);
    EXPECT_EQ(seen.last.z, 0x123456u);
    EXPECT_EQ(seen.last.fog, 0xAB);
    EXPECT_EQ(seen.last.rgba, 0x80402010u);
    EXPECT_EQ(seen.last.q, 0.5f);
    EXPECT_EQ(seen.last.s, 0.25f);
    EXPECT_EQ(seen.last.t, 0.75f);
    EXPECT_EQ(seen.last.u, 0x3FFF);
    EXPECT_EQ(seen.last.v, 0x3FFF);
    // XYZ2 takes the whole high word as Z and keeps FOG.
    rvg_gs_write(GS_REG_XYZ2, 0, 0xFFFFFFFF);
    EXPECT_EQ(seen.last.z, 0xFFFFFFFFu);
    EXPECT_EQ(seen.last.fog, 0xAB);
}

TEST_F(GsFile, GifPackedQwords) {
    // A+D: the register named by the third word's low byte.
    const uint32_t ad[4] = {0x44, 0x80, 0x142, 0};
    rvg_gif_packed(14, ad);
    EXPECT_EQ(rvg_gs_file().context[0][GS_ALPHA], 0x8000000044ull);
    // Another descriptor writes that register number.
    const uint32_t tex0[4] = {0x1234, 0x5, 0, 0};
    rvg_gif_packed(6, tex0);
    EXPECT_EQ(rvg_gs_file().context[0][GS_TEX0], 0x500001234ull);

    const uint32_t rgba[4] = {0x111, 0x222, 0x333, 0x444};
    rvg_gif_packed(1, rgba);
    EXPECT_EQ(rvg_gs_file().rgba, 0x44332211u);

    // XYZF2 kicks unless bit 111 is set; Z from bits 68..91, FOG from 100..107.
    const uint32_t prim[4] = {3, 0, 0, 0};
    rvg_gif_packed(0, prim);
    const uint32_t v0[4] = {0x10, 0x20, 0x0ABCDEF0, 0x0560};
    const uint32_t no_kick[4] = {0x20, 0x20, 0, 0x8000};
    const uint32_t v2[4] = {0x30, 0x20, 0, 0};
    rvg_gif_packed(4, v0);
    EXPECT_EQ(rvg_gs_file().kicked.z, 0xABCDEFu);
    EXPECT_EQ(rvg_gs_file().kicked.fog, 0x56);
    rvg_gif_packed(4, no_kick);
    rvg_gif_packed(5, v2);
    EXPECT_EQ(draw.lines(), (Lines{"prim 3: 1,2,3"}));
}

TEST_F(GsFile, TransfersStartFromTheTransferRegisters) {
    // DBP 0x2A0, DBW 4, DPSM CT32; DSAX 8, DSAY 16; RRW 32, RRH 2.
    write64(GS_REG_BITBLTBUF, 0x2A0ull << 32 | 4ull << 48 | 0ull << 56);
    write64(GS_REG_TRXPOS, 8ull << 32 | 16ull << 48);
    write64(GS_REG_TRXREG, 32ull | 2ull << 32);
    rvg_gs_transfer().data.assign(5, 1);
    rvg_gs_write(GS_REG_TRXDIR, 0, 0);
    const RvgGsTransfer& t = rvg_gs_transfer();
    EXPECT_TRUE(t.active);
    EXPECT_EQ(t.dbp, 0x2A0u);
    EXPECT_EQ(t.dbw, 4u);
    EXPECT_EQ(t.dsax, 8u);
    EXPECT_EQ(t.dsay, 16u);
    EXPECT_EQ(t.bytes, 32u * 2 * 4);
    EXPECT_TRUE(t.data.empty());

    LogCapture log;
    rvg_gs_write(GS_REG_TRXDIR, 1, 0);
    rvg_gs_write(GS_REG_TRXDIR, 1, 0);
    rvg_gs_write(GS_REG_TRXDIR, 2, 0);
    int lines = 0;
    for (const auto& line : log.lines()) lines += line.find("local -> host") != std::string::npos;
    EXPECT_EQ(lines, 1) << "logged once";
    EXPECT_TRUE(log.contains("rvg: GS local -> local transfer in a GIF block: not native")) << log.text();
}

TEST_F(GsFile, TheDescriptionIsTheModelOfTheDrawingContext) {
    write64(0x4C, 0x100ull << 0 | 10ull << 16 | 0ull << 24);  // FRAME_1 CT32
    write64(0x4D, 0x80ull | 10ull << 16 | 1ull << 24);        // FRAME_2 CT24
    write64(0x43, 0x44);                                       // ALPHA_2: Cs, Cd, As, Cd
    write64(GS_REG_PRIM, 3 | 1 << 6 | 1 << 9);                 // ABE, context 2
    GsDrawState got;
    rvg_gs_description(&got);
    GsDrawRegs regs;
    std::memcpy(regs.context, rvg_gs_file().context[1], sizeof regs.context);
    std::memcpy(regs.general, rvg_gs_file().general, sizeof regs.general);
    GsDrawState want;
    gs_draw_state_decode(&want, regs, 3 | 1 << 6 | 1 << 9);
    EXPECT_EQ(got.frame_psm, 1);
    EXPECT_EQ(got.prim.ctxt, 1);
    EXPECT_EQ(got.blend.source, want.blend.source);
    EXPECT_EQ(got.blend.destination, want.blend.destination);
    EXPECT_EQ(got.colour_mask, want.colour_mask);

    // PRMODECONT's AC bit 0: the attributes come from PRMODE, context 1 here.
    write64(PRMODECONT, 0);
    write64(GS_REG_PRMODE, 0);
    rvg_gs_description(&got);
    EXPECT_EQ(got.prim.ctxt, 0);
    EXPECT_EQ(got.prim.abe, 0);
    EXPECT_EQ(got.frame_psm, 0);
    EXPECT_EQ(rvg_gs_drawing_context(), 0);

    // The memo's hash.
    uint64_t key[14] = {};
    key[0] = 1;
    uint64_t h = 0x9E3779B97F4A7C15ull;
    h = (h ^ 1) * 0xFF51AFD7ED558CCDull;
    for (int i = 1; i < 14; ++i) h = h * 0xFF51AFD7ED558CCDull;
    EXPECT_EQ(rvg_gs_description_key_hash(key), h ^ (h >> 29));
}

TEST_F(GsFile, SnapshotAndAdHashLeaveTextureAddressesOut) {
    write64(ZBUF_1, 0x55);
    write64(TEX0_2, 0x3FFFull | 0x3FFFull << 37 | 1ull << 20);
    RvgRegSnapshot snap;
    rvg_reg_snapshot(&snap);
    EXPECT_EQ(snap.context[0][GS_ZBUF], 0x55u);
    EXPECT_EQ(snap.context[1][GS_TEX0], 1ull << 20);
    EXPECT_EQ(snap.general[GS_COLCLAMP], 1u);
    EXPECT_EQ(snap.valid, 0u);

    // Two TEX0 writes that differ only in TBP0 or CBP hash the same.
    EXPECT_EQ(rvg_ad_hash(TEX0_1, 0x100, 0x20), rvg_ad_hash(TEX0_1, 0x3FF, 0x7FFE0));
    EXPECT_NE(rvg_ad_hash(TEX0_1, 0x100, 0x20), rvg_ad_hash(TEX0_1, 0x100 | 1 << 20, 0x20));
    EXPECT_TRUE(rvg_reg_is_tracked(ALPHA_1));
    EXPECT_FALSE(rvg_reg_is_tracked(GS_REG_XYZ2));
}

// A replayed run puts back the registers its record kept: every drawing register but TEX0 and
// TEX2 of both contexts (those keep what the walked writes left), and the dirty marks the writes
// left out made are added to those already made.
TEST_F(GsFile, RegistersPutBackKeepTheTextureRegistersAndAddTheDirtyMarks) {
    write64(ALPHA_1, 0x44);
    write64(ZBUF_2, 0x100);
    write64(CLAMP_1, 0x5);
    write64(TEXA, 0x8000);
    write64(0x00, 0x6);  // PRIM
    write64(0x1B, 0x10);  // PRMODE
    write64(TEX0_1, 0x1234);
    write64(TEX0_2, 0x5678);
    clearFlags();
    RvgGsRegs kept;
    rvg_gs_regs_take(&kept);
    EXPECT_EQ(kept.state_dirty, 0);
    write64(ALPHA_1, 0x99);  // state and texture side both marked from here on
    write64(CLAMP_1, 0x1);
    const RvgGsRegs dirty = [] {
        RvgGsRegs r;
        rvg_gs_regs_take(&r);
        return r;
    }();
    EXPECT_EQ(dirty.state_dirty, 1);
    EXPECT_EQ(dirty.texture_dirty, 1);

    // Everything changed since, the texture registers too.
    write64(ZBUF_2, 0x200);
    write64(TEXA, 0);
    write64(0x00, 0x3);
    write64(0x1B, 0);
    write64(TEX0_1, 0x4321);
    write64(TEX0_2, 0x8765);
    write64(TEX2_1, 0);
    const uint64_t tex0_1 = rvg_gs_file().context[0][GS_TEX0], tex0_2 = rvg_gs_file().context[1][GS_TEX0];
    const uint64_t tex2_1 = rvg_gs_file().context[0][GS_TEX2];

    clearFlags();
    rvg_gs_regs_put(kept);
    const RvgGsFile& f = rvg_gs_file();
    EXPECT_EQ(f.context[0][GS_ALPHA], 0x44u);
    EXPECT_EQ(f.context[1][GS_ZBUF], 0x100u);
    EXPECT_EQ(f.context[0][GS_CLAMP], 0x5u);
    EXPECT_EQ(f.general[GS_TEXA], 0x8000u);
    EXPECT_EQ(f.prim, 0x6u);
    EXPECT_EQ(f.prmode, 0x10u);
    EXPECT_EQ(f.context[0][GS_TEX0], tex0_1);
    EXPECT_EQ(f.context[1][GS_TEX0], tex0_2);
    EXPECT_EQ(f.context[0][GS_TEX2], tex2_1);
    EXPECT_FALSE(rvg_gs_flags().state_dirty) << "the kept registers were taken with nothing marked";
    EXPECT_FALSE(rvg_gs_flags().texture_dirty);

    rvg_gs_regs_put(dirty);
    EXPECT_EQ(f.context[0][GS_ALPHA], 0x99u);
    EXPECT_TRUE(rvg_gs_flags().state_dirty);
    EXPECT_TRUE(rvg_gs_flags().texture_dirty);
    rvg_gs_flags().state_dirty = true;
    rvg_gs_regs_put(kept);
    EXPECT_TRUE(rvg_gs_flags().state_dirty) << "a mark already made stays";
    EXPECT_TRUE(rvg_gs_flags().texture_dirty);

    // Another PRIM put back empties the vertex queue, as a PRIM write does: two vertices of a
    // triangle held, then a sprite's first vertex draws nothing.
    draw.clear();
    write64(0x00, 0x3);
    rvg_gs_write(GS_REG_XYZ2, xy(0, 0), 0);
    rvg_gs_write(GS_REG_XYZ2, xy(1, 0), 0);
    rvg_gs_regs_put(kept);
    EXPECT_EQ(rvg_gs_file().prim, 0x6u);
    rvg_gs_write(GS_REG_XYZ2, xy(2, 0), 0);
    rvg_gs_write(GS_REG_XYZ2, xy(3, 0), 0);
    EXPECT_EQ(draw.lines(), (Lines{"prim 6: 2,3"}));
}

TEST_F(GsFile, RegsCommandsWriteEachContextTheyName) {
    RvgRegsPayload p{};
    p.context_mask = 1u << GS_ZBUF | 1u << (16 + GS_ZBUF) | 1u << (16 + GS_ALPHA) | 1u << 14 | 1u << 30;
    p.general_mask = 1u << GS_TEXA | 1u << 12;
    p.context[GS_ZBUF] = 0x1234;
    p.context[GS_ALPHA] = 0x48;
    p.general[GS_TEXA] = 0x8080;
    rvg_exec_regs(reinterpret_cast<const uint8_t*>(&p));
    EXPECT_EQ(rvg_gs_file().context[0][GS_ZBUF], 0x1234u);
    EXPECT_EQ(rvg_gs_file().context[1][GS_ZBUF], 0x1234u);
    EXPECT_EQ(rvg_gs_file().context[0][GS_ALPHA], 0u);
    EXPECT_EQ(rvg_gs_file().context[1][GS_ALPHA], 0x48u);
    EXPECT_EQ(rvg_gs_file().general[GS_TEXA], 0x8080u);
}

}  // namespace
