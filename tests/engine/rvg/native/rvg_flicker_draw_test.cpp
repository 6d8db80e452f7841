// The flicker analysis's GPU side on a Direct3D 11 device (the analysis on from the renderer's
// start): the draws' input snapshots read back and compared with what the CPU wrote, and the GPU's
// counts of each draw of a made-up flicker (a frame whose triangle is larger than its
// neighbours').
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/diag/rvg_flicker.h"
#include "engine/rvg/checks/rvg_flicker_checks.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "devices/window/window_input.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/targets/rvg_targets_services.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "targets_fixture.h"

namespace {

constexpr uint32_t kBlock = 0x80;
constexpr int kSize = 64;
constexpr uint32_t kOffset = 2048 << 4;

void reg(uint32_t address, uint64_t value) { rvg_record_ad(address, uint32_t(value), uint32_t(value >> 32)); }

void state() {
    reg(0x4C, (kBlock / 32) | 1ull << 16);                             // FRAME_1: PSMCT32, one 64-pixel width
    reg(0x4E, 8 | 1ull << 32);                                         // ZBUF_1: no depth writes
    reg(0x18, uint64_t(kOffset) | uint64_t(kOffset) << 32);            // XYOFFSET_1
    reg(0x40, uint64_t(kSize - 1) << 16 | uint64_t(kSize - 1) << 48);  // SCISSOR_1
    reg(0x47, 1ull << 16 | 1ull << 17);                                // TEST_1: depth test always
    reg(0x00, 3);                                                      // PRIM: flat triangles
}

void vertex(int x, int y) {
    rvg_record_ad(0x01, 0x80FFFFFFu, 0x3F800000u);
    rvg_record_ad(0x05, (uint32_t(x * 16) + kOffset) | (uint32_t(y * 16) + kOffset) << 16, 0);
}

// A right triangle with legs of `legs` pixels at the target's corner.
void triangle(int legs) {
    vertex(0, 0);
    vertex(legs, 0);
    vertex(0, legs);
}

template <typename Draws>
void run_frame_of(Draws draws) {
    rvg_frame_begin();
    rvg_record_target(kBlock, 1, 0, kSize, kSize);
    draws();
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();
    rvg_d3d_flush();
}

void run_frame(int legs) {
    rvg_frame_begin();
    rvg_record_target(kBlock, 1, 0, kSize, kSize);
    if (legs) {
        state();
        triangle(legs);
    }
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();
    rvg_d3d_flush();
}

class Flicker : public NativeTargets {
protected:
    static void SetUpTestSuite() {
        set_env("KZ8PC_FLICKER", "30");
        NativeTargets::SetUpTestSuite();
        set_env("KZ8PC_FLICKER", nullptr);
    }
    void TearDown() override {
        rvg_executor_wait();
        rvg_d3d_flush();
    }
};

// Vertices of 16 bytes, numbered so that every byte differs from the next vertex's.
std::vector<uint8_t> vertices(uint8_t seed) {
    std::vector<uint8_t> v(48);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(seed + i);
    return v;
}

TEST_F(Flicker, SnapshotsHoldWhatWasDrawnAndTellDataOverwrittenBeforeTheDraw) {
    ASSERT_TRUE(rvg_flicker_enabled());
    const std::vector<uint8_t> a = vertices(1), b = vertices(100), c = vertices(200);
    const uint32_t indices[3] = {0, 1, 2}, other_indices[3] = {2, 1, 0};
    constexpr int kSet = 1;
    ID3D11Buffer* vb = nullptr;
    ID3D11Buffer* ib = nullptr;

    // Draw 0: vertices, vertex constants, indices as written.
    rvg_set_vertex_stage(0);
    const float constants[4] = {64, 64, 0, 0};
    rvg_set_constants_vs(constants, sizeof constants);
    const uint32_t first_a = rvg_stream_reserve(a.data(), 3, 16, &vb);
    rvg_bind_vertex_buffer(vb, 16);
    const uint32_t first_index = rvg_index_stream_reserve(indices, 3, &ib);
    rvg_bind_index_buffer(ib);
    rvg_flicker_snapshot(kSet, 0, true, first_index, 3, int32_t(first_a));

    // Draw 1: the stream's bytes overwritten on the GPU after the CPU wrote them (a slot reused
    // too early), its indices too.
    const uint32_t first_b = rvg_stream_reserve(b.data(), 3, 16, &vb);
    rvg_d3d_stream_write(vb, D3D11_MAP_WRITE_NO_OVERWRITE, first_b * 16, c.data(), 48, false);
    const uint32_t second_index = rvg_index_stream_reserve(indices, 3, &ib);
    rvg_d3d_stream_write(ib, D3D11_MAP_WRITE_NO_OVERWRITE, second_index * 4, other_indices, 12, true);
    rvg_flicker_snapshot(kSet, 1, true, second_index, 3, int32_t(first_b));

    // Draw 2: a plain draw of the first vertices, still as written.
    rvg_flicker_snapshot(kSet, 2, false, first_a, 3, 0);
    // Draw 512 and above is not recorded.
    rvg_flicker_snapshot(kSet, 512, false, first_b, 3, 0);

    rvg_d3d_flush();
    uint32_t flags[5] = {99, 99, 99, 99, 99};
    rvg_flicker_compare(kSet, 4, flags);
    EXPECT_EQ(flags[0], 0u);
    EXPECT_EQ(flags[1], 4u | 8u);
    EXPECT_EQ(flags[2], 0u);
    EXPECT_EQ(flags[3], 0u);   // never recorded
    EXPECT_EQ(flags[4], 99u);  // beyond the count asked for: untouched
    EXPECT_EQ(rvg_fnv1a("a", 1), 0xE40C292Cu);  // the published FNV-1a value of "a"
}

// Frames of a triangle of 8-pixel legs, one of 16 between them, then more to collect the checks.
TEST_F(Flicker, TheGpuCountsEachDrawOfAMadeUpFlicker) {
    run_frame(0);  // the target made before
    const uint64_t first = rvg_targets_frame_number();
    run_frame(8);
    run_frame(16);
    run_frame(8);
    for (int i = 0; i < 5; ++i) run_frame(0);
    // The triangles' pixels as the GS covers them: the points (x, y) with x + y below the legs
    // (the long edge's own points not): 36 and 136.
    const int32_t expected[3] = {36, 136, 36};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        FlickerDraw* d = rvg_flicker_kept_draw(first + uint64_t(i), 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->vertices, 3u);
        EXPECT_EQ(d->gpu_verts, 3);
        EXPECT_EQ(d->gpu_prims, 1u);
        EXPECT_GE(d->gpu_pixels, uint32_t(expected[i]));
        EXPECT_EQ(d->passed, expected[i]);
        EXPECT_EQ(d->held_other, 0u);
        EXPECT_EQ(rvg_flicker_kept_draw(first + uint64_t(i), 1), nullptr);
    }
    // The vertex data: the same in the two small frames, other in the large one; the first
    // vertex's colour as the GS was given it.
    const FlickerDraw& small = *rvg_flicker_kept_draw(first, 0);
    EXPECT_EQ(small.data, rvg_flicker_kept_draw(first + 2, 0)->data);
    EXPECT_NE(small.data, rvg_flicker_kept_draw(first + 1, 0)->data);
    EXPECT_EQ(small.v0_colour, 0x80FFFFFFu);
    // Its line in a report names the counts.
    const std::string line = rvg_flicker_draw_line(*rvg_flicker_kept_draw(first + 1, 0));
    EXPECT_NE(line.find(" | GPU 3 verts, 1 prims, "), std::string::npos) << line;
    EXPECT_NE(line.find(", 136 passed"), std::string::npos) << line;
}

