// What the texture side reads without decoding, on the host (which has no device, so no view):
// where a block lies in a render target by the target's page and block layout, what a texture of
// a target samples (offset, size, how it reads the target) and which are refused; the afterimage
// planes a split registers; the readbacks' zeros, callbacks and log lines; the high-resolution
// readback table as the surfaces see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/textures/rvg_planes.h"
#include "engine/rvg/textures/rvg_readback.h"
#include "engine/rvg/textures/rvg_texture_direct.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "textures_fixture.h"

namespace {

// Packs a TEX0 for a 64 x 64 texture (the sixes are log2 sizes) with no palette set up, then joins
// the encoder's two words into the 64-bit value the lookup takes, the low word in bits 0..31.
uint64_t tex0_at(uint32_t tbp, uint32_t tbw, uint32_t psm) {
    GsTex0Wide t{tbp, tbw, psm, 6, 6, 1, 0, 0, GS_PSM_CT32, 0, 0, 0};
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

// Adds the readbacks and the planes to the texture fixture. Both keep state outside the test
// object, so each test clears them on the way in and on the way out.
class DirectTest : public TexturesTest {
protected:
    // The base fixture comes first, then the resets, and the wiring last, so that the two modules
    // are connected in a cleared state.
    void SetUp() override {
        TexturesTest::SetUp();
        rvg_readbacks_reset();
        rvg_planes_reset();
        rvg_readbacks_wire();
        rvg_planes_wire();
    }
    void TearDown() override {
        rvg_readbacks_reset();
        rvg_planes_reset();
        // The log switches are environment variables of the process: one left set would turn the
        // logging on for the tests run after this one.
        set_env("KZ8PC_AFTERIMAGE_LOG", nullptr);
        set_env("KZ8PC_READBACK_LOG", nullptr);
        TexturesTest::TearDown();
    }
    // A target drawn once: its blocks claimed for it.
    void draw_into(int* target, uint32_t* id, const RvgTargetBlocks& blocks) {
        // The id is passed by address because the call fills it in. A caller starts it at 0 and
        // hands the same variable back when the target is drawn again.
        rvg_vram_mark_target(target, id, blocks, true, true);
    }
};

// PSMCT32 blocks in a page (8 x 8 pixels each): 0 1 4 5 16 17 20 21 / 2 3 6 7 ... / 8 9 12 13 ...;
// PSMZ32 pages put block 0 at (32, 16); PSMCT16 blocks are 16 x 8 pixels, 1 under 0 and 2 beside it.
TEST_F(DirectTest, ABlockIsFoundAtItsPlaceInTheTargetsPagesAndBlocks) {
    // The target fields are block, Z buffer or not, format, FBW, width and height. A page is 32
    // blocks and 64 x 32 pixels in the 32-bit layouts, so at FBW 10 block 0x120 is one page on, at
    // (64, 0), and 0x100 + 320 starts the second row at (0, 32). FBW 0 with a width of 128 counts
    // as 2 pages. From 0x3FE0 the second page begins at 0x4000, which wraps to block 0.
    struct Case {
        const char* name;
        RvgTargetBlocks target;
        uint32_t block;
        bool found;
        int32_t x, y;
    } cases[] = {
        {"the target's own block", {0x100, false, 0, 10, 640, 448}, 0x100, true, 0, 0},
        {"block 1 of the first page", {0x100, false, 0, 10, 640, 448}, 0x101, true, 8, 0},
        {"block 2 lies under block 0", {0x100, false, 0, 10, 640, 448}, 0x102, true, 0, 8},
        {"block 4", {0x100, false, 0, 10, 640, 448}, 0x104, true, 16, 0},
        {"the second page", {0x100, false, 0, 10, 640, 448}, 0x120, true, 64, 0},
        {"the first page of the second row", {0x100, false, 0, 10, 640, 448}, 0x100 + 32 * 10, true, 0, 32},
        {"FBW 0 takes the width", {0x100, false, 0, 0, 128, 64}, 0x100 + 32 * 2, true, 0, 32},
        {"below the frame", {0x100, false, 0, 10, 640, 32}, 0x100 + 32 * 10, false, -1, -1},
        {"a 16-bit target's block 2", {0x200, false, GS_PSM_CT16, 1, 64, 64}, 0x202, true, 16, 0},
        {"a 16-bit target's block 1", {0x200, false, GS_PSM_CT16, 1, 64, 64}, 0x201, true, 0, 8},
        {"a Z buffer's block 1 in the Z layout", {0x300, true, 0, 1, 64, 32}, 0x301, true, 40, 16},
        {"wrapped past the end of memory", {0x3FE0, false, 0, 2, 128, 32}, 0x0000, true, 64, 0},
    };
    for (const Case& c : cases) {
        // No case expects 99, so a call that left the outputs alone would show. A block that is
        // not found must still write -1 to both.
        int32_t x = 99, y = 99;
        EXPECT_EQ(rvg_target_block_position(c.target, c.block, &x, &y), c.found) << c.name;
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
        // Asked again (from the positions kept), the same answer.
        EXPECT_EQ(rvg_target_block_position(c.target, c.block, &x, &y), c.found) << c.name;
        EXPECT_EQ(x, c.x) << c.name;
    }
}

// The offset is the block's position in the target with its sign turned: block 0x120 lies at (64,
// 0) and gives x -64. A 16-bit texture's block is placed by the target's own 32-bit layout, so
// 0x102 is at (0, 8), not at the (16, 0) it would have in a 16-bit page.
TEST_F(DirectTest, ATextureInsideATargetSamplesItAtItsOffset) {
    int colour = 0, depth = 0, other = 0;
    uint32_t colour_id = 0, depth_id = 0;
    draw_into(&colour, &colour_id, {0x100, false, 0, 10, 640, 448});
    draw_into(&depth, &depth_id, {0x2000, true, 0, 10, 640, 448});
    // The mode tells how the target's pixels are read: 0 as they are, 1 for a 24-bit texture, 2
    // for a 16-bit one. The cases with the colour target as the draw target show that a draw may
    // sample the target it draws into.
    struct Case {
        const char* name;
        uint64_t tex0;
        void* draw_target;
        int mode;
        float x, y;
        void* target;
        bool depth;
    } cases[] = {
        {"PSMCT32 at the target's block", tex0_at(0x100, 10, GS_PSM_CT32), &other, 0, 0, 0, &colour, false},
        {"PSMCT24 inside it", tex0_at(0x120, 10, GS_PSM_CT24), &other, 1, -64, 0, &colour, false},
        {"PSMCT16 reads it as 16-bit", tex0_at(0x102, 10, GS_PSM_CT16), &colour, 2, 0, -8, &colour, false},
        {"PSMCT16S too", tex0_at(0x100, 10, GS_PSM_CT16S), &colour, 2, 0, 0, &colour, false},
        {"PSMZ32 of the Z buffer", tex0_at(0x2000, 10, GS_PSM_Z32), &colour, 0, 0, 0, &depth, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        TextureLookupResult r;
        ASSERT_TRUE(rvg_texture_find(c.tex0, 0, 0, 0, 15, c.draw_target, &r)) << c.name << "\n" << log.text();
        EXPECT_EQ(r.mode, c.mode) << c.name;
        EXPECT_EQ(r.x, c.x) << c.name;
        EXPECT_EQ(r.y, c.y) << c.name;
        // The size given back is the target's, 640 x 448, and not the 64 x 64 of TEX0.
        EXPECT_EQ(r.width, 640.0f) << c.name;
        EXPECT_EQ(r.height, 448.0f) << c.name;
        EXPECT_EQ(r.target, c.target) << c.name;
        EXPECT_EQ(r.depth != 0, c.depth) << c.name;
        EXPECT_TRUE(log.lines().empty()) << c.name << "\n" << log.text();
    }
    EXPECT_TRUE(rvg_textures().table.empty());  // nothing decoded, nothing entered
}

// A recorded run's note of a colour target read as a texture by a draw into another target holds
// while the same target owns the block at the same offset, however often it is drawn, and fails at
// the first change a replay must not draw through.
TEST_F(DirectTest, ATargetsBindingNoteHoldsWhileTheSameTargetOwnsItsBlock) {
    const uint64_t tex0 = tex0_at(0x120, 10, GS_PSM_CT32);  // 64 pixels inside the target at 0x100
    // Each change runs between taking the note and checking it. The lambdas capture nothing, as
    // they must to convert to plain function pointers, so they get the target and its id as
    // arguments.
    struct Case {
        const char* name;
        void (*change)(int* colour, uint32_t* id);
        uint64_t tex0;
        uint64_t clamp;
        bool holds;
    } cases[] = {
        {"nothing changed", [](int*, uint32_t*) {}, tex0, 0, true},
        {"the target drawn again", [](int* colour, uint32_t* id) {
             rvg_vram_mark_target(colour, id, {0x100, false, 0, 10, 640, 448}, true, true);
         }, tex0, 0, true},
        {"another target made at its block", [](int*, uint32_t*) {
             // Static, so that the address registered as a target stays valid after the lambda has
             // returned.
             static int other = 0;
             uint32_t other_id = 0;
             rvg_vram_mark_target(&other, &other_id, {0x100, false, 0, 10, 640, 448}, true, true);
         }, tex0, 0, false},
        {"the target moved, the block now its first", [](int* colour, uint32_t* id) {
             // The same target still owns block 0x120, but the block's offset in it goes from 64
             // pixels to 0. A note that compared the owner alone would wrongly hold here.
             rvg_vram_mark_target(colour, id, {0x120, false, 0, 10, 640, 448}, true, true);
         }, tex0, 0, false},
        {"another TEX0 format", [](int*, uint32_t*) {}, tex0_at(0x120, 10, GS_PSM_CT24), 0, false},
        {"another CLAMP", [](int*, uint32_t*) {}, tex0, 1, false},
        {"an eviction since", [](int*, uint32_t*) { rvg_counter_advance(&rvg_textures().epoch); }, tex0, 0, false},
    };
    // Stands for the target being drawn into. Its address is what counts: it differs from the
    // texture's target, without which no note is taken.
    int frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh target and id claim the blocks again for each case, and the note is taken after
        // that. What an earlier case did to the owners or the epoch therefore lies before the note
        // and cannot fail it.
        int colour = 0;
        uint32_t id = 0;
        draw_into(&colour, &id, {0x100, false, 0, 10, 640, 448});
        TextureLookupResult r;
        // Noting is switched on around this one lookup. Despite the name of the switch, it covers
        // a target's binding as well as palettes.
        rvg_clut_note_enable(true);
        ASSERT_TRUE(rvg_texture_find(tex0, 0, 0, 0, 15, &frame, &r));
        rvg_clut_note_enable(false);
        RvgBindingNote note;
        rvg_binding_note_get(&note);
        // Kind 2 is the note of a colour target; kind 0, checked at the end of the test, means
        // that there is no note.
        ASSERT_EQ(note.kind, 2);
        EXPECT_EQ(note.target, static_cast<void*>(&colour));
        c.change(&colour, &id);
        // The note is compared with the TEX0 and CLAMP of the draw about to be replayed, so a
        // different format or clamp fails it even though the target has not changed.
        EXPECT_EQ(rvg_run_texture_check(note, c.tex0, c.clamp, 0), c.holds);
    }
    // The draw's own target, or a lookup with noting off, notes nothing.
    int colour = 0;
    uint32_t id = 0;
    draw_into(&colour, &id, {0x100, false, 0, 10, 640, 448});
    TextureLookupResult r;
    rvg_clut_note_enable(true);
    // The lookup itself succeeds with the target as its own draw target; just the note is
    // withheld.
    ASSERT_TRUE(rvg_texture_find(tex0, 0, 0, 0, 15, &colour, &r));
    rvg_clut_note_enable(false);
    RvgBindingNote note;
    rvg_binding_note_get(&note);
    EXPECT_EQ(note.kind, 0);
    // Here the draw target is a different one, which would be noted if noting were on.
    ASSERT_TRUE(rvg_texture_find(tex0, 0, 0, 0, 15, &frame, &r));
    rvg_binding_note_get(&note);
    EXPECT_EQ(note.kind, 0);
}

TEST_F(DirectTest, TexturesOfATargetThatCannotBeReadNativelyAreRefusedOnce) {
    int colour = 0, depth = 0;
    uint32_t colour_id = 0, depth_id = 0;
    draw_into(&colour, &colour_id, {0x100, false, 0, 1, 64, 32});
    draw_into(&depth, &depth_id, {0x2000, true, 0, 1, 64, 32});
    // The order of the cases matters. The once-only state of the log lasts from one case to the
    // next, so the Z24 case is silent because the PSMCT32 case before it has written the line of
    // their kind. A null line means that nothing at all may be logged.
    struct Case {
        const char* name;
        uint64_t tex0;
        bool found;
        const char* line;
    } cases[] = {
        {"a Z buffer read as PSMCT32", tex0_at(0x2000, 1, GS_PSM_CT32), false,
         "rvg: a CT32 texture of a depth buffer (block 0x2000): not native"},
        // The line of the same kind was written already: refused without a line.
        {"a colour target read as Z24", tex0_at(0x100, 1, GS_PSM_Z24), false, nullptr},
        {"an indexed texture", tex0_at(0x101, 1, GS_PSM_T8), false,
         "rvg: an indexed (T8) texture of a render target (block 0x101): not native"},
        {"another TBW is read on", tex0_at(0x100, 2, GS_PSM_CT32), true,
         "rvg: render target at 0x100 sampled with TBW 2 (FBW 1)"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Looked up twice with one log capture: the answer must be the same both times, while the
        // line appears once.
        for (int i = 0; i < 2; ++i) {
            TextureLookupResult r;
            EXPECT_EQ(rvg_texture_find(c.tex0, 0, 0, 0, 15, nullptr, &r), c.found) << c.name;
        }
        EXPECT_EQ(log.lines().size(), c.line ? 1u : 0u) << c.name << "\n" << log.text();
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << c.name << "\n" << log.text();
        }
    }
}

TEST_F(DirectTest, ABlockOfATargetOutsideItsFrameIsRefused) {
    int colour = 0;
    uint32_t id = 0;
    draw_into(&colour, &id, {0x100, false, 0, 2, 128, 64});
    // Four pages of 64 x 32 in two rows: blocks 0x100..0x17F. Block 0x180 handed to the target
    // (as a larger frame there would have) lies outside its frame.
    rvg_vram().ownerIds[RVG_HALF_RGB][0x180] = id;
    LogCapture log;
    TextureLookupResult r;
    EXPECT_FALSE(rvg_texture_find(tex0_at(0x180, 2, GS_PSM_CT32), 0, 0, 0, 15, nullptr, &r));
    EXPECT_TRUE(log.contains("rvg: texture at block 0x180 inside a render target at 0x100: offset not found"))
        << log.text();
    // The same target still serves blocks inside its frame after the refusal: 0x160 is 96 blocks
    // on, so page 3, the second page of the second row, at (64, 32).
    EXPECT_TRUE(rvg_texture_find(tex0_at(0x160, 2, GS_PSM_CT32), 0, 0, 0, 15, nullptr, &r));
    EXPECT_EQ(r.x, -64.0f);
    EXPECT_EQ(r.y, -32.0f);
}

// Unlike a texture lookup, this gives the block's position in the target with a positive sign, and
// it answers with null for a Z buffer as well as for a block without an owner.
TEST_F(DirectTest, TheTargetAtABlockIsAColourTargetHoldingItsRgb) {
    int colour = 0, depth = 0;
    uint32_t colour_id = 0, depth_id = 0;
    draw_into(&colour, &colour_id, {0x100, false, 0, 10, 640, 448});
    draw_into(&depth, &depth_id, {0x2000, true, 0, 10, 640, 448});
    int32_t x = 0, y = 0;
    EXPECT_EQ(rvg_target_at_block(0x120, &x, &y), &colour);
    EXPECT_EQ(x, 64);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(rvg_target_at_block(0x2000, &x, &y), nullptr);  // a Z buffer
    EXPECT_EQ(rvg_target_at_block(0x3000, &x, &y), nullptr);  // nothing
    // A 24-bit target leaves the top half to others: a top-byte upload keeps the target there.
    int rgb_only = 0;
    uint32_t rgb_id = 0;
    rvg_vram_mark_target(&rgb_only, &rgb_id, {0x800, false, GS_PSM_CT24, 1, 64, 32}, true, true);
    // One byte for each pixel of a 64 x 32 page. A T8H upload writes the top byte of each 32-bit
    // pixel and leaves the RGB bytes to their owner.
    std::vector<uint8_t> indexes(64 * 32, 3);
    rvg_vram_image_upload(0x800, 1, GS_PSM_T8H, 0, 0, 64, 32, indexes.data(), uint32_t(indexes.size()));
    EXPECT_EQ(rvg_target_at_block(0x800, &x, &y), &rgb_only);
}

// The first part checks the size of a capture: size times scale, rounded, then held between 1 and
// the target's native size. So 640 x 1.5 gives 960, 3 x 0.1 rounds to 0 and is raised to 1, and
// 1280 is cut to 1000. The second part registers a split and looks at who owns its blocks.
TEST_F(DirectTest, ASplitRegistersThreePlanesOwningTheTopBytesOfTheirBlocks) {
    struct Size {
        int32_t width, height;
        float scale;
        int32_t native_width, native_height, expect_width, expect_height;
    } sizes[] = {
        {640, 448, 2.0f, 1280, 896, 1280, 896},
        {640, 448, 2.0f, 1000, 800, 1000, 800},  // capped at the target's native size
        {640, 448, 1.5f, 2000, 2000, 960, 672},
        {3, 3, 0.1f, 100, 100, 1, 1},  // at least one pixel
        {5, 5, 0.5f, 100, 100, 3, 3},  // 2.5 rounds to 3
    };
    for (const Size& s : sizes) {
        int32_t w = 0, h = 0;
        rvg_plane_capture_size(s.width, s.height, s.scale, s.scale, s.native_width, s.native_height, &w, &h);
        EXPECT_EQ(w, s.expect_width) << s.width << " x " << s.scale;
        EXPECT_EQ(h, s.expect_height) << s.height << " x " << s.scale;
    }

    // The second block carries a bit above the 14-bit block number. Registration has to mask it
    // off, and the plane is then found at 0x1200.
    const uint32_t blocks[3] = {0x1000, 0x1200 | 0x4000, 0x1400};
    RvgPlaneCapture capture;
    capture.width = 1280;
    capture.height = 896;
    rvg_planes_register(blocks, 640, 448, capture);
    const RvgVram& v = rvg_vram();
    uint32_t ids[3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t b = blocks[i] & 0x3FFF;
        ids[i] = owner_at(RVG_HALF_TOP, b);
        const VramOwner* o = rvg_vram_owner_find(ids[i]);
        ASSERT_NE(o, nullptr) << i;
        EXPECT_EQ(o->kind, RVG_OWNER_PLANE);
        EXPECT_EQ(o->planeBlock, b);
        // 640 pixels at 64 to a page make the buffer width of 10.
        EXPECT_EQ(o->planeFbw, 10);
        EXPECT_EQ(o->planeChannel, i);
        EXPECT_EQ(o->nativeWidth, 1280);
        EXPECT_EQ(owner_at(RVG_HALF_RGB, b), 0u) << "the RGB half is not the plane's";
        EXPECT_EQ(v.planes.at(b), ids[i]);
    }
    // Taken before the second split. The planes keep their ids, so the stamp and the write serial
    // are what tells a reader that the contents are new.
    const uint64_t stamp = stamp_at(RVG_HALF_TOP, 0x1000);
    const uint64_t serial = rvg_vram_owner_find(ids[0])->writeSerial;
    rvg_planes_register(blocks, 640, 448, capture);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(owner_at(RVG_HALF_TOP, blocks[i] & 0x3FFF), ids[i]) << "reused";
    EXPECT_NE(stamp_at(RVG_HALF_TOP, 0x1000), stamp) << "a split gives its blocks fresh stamps";
    EXPECT_NE(rvg_vram_owner_find(ids[0])->writeSerial, serial);

    // A top-byte texture read from a plane at another width is not native.
    LogCapture log;
    TextureLookupResult r;
    const GsTex0Wide wide{0x1000, 4, GS_PSM_T8H, 6, 6, 1, 0, 0, GS_PSM_CT32, 0, 0, 0};
    EXPECT_FALSE(rvg_texture_from_plane(wide, GsTexaWide{}, rvg_vram_owner_find(ids[0]), &r));
    EXPECT_TRUE(log.contains("rvg: a T8H texture at block 0x1000 (TBW 4) inside a plane at 0x1000 (FBW 10): not native"))
        << log.text();
}

// The constants are the channel, then the shift and the mask that turn the plane's byte into a
// palette index. For a byte of 0xA5, T8H gives 0xA5, T4HL gives 5 and T4HH gives 10.
TEST_F(DirectTest, APlaneIsDrawnThroughItsPaletteByTheFormatsIndexBits) {
    VramOwner plane;
    plane.planeChannel = 2;
    struct Case {
        uint32_t psm;
        int32_t shift, mask;
    } cases[] = {{GS_PSM_T8H, 0, 255}, {GS_PSM_T4HL, 0, 15}, {GS_PSM_T4HH, 4, 15}};
    for (const Case& c : cases) {
        int32_t k[4];
        rvg_plane_constants(plane, c.psm, k);
        EXPECT_EQ(k[0], 2);
        EXPECT_EQ(k[1], c.shift) << c.psm;
        EXPECT_EQ(k[2], c.mask) << c.psm;
    }
    uint32_t palette[16];
    for (uint32_t i = 0; i < 16; ++i) palette[i] = i * 0x01020304u;
    const uint64_t key = rvg_plane_key(palette, 16, GS_PSM_T4HL, 7);
    EXPECT_EQ(rvg_plane_key(palette, 16, GS_PSM_T4HL, 7), key);
    EXPECT_NE(rvg_plane_key(palette, 16, GS_PSM_T4HL, 8), key) << "another split";
    EXPECT_NE(rvg_plane_key(palette, 16, GS_PSM_T4HH, 7), key) << "another format";
    // One bit of the last entry is flipped, so a key that left out the end of the palette would be
    // caught.
    palette[15] ^= 1;
    EXPECT_NE(rvg_plane_key(palette, 16, GS_PSM_T4HL, 7), key) << "another palette";
}

// Unset, zero and negative values all leave the log off. A thousand requests run well past the
// limit, so the count shows both that lines are granted and that they stop at 400.
TEST_F(DirectTest, TheAfterimageLogGrantsFourHundredLinesWhenOn) {
    struct Case {
        const char* value;
        int granted;
    } cases[] = {{nullptr, 0}, {"0", 0}, {"-3", 0}, {"1", 400}};
    for (const Case& c : cases) {
        // Cleared before the new value is set, so that neither a setting nor a count left by the
        // previous case decides this one.
        rvg_planes_reset();
        set_env("KZ8PC_AFTERIMAGE_LOG", c.value);
        LogCapture log;
        int granted = 0;
        for (int i = 0; i < 1000; ++i) granted += rvg_afterimage_log_line() ? 1 : 0;
        EXPECT_EQ(granted, c.granted) << (c.value ? c.value : "unset");
        EXPECT_EQ(log.contains("(KZ8PC_AFTERIMAGE_LOG, 400 lines)"), c.granted > 0);
    }
}

// The plane a target's top-half write takes is named when the log is on.
TEST_F(DirectTest, APlaneLostToATargetIsLogged) {
    set_env("KZ8PC_AFTERIMAGE_LOG", "1");
    const uint32_t blocks[3] = {0x1000, 0x1200, 0x1400};
    rvg_planes_register(blocks, 64, 32, RvgPlaneCapture{});
    int target = 0;
    uint32_t id = 0;
    LogCapture log;
    // The target is given FBW 0 and a width of 64, so the line reports the width it works out to,
    // FBW 1. Its one page starts at the block of the second plane and leaves the other two planes
    // alone.
    rvg_vram_mark_target(&target, &id, {0x1200, false, 0, 0, 64, 32}, true, true);
    EXPECT_TRUE(log.contains("the plane at block 0x1200 loses its bytes to a write of the target at block 0x1200 "
                             "(created as psm 0x00, GS 64x32, FBW 1)"))
        << log.text();
    // The sweep then drops the plane and, with no plane left at its block, the capture of 0x1000
    // stays while the planes there remain.
    rvg_plane_capture(0x1000);
    rvg_plane_capture(0x1200);
    rvg_vram_owner_sweep();
    EXPECT_EQ(rvg_vram().planes.count(0x1200), 0u);
    // Captures were asked for at 0x1000 and 0x1200, and just the first of these blocks still has
    // its plane.
    EXPECT_EQ(rvg_plane_capture_count(), 1u);
}

// --- readbacks -----------------------------------------------------------------------------------

struct Called {
    // A readback's callback is a plain function taking two numbers, with no pointer to an object,
    // so what it received is kept in statics.
    static int count;
    static uint32_t first, second;
    static void back(uint32_t a, uint32_t b) {
        ++count;
        first = a;
        second = b;
    }
};
int Called::count = 0;
uint32_t Called::first = 0, Called::second = 0;

class ReadbackTest : public DirectTest {
protected:
    void SetUp() override {
        DirectTest::SetUp();
        // The statics outlive a test, so the count would otherwise carry over from the one before.
        Called::count = 0;
    }
    RvgReadbackPayload request(uint32_t psm, uint32_t destination, uint32_t async = 0) {
        // Asks for 4 x 2 pixels of block 0x500, with 11 and 22 as the callback's two arguments. No
        // test here draws a target at that block.
        return RvgReadbackPayload{0x500, 1, psm, 0, 0, 4, 2, destination, rvg_callback_ref(&Called::back), 11, 22, async};
    }
};

// The callback must come exactly once in every case, even when nothing is written, since the game
// may be waiting for it.
TEST_F(ReadbackTest, AReadbackWithoutANativeSourceGivesZerosAndCallsBack) {
    struct Case {
        const char* name;
        uint32_t psm, destination, async;
        bool written;
    } cases[] = {
        {"a PSMCT16 buffer", GS_PSM_CT16, 0x100, 0, true},
        {"no native target holds the block", GS_PSM_CT32, 0x200, 0, true},
        {"no destination", GS_PSM_CT32, 0, 0, false},
        {"asynchronous, not read", GS_PSM_CT32, 0x300, 1, false},
    };
    LogCapture log;
    for (const Case& c : cases) {
        Called::count = 0;
        // Filled with a pattern 8 bytes longer than the 32 bytes of the picture, so that both a
        // missing write and one running too far show.
        if (c.destination) std::memset(at(c.destination), 0xAB, 40);
        rvg_readback(request(c.psm, c.destination, c.async));
        EXPECT_EQ(Called::count, 1) << c.name;
        EXPECT_EQ(Called::first, 11u);
        EXPECT_EQ(Called::second, 22u);
        if (!c.destination) continue;
        std::vector<uint8_t> expect(40, 0xAB);
        // The PSMCT16 case expects 32 zero bytes too: a readback takes four bytes a pixel whatever
        // the buffer's format.
        if (c.written) std::fill(expect.begin(), expect.begin() + 32, 0);  // 4 x 2 pixels, nothing after
        EXPECT_EQ(std::memcmp(at(c.destination), expect.data(), 40), 0) << c.name;
    }
    EXPECT_EQ(log.lines().size(), 1u) << "one line for the run\n" << log.text();
    EXPECT_TRUE(log.contains("rvg: readback of block 0x500 (psm 0x2, 4x2) has no native source: zeros")) << log.text();
}

TEST_F(ReadbackTest, TheSameReadbackEveryFrameIsLoggedWhenItStartsAgain) {
    set_env("KZ8PC_READBACK_LOG", "1");
    const RvgReadbackPayload r = request(GS_PSM_CT32, 0x100);
    // Traced through: the first frame logs, the next two are silent, the fourth has no readback,
    // the fifth logs again and the sixth is silent, which makes two lines.
    const bool frames[] = {true, true, true, false, true, true};
    int lines = 0;
    for (bool with : frames) {
        if (with && rvg_readback_log(r)) ++lines;
        // Ends the frame, and so it also runs in the frame without a readback; that empty frame is
        // what makes the next request count as a new start.
        rvg_targets_report();
    }
    EXPECT_EQ(lines, 2);
    RvgReadbackPayload other = r;
    other.width = 8;
    EXPECT_TRUE(rvg_readback_log(other)) << "another size is another request";
}

TEST_F(ReadbackTest, SmallReadbacksOfAnUpscaledTargetAreKeptByTheirPixels) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows readback reads a target of the device; the table's rules are the host's";
#endif
    RvgReadbackTarget target;
    int native = 0;
    target.target = &native;
    target.gsWidth = 640;
    target.gsHeight = 448;
    target.nativeWidth = 1280;
    target.nativeHeight = 896;
    target.scaleX = target.scaleY = 2.0f;
    std::vector<uint32_t> pixels(257 * 16, 0x80112233u);
    // The kept value is the table's count after the case, not what the case adds. The last case
    // therefore expects 1 again: equal pixels find their entry and add no second one.
    struct Case {
        const char* name;
        float scale;
        int32_t width, height;
        uint32_t kept;
    } cases[] = {
        {"a 257 x 16 readback", 2.0f, 257, 16, 0},
        {"an unscaled target", 1.0f, 16, 16, 0},
        {"a target scaled by 1.01", 1.01f, 16, 16, 0},
        {"a 16 x 16 readback of a scaled target", 2.0f, 16, 16, 1},
        {"the same pixels again", 2.0f, 16, 16, 1},
    };
    LogCapture log;
    for (const Case& c : cases) {
        target.scaleX = target.scaleY = c.scale;
        rvg_hires_readback(target, 8, 8, c.width, c.height, pixels.data());
        EXPECT_EQ(rvg_hires_count(), c.kept) << c.name;
    }
    EXPECT_TRUE(log.contains("rvg: a 16x16 readback kept at 32x32 native pixels")) << log.text();
    // The 65th distinct readback pushes out the one used longest ago: a surface uploaded with the
    // first pixels is no longer known, one with the next still is.
    auto picture = [](uint32_t n) { return std::vector<uint32_t>(16 * 16, 0x80000000u | n); };
    // With the entry kept above these make 65 distinct pictures, so the count stops at 64 and the
    // oldest, the 0x80112233 one, goes. Each picture lives until its call returns.
    for (uint32_t n = 1; n <= 64; ++n) rvg_hires_readback(target, 0, 0, 16, 16, picture(n).data());
    EXPECT_EQ(rvg_hires_count(), 64u);
    const std::vector<uint32_t> next = picture(1);
    // The first 16 x 16 pixels of the buffer equal the picture kept first, since the whole buffer
    // holds one colour. An upload is matched by its pixels, so the block it goes to plays no part.
    rvg_vram_image_upload(0x3000, 1, GS_PSM_CT32, 0, 0, 16, 16, pixels.data(), 16 * 16 * 4);
    rvg_vram_image_upload(0x3100, 1, GS_PSM_CT32, 0, 0, 16, 16, next.data(), 16 * 16 * 4);
    const VramOwner* gone = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x3000));
    const VramOwner* kept = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x3100));
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(kept, nullptr);
    // A key of 0 means that no kept readback has the surface's pixels.
    EXPECT_EQ(gone->hiresKey, 0u) << "the first pixels were pushed out";
    EXPECT_NE(kept->hiresKey, 0u);
}

}  // namespace