// Draws whose state is skipped keep their place in the frame's list, with why they were skipped;
// the drawn draws around them keep theirs, and their GPU counts land on them.
TEST_F(Flicker, SkippedDrawsAreRecordedInPlaceWithTheirReason) {
    struct Case {
        const char* name;
        void (*skip)();  // the registers that make the middle draw skipped
        uint8_t reason;
        uint32_t texture;
    };
    const Case cases[] = {
        {"nothing passes", [] { reg(0x47, 1ull << 16); }, 1, 0},  // TEST_1: depth test NEVER
        {"an empty scissor", [] { reg(0x40, 40 | uint64_t(20) << 16 | uint64_t(kSize - 1) << 48); }, 4, 0},
        {"no texture",
         [] {
             reg(0x06, 0x3000 | uint64_t(0x13) << 20);  // TEX0_1: PSMT8 in blocks nothing wrote
             reg(0x00, 3 | 1u << 4);                     // PRIM: flat triangles, textured
         },
         3, 0x3000 | 0x13u << 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_frame(0);
        const uint64_t frame = rvg_targets_frame_number();
        run_frame_of([&] {
            state();
            triangle(8);
            c.skip();
            triangle(8);
            state();
            triangle(16);
        });
        for (int i = 0; i < 5; ++i) run_frame(0);
        const FlickerDraw* first = rvg_flicker_kept_draw(frame, 0);
        const FlickerDraw* skipped = rvg_flicker_kept_draw(frame, 1);
        const FlickerDraw* last = rvg_flicker_kept_draw(frame, 2);
        ASSERT_TRUE(first && skipped && last);
        EXPECT_EQ(rvg_flicker_kept_draw(frame, 3), nullptr);
        EXPECT_EQ(first->kind, 0);
        EXPECT_EQ(first->passed, 36);
        EXPECT_EQ(last->kind, 0);
        EXPECT_EQ(last->passed, 136);
        // The context held what the bound-state cache says the draws bound.
        EXPECT_EQ(first->bound_wrong, 0u);
        EXPECT_EQ(last->bound_wrong, 0u);
        EXPECT_EQ(skipped->kind, 2);
        EXPECT_EQ(skipped->skip, c.reason);
        EXPECT_EQ(skipped->vertices, 3u);
        EXPECT_EQ(skipped->texture, c.texture);
        EXPECT_EQ(skipped->gpu_verts, -1);
        EXPECT_EQ(skipped->passed, -1);
        // The same vertices as the first draw's, and so its rectangle.
        EXPECT_EQ(skipped->data, first->data);
        EXPECT_EQ(skipped->v0_colour, 0x80FFFFFFu);
        EXPECT_EQ(skipped->x0, first->x0);
        EXPECT_EQ(skipped->y0, first->y0);
        EXPECT_EQ(skipped->x1, first->x1);
        EXPECT_EQ(skipped->y1, first->y1);
        EXPECT_NE(rvg_flicker_draw_line(*skipped).find("skipped gs 3"), std::string::npos);
    }
}

// A drawn textured draw names its texture's block and storage mode and the texels' mean colour.
TEST_F(Flicker, ATexturedDrawCarriesItsTextureAndItsMeanColour) {
    constexpr uint32_t kTexture = 0x200;
    // PSMCT24 texels (three bytes each), every other one of two colours.
    std::vector<uint8_t> texels(16 * 16 * 3);
    for (size_t i = 0; i < 16 * 16; ++i) {
        const uint8_t a[3] = {0x10, 0x20, 0x40}, b[3] = {0x30, 0x40, 0x60};
        std::memcpy(&texels[3 * i], (i % 2) ? a : b, 3);
    }
    run_frame(0);
    const uint64_t frame = rvg_targets_frame_number();
    run_frame_of([&] {
        rvg_record_upload(kTexture, 1, 1, 0, 0, 16, 16, texels.data(), 0);
        state();
        reg(0x06, (kTexture & 0x3FFF) | 1ull << 14 | 1ull << 20 | 4ull << 26 | 4ull << 30 | 1ull << 34 | 1ull << 35);
        reg(0x00, 3 | 1u << 4 | 1u << 8);  // PRIM: flat triangles, textured, UV
        for (int i = 0; i < 3; ++i) {
            rvg_record_ad(0x03, 0, 0);  // UV
            vertex(i == 1 ? 8 : 0, i == 2 ? 8 : 0);
        }
    });
    for (int i = 0; i < 5; ++i) run_frame(0);
    const FlickerDraw* d = rvg_flicker_kept_draw(frame, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, 0);
    EXPECT_EQ(d->texture, kTexture | 1u << 16);  // PSMCT24
    // Half the texels of each colour: the mean of 0x10..0x30, 0x20..0x40, 0x40..0x60.
    EXPECT_EQ(d->mean & 0xFFFFFFu, 0x503020u);
}

// The pictures presented are kept on the GPU; F8 reads them back and reports the one that differs
// from both neighbours where they agree. Pictures: grey, white, grey, and one with no picture
// shown (black). Last in the program: the analysis starts again here with a folder of its own.
TEST_F(Flicker, F8ReadsTheKeptPicturesBackAndReportsTheOneThatDiffersFromBoth) {
    const std::string folder = make_temp_folder("flicker");
    set_env("KZ8PC_FLICKER", "30");
    set_env("KZ8PC_FLICKER_DIR", folder.c_str());
    rvg_flicker_reset();
    ASSERT_TRUE(rvg_flicker_enabled());
    set_env("KZ8PC_FLICKER", nullptr);
    set_env("KZ8PC_FLICKER_DIR", nullptr);
    NativeTarget* t = rvg_target_for_block(0x2000, 10, 0, 640, 448);
    ASSERT_NE(t, nullptr);
    const float whole[4] = {0, 0, 1, 1};
    const float grey[4] = {0.25f, 0.25f, 0.25f, 1}, white[4] = {1, 1, 1, 1};
    for (const float* colour : {grey, white, grey}) {
        gpu_context()->ClearRenderTargetView(t->rtv.get(), colour);
        rvg_flicker_keep_picture(rvg_target_srv(t), whole, 640, 448, 0x2000);
    }
    rvg_flicker_keep_picture(nullptr, whole, 640, 448, -1);
    LogCapture log;
    window_input_set_hotkey(6);
    rvg_flicker_hotkey();
    EXPECT_TRUE(log.contains("rvg flicker: F8 (1): 4 pictures kept; 1 differ from both neighbours where they agree (1 "
                             "reported)"))
        << log.text();
    EXPECT_TRUE(log.contains("rvg flicker: picture 1 of 4 (frame "));
    EXPECT_TRUE(log.contains(", buffer 0x2000): 286720 pixels in (0,0)-(639,447) of 640x448; flicker_1_1_a/b/c.bmp"));
    // The bitmaps hold the pictures read back: rows bottom first, blue, green, red.
    auto byte_at = [&](const char* name, size_t offset) {
        std::ifstream in(std::filesystem::path(folder) / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.size() == 860214u ? int(uint8_t(bytes[offset])) : -1;
    };
    const size_t middle = 54 + size_t(224) * 1920 + 320 * 3;
    EXPECT_EQ(byte_at("flicker_1_1_a.bmp", middle), 0x40);
    EXPECT_EQ(byte_at("flicker_1_1_b.bmp", middle), 0xFF);
    EXPECT_EQ(byte_at("flicker_1_1_c.bmp", middle), 0x40);
    // Without the key nothing is written.
    log.clear();
    rvg_flicker_hotkey();
    EXPECT_FALSE(log.contains("rvg flicker: F8"));
}

// The frame step's present (the game paused on the overlay) shows the picture again without the
// present's extras: it keeps no picture for the analysis, where the game's own present does.
TEST_F(Flicker, AFrameStepPresentKeepsNoPictureAndTheGamesPresentDoes) {
    set_env("KZ8PC_FLICKER", "30");
    rvg_flicker_reset();
    ASSERT_TRUE(rvg_flicker_enabled());
    set_env("KZ8PC_FLICKER", nullptr);
    const int first = rvg_flicker_next_slot();
    rvg_present_now();
    EXPECT_EQ(rvg_flicker_next_slot(), first);
    rvg_present_mode(1);
    EXPECT_EQ(rvg_flicker_next_slot(), (first + 1) % 30);
    rvg_present_mode(0);
    EXPECT_EQ(rvg_flicker_next_slot(), (first + 2) % 30);
    rvg_present_now();
    EXPECT_EQ(rvg_flicker_next_slot(), (first + 2) % 30);
}

}  // namespace
