// The native targets on a Direct3D 11 device: sizes and views, spare surfaces, retirement, and a
// cleared target presented with the aspect fit.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "devices/screenshot/png_file.h"
#include "devices/screenshot/screenshot.h"
#include "engine/d3d/rvg_target_math.h"
#include "files/settings/settings.h"
#include "settings_fixture.h"
#include "targets_fixture.h"

namespace {

// Worked sizes at the fixture's output scale of 2: 640 x 2 is 1280 wide, and the 224 lines are
// doubled to 448 before scaling, giving 896. scaleY is measured from the stored 224 lines, so it
// is 4 while scaleX is 2.
TEST_F(Targets, AFieldHeightFrameIsMadeAtTheOutputScaleWithItsViews) {
    NativeTarget* colour = rvg_target_for_block(0x100, 10, 0, 640, 224);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->nativeWidth, 1280);
    EXPECT_EQ(colour->nativeHeight, 896);
    EXPECT_FLOAT_EQ(colour->scaleX, 2.0f);
    EXPECT_FLOAT_EQ(colour->scaleY, 4.0f);
    D3D11_TEXTURE2D_DESC desc = describe(colour->texture.get());
    EXPECT_EQ(desc.Width, 1280u);
    EXPECT_EQ(desc.Height, 896u);
    EXPECT_EQ(desc.SampleDesc.Count, 1u);
    // A single-sample target is read through srv, a multisampled one through msSrv; the one that
    // does not apply stays null.
    EXPECT_NE(colour->srv.get(), nullptr);
    EXPECT_EQ(colour->msSrv.get(), nullptr);
    EXPECT_EQ(colour->clearedColour, 0);
    // A new surface starts cleared to zero, so the highest alpha it can hold is 0.
    EXPECT_EQ(colour->alphaMax, 0);
    // The same buffer again is the same target, found through the memo; a Z buffer takes its size.
    EXPECT_EQ(rvg_target_for_block(0x100, 10, 0, 640, 224), colour);
    // No size is passed for the Z buffer: the colour target it is used with supplies it, so the
    // two can be bound together.
    NativeTarget* depth = rvg_depth_for_block(0x1000, 0x31, colour);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->nativeWidth, 1280);
    // Direct3D 11 lets a depth texture be sampled while it is bound for testing only if the bound
    // view is read-only, hence this view beside the srv.
    EXPECT_NE(depth->readOnlyDsv.get(), nullptr);
    EXPECT_NE(depth->srv.get(), nullptr);
    EXPECT_EQ(rvg_depth_for_block(0x1000, 0x31, colour), depth);
    // Unchanged geometry leaves the registry generation alone.
    uint32_t generation = rvg_targets_generation();
    // These are the values the target was looked up with, so the call has nothing to change.
    rvg_target_set_geometry(colour, 10, 640, 224);
    EXPECT_EQ(rvg_targets_generation(), generation);

    // The support query answers with a sample count, so anything but 4 means the device cannot
    // give the 4 asked for and this part is passed over.
    if (rvg_msaa_supported(4) == 4) {
        NativeTarget* ms = rvg_target_create(0x200, false, 1, 0, 64, 64, 128, 128, 4);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->srv.get(), nullptr);
        EXPECT_NE(ms->msSrv.get(), nullptr);
        EXPECT_EQ(describe(ms->texture.get()).SampleDesc.Count, 4u);
        NativeTarget* msDepth = rvg_target_create(0x300, true, 1, 0x31, 64, 64, 128, 128, 4);
        ASSERT_NE(msDepth, nullptr);
        // Multisampled depth gets no read-only view, so code that uses readOnlyDsv must allow for
        // null.
        EXPECT_EQ(msDepth->readOnlyDsv.get(), nullptr);
        EXPECT_NE(msDepth->msSrv.get(), nullptr);
    }
}

// A buffer's detail scale multiplies its native size (at output scale 2), each factor held to
// 1..16, and the first target made so says so once.
TEST_F(Targets, ABuffersDetailScaleSizesItsTargetWithinOneToSixteen) {
    struct Case {
        const char* name;
        uint32_t block;
        int32_t width, height;
        float detail_x, detail_y;
        int32_t native_width, native_height;
    };
    // Native size is size x 2 x the held factor: 256 x 2 x 1.5 = 768; 128 x 2 x 16 = 4096 and 64 x
    // 2 x 1 = 128; 96 x 2 x 4/3 = 256 and 96 x 2 = 192.
    const Case cases[] = {
        {"one and a half", 0x400, 256, 256, 1.5f, 1.5f, 768, 768},
        {"held to 16 and to 1", 0x800, 128, 64, 20.0f, 0.5f, 4096, 128},
        {"a third", 0xC00, 96, 96, 1.0f / 3.0f + 1.0f, 1.0f, 256, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture is made anew for each case, so a line logged for an earlier buffer cannot
        // satisfy this one.
        LogCapture log;
        const uint32_t generation = rvg_targets_generation();
        // The detail is noted before the target exists, because the size is worked out when the
        // target is made. The generation must move so that lookups remembered from before the note
        // are not reused.
        rvg_buffer_detail_set(c.block, c.width, c.height, c.detail_x, c.detail_y);
        EXPECT_NE(rvg_targets_generation(), generation);
        // The second argument is the buffer width in units of 64 pixels: 256 gives 4, and 96 gives
        // 1 by integer division.
        NativeTarget* t = rvg_target_for_block(c.block, c.width / 64, 0, c.width, c.height);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->nativeWidth, c.native_width);
        EXPECT_EQ(t->nativeHeight, c.native_height);
        char line[200];
        // The line reports the held factors, not the requested ones: 20.0 x 0.5 is written as
        // 16.00 x 1.00.
        std::snprintf(line, sizeof line,
                      "rvg: the %dx%d buffer at block 0x%X drawn at %.2f x %.2f times the output scale (native %dx%d; "
                      "[Graphics] ReflectionResolution)",
                      c.width, c.height, c.block, double(std::clamp(c.detail_x, 1.0f, 16.0f)),
                      double(std::clamp(c.detail_y, 1.0f, 16.0f)), c.native_width, c.native_height);
        EXPECT_TRUE(log.contains(line)) << log.text();
        // The same note again changes nothing; a size of none is not noted.
        const uint32_t after = rvg_targets_generation();
        rvg_buffer_detail_set(c.block, c.width, c.height, c.detail_x, c.detail_y);
        rvg_buffer_detail_set(c.block, 0, c.height, 2.0f, 2.0f);
        EXPECT_EQ(rvg_targets_generation(), after);
        EXPECT_EQ(rvg_target_for_block(c.block, c.width / 64, 0, c.width, c.height), t);
    }
}

// Follows surfaces through their whole life: freed by the game, retired to the spare list, taken
// again by a new target, and finally released by age.
TEST_F(Targets, SparesAreReusedUpToThirtyTwoAndAgeOut) {
    // Each target has its own block but the same 32x32 single-sample surface, so once retired any
    // of them can serve the same later request.
    for (uint32_t i = 0; i < 33; ++i) ASSERT_NE(rvg_target_create(0x10 + i, false, 1, 0, 16, 16, 32, 32, 1), nullptr);
    for (uint32_t i = 0; i < 33; ++i) rvg_buffer_mark_freed(0x10 + i);
    // Freeing only marks the buffer: after two frames all 33 targets must still be there, and the
    // third frame retires them.
    frames(2);
    int32_t count = 0;
    rvg_targets_statistics(&count, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 33);
    frames(1);  // three frames after the game freed them
    uint32_t made = 0, taken = 0, retired = 0;
    rvg_targets_statistics(&count, &made, &taken, &retired);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(retired, 33u);
    EXPECT_EQ(rvg_targets_spare_count(), 32);  // the 33rd was released

    // Block 0x80 was not used before, so the spare is matched by its surface and not by the block
    // it came from.
    NativeTarget* again = rvg_target_create(0x80, false, 1, 0, 16, 16, 32, 32, 1);
    ASSERT_NE(again, nullptr);
    uint32_t taken_after = 0;
    rvg_targets_statistics(nullptr, nullptr, &taken_after, nullptr);
    EXPECT_EQ(taken_after, taken + 1);
    EXPECT_EQ(rvg_targets_spare_count(), 31);
    EXPECT_EQ(again->clearedColour, 0);  // a spare is cleared like a new surface
    // Another size makes a surface of its own.
    ASSERT_NE(rvg_target_create(0x81, false, 1, 0, 16, 16, 48, 32, 1), nullptr);
    // The 32x32 spares do not fit a 48x32 request, so none is taken and the count stays at 31.
    EXPECT_EQ(rvg_targets_spare_count(), 31);
    // The targets at 0x80 and 0x81 idle through these frames too, but 301 is below the 600 an
    // unused target is kept for, so they do not retire and refill the list.
    frames(301);
    EXPECT_EQ(rvg_targets_spare_count(), 0);
}

// Covers three retirement rules: idle time, too many sizes of one buffer, and the exemption of the
// buffer on screen.
TEST_F(Targets, AnUnusedTargetRetiresAfterSixHundredFramesAndTheShownOneIsKept) {
    NativeTarget* t = rvg_target_for_block(0x40, 1, 0, 64, 64);
    ASSERT_NE(t, nullptr);
    // The lookup above counts as a use in this frame, so the idle time runs from here.
    uint64_t used = rvg_targets_frame_number();
    // The limit is inclusive: a target idle for exactly 600 frames is still alive, and the 601st
    // retires it.
    frames(600);
    EXPECT_EQ(rvg_targets_frame_number(), used + 600);
    EXPECT_TRUE(rvg_target_alive(t));
    frames(1);
    EXPECT_FALSE(rvg_target_alive(t));

    // Nine sizes of one buffer: kept while all are in use, then the least recently used goes.
    NativeTarget* sizes[9];
    // One block with widths 16 to 24: a different size is a different target, so nine live side by
    // side, one more than is kept.
    for (int i = 0; i < 9; ++i) ASSERT_NE(sizes[i] = rvg_target_for_block(0x60, 1, 0, 16 + i, 16), nullptr);
    frames(1);
    for (NativeTarget* s : sizes) EXPECT_TRUE(rvg_target_alive(s));
    // Looking up sizes 1 to 8 again renews their last use and leaves sizes[0] as the oldest, which
    // makes it the one to go at the next frame.
    for (int i = 1; i < 9; ++i) EXPECT_EQ(rvg_target_for_block(0x60, 1, 0, 16 + i, 16), sizes[i]);
    frames(1);
    EXPECT_FALSE(rvg_target_alive(sizes[0]));
    for (int i = 1; i < 9; ++i) EXPECT_TRUE(rvg_target_alive(sizes[i]));

    NativeTarget* shown = rvg_target_for_block(0x50, 1, 0, 64, 64);
    ASSERT_NE(shown, nullptr);
    // The block is set as displayed before it is marked freed. Five frames is past the three after
    // which a freed target would otherwise retire.
    rvg_targets_displayed_set(0x50);
    rvg_buffer_mark_freed(0x50);
    frames(5);
    EXPECT_TRUE(rvg_target_alive(shown));
    EXPECT_EQ(rvg_colour_target_at(0x50), shown);
}

// Draws one flat colour through the real present pass and reads back each pixel, so both the
// placement and the black bars are checked.
TEST_F(Targets, AClearedTargetIsPresentedFittedToFourByThree) {
    NativeTarget* t = rvg_target_for_block(0x20, 1, 0, 4, 3);
    ASSERT_NE(t, nullptr);
    // The executor's clear of the buffer.
    const float colour[4] = {1.0f, 0.2f, 0.6f, 1.0f};
    // The flat colour makes the result independent of filtering: shrinking the 8x6 native picture
    // to 5x4 averages equal texels.
    gpu_context()->ClearRenderTargetView(t->rtv.get(), colour);

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = 8;
    desc.Height = 4;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    RvgHolder<ID3D11Texture2D> screen;
    RvgHolder<ID3D11RenderTargetView> view;
    ASSERT_TRUE(SUCCEEDED(gpu_device()->CreateTexture2D(&desc, nullptr, rvg_holder_reset(screen))));
    ASSERT_TRUE(SUCCEEDED(gpu_device()->CreateRenderTargetView(screen.get(), nullptr, rvg_holder_reset(view))));
    const float black[4] = {0, 0, 0, 1};
    // The bars keep whatever the screen held before, so it is cleared to black for the comparison
    // below.
    gpu_context()->ClearRenderTargetView(view.get(), black);
    const float whole[4] = {0, 0, 1, 1};
    // 8 x 4 at 4:3: 5 x 4 at x 1.
    RvgPresentPlace place = rvg_present_place(8, 4, 0.0f, false, 0, 0, 0, whole, t->nativeWidth, t->nativeHeight);
    ASSERT_EQ(place.x, 1);
    ASSERT_EQ(place.width, 5);
    rvg_present_picture(view.get(), rvg_target_srv(t), place);
    gpu_context()->OMSetRenderTargets(0, nullptr, nullptr);
    std::vector<uint32_t> pixels = read(screen.get());
    // 8 x 4 pixels; the loop below indexes by this size, so a short read has to stop the test
    // here.
    ASSERT_EQ(pixels.size(), 32u);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The picture covers columns 1 to 5, leaving one black column on the left and two on
            // the right. Red is the low byte: 0.2 x 255 = 51 (0x33) and 0.6 x 255 = 153 (0x99)
            // give 0xFF9933FF.
            uint32_t expected = x >= 1 && x < 6 ? 0xFF9933FFu : 0xFF000000u;
            EXPECT_EQ(pixels[size_t(y) * 8 + size_t(x)], expected) << x << "," << y;
        }
    }
}

// Covers a frame drawn in a Z format, a Z buffer taking over another frame's geometry, and one Z
// buffer shared by two colour sizes.
TEST_F(Targets, AZFormatFrameIsADepthTargetThatTakesTheGeometryItHolds) {
    NativeTarget* z = rvg_z_format_frame(0x900, 10, 0x31, 640, 224);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->isDepth, 1);
    EXPECT_EQ(z->nativeWidth, 1280);
    EXPECT_EQ(z->nativeHeight, 896);
    EXPECT_EQ(rvg_z_format_frame(0x900, 10, 0x31, 640, 224), z);
    NativeTarget* frame = rvg_target_for_block(0x100, 5, 0, 640, 224);
    ASSERT_NE(frame, nullptr);
    frame->gsWidth = 600;  // a frame the Z buffer's surfaces hold at another width
    LogCapture log;
    // Only the description follows the frame: gsWidth goes from 640 to 600 and fbw from 10 to 5,
    // while the surface stays 1280 wide and is not made again.
    rvg_depth_take_frame_size(z, frame);
    EXPECT_EQ(z->gsWidth, 600);
    EXPECT_EQ(z->fbw, 5);
    EXPECT_EQ(z->nativeWidth, 1280);
    EXPECT_TRUE(log.contains(
        "rvg: Z buffer at block 0x900 now holds a 600x224 frame's depth (it held a 640x224 one): its texels follow"));
    log.clear();
    // The geometry already matches, so a repeated call must stay silent; otherwise the log would
    // fill with the same line.
    rvg_depth_take_frame_size(z, frame);
    EXPECT_TRUE(log.lines().empty());

    // Two colour sizes with one Z buffer: two depth targets and one line for the run.
    NativeTarget* small = rvg_target_for_block(0x200, 5, 0, 320, 224);
    ASSERT_NE(small, nullptr);
    // Depth targets are told apart by native size as well as by block. The frame is still 1280x896
    // despite its changed gsWidth, and the small one is 640x448, since 320 is too narrow for its
    // height to be doubled.
    NativeTarget* first = rvg_depth_for_block(0x1000, 0x31, frame);
    NativeTarget* second = rvg_depth_for_block(0x1000, 0x31, small);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(log.contains("rvg: Z buffer at block 0x1000 used with targets of two sizes (1280x896, 640x448)"));
}

// The report is written when a 600-frame window closes, so the test first lines itself up with a
// window's start and then runs to its end.
TEST_F(Targets, TheReportLineComesWithTwentyFourTargetsMadeInAWindow) {
    // One below the threshold and the threshold itself: 23 must give no line, 24 must give one.
    for (int made : {23, 24}) {
        while (rvg_targets_frame_number() % 600 != 599) frames(1);
        frames(1);  // a new window starts
        for (int i = 0; i < made; ++i) ASSERT_NE(rvg_target_for_block(0x2000 + uint32_t(i), 1, 0, 16, 16), nullptr);
        // Capturing may start after the targets are made because the line comes only at the
        // window's end. The last of 24 blocks is 0x2000 + 23 = 0x2017.
        LogCapture log;
        while (rvg_targets_frame_number() % 600 != 599) frames(1);
        // Stepping from frame 599 to the next multiple of 600 closes the window and writes the
        // report.
        frames(1);
        std::string expected = "rvg targets: " + std::to_string(made) + " made in the last 600 frames";
        EXPECT_EQ(log.contains(expected), made == 24) << log.text();
        if (made == 24) {
            EXPECT_TRUE(log.contains("the last a 16x16 colour buffer at block 0x2017 (native 32x32, 1 sample(s)): a "
                                     "buffer that moves in VRAM is a new target at each place"))
                << log.text();
        }
        rvg_targets_shutdown();
    }
}

TEST_F(Targets, TheAlphaBoundsLineNamesTheTargetsUsedThisFrame) {
    NativeTarget* a = rvg_target_for_block(0x30, 1, 0, 64, 32);
    ASSERT_NE(a, nullptr);
    // Moves on one frame, so the target at 0x30 was last used in the previous one and must be left
    // out of the line.
    frames(1);
    NativeTarget* b = rvg_target_for_block(0x31, 1, 0, 16, 8);
    NativeTarget* c = rvg_target_for_block(0x32, 1, 0, 8, 8);
    ASSERT_TRUE(b && c);
    b->alphaMin = 3;
    b->alphaMax = 128;
    // A negative alphaMin stands for bounds that are not known, and is printed as such instead of
    // as a range.
    c->alphaMin = -1;
    LogCapture log;
    rvg_alpha_bounds_log();
    std::string expected = "rvg bound: frame " + std::to_string(rvg_targets_frame_number()) +
                           ", the colour targets' alpha bounds: 0x31 16x8 3..128; 0x32 8x8 unknown;";
    EXPECT_TRUE(log.contains(expected)) << log.text();
    EXPECT_FALSE(log.contains("0x30 "));
}

// Each update looks at how the target was used since the last one: envMapSeen set holds it at its
// GS size, a use without the flag releases it.
TEST_F(Targets, AnEnvironmentMapIsHeldAtItsGsSizeWhileOriginalIsAsked) {
    settings_fixture files("rvg-env");
    files.read_settings("[Graphics]\r\nEnvMapDetail=original\r\n");
    NativeTarget* t = rvg_target_for_block(0x40, 1, 0, 64, 64);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nativeWidth, 128);
    // The test sets the flag by hand in place of a draw that samples the target as an environment
    // map.
    t->envMapSeen = 1;
    {
        LogCapture log;
        rvg_env_maps_update();
        EXPECT_TRUE(log.contains(
            "rvg: the 64x64 environment map at block 0x40 at its GS size ([Graphics] EnvMapDetail=original)"));
    }
    EXPECT_EQ(t->nativeWidth, 64);
    EXPECT_EQ(t->envMapAtGsSize, 1);
    EXPECT_EQ(t->atGsResolution, 1);
    // The update consumes the flag, so it has to be set again in every frame for the target to
    // stay held.
    EXPECT_EQ(t->envMapSeen, 0);
    // Still an environment map: kept; used otherwise: back to the output scale.
    frames(1);
    // The lookup marks the target as used in this frame. It returns the same pointer although the
    // native size changed, so the resize happens in place.
    ASSERT_EQ(rvg_target_for_block(0x40, 1, 0, 64, 64), t);
    t->envMapSeen = 1;
    rvg_env_maps_update();
    EXPECT_EQ(t->nativeWidth, 64);
    frames(1);
    ASSERT_EQ(rvg_target_for_block(0x40, 1, 0, 64, 64), t);
    // Used this frame but with envMapSeen left at 0, so the update gives back the scaled size, 64
    // x 2 = 128.
    rvg_env_maps_update();
    EXPECT_EQ(t->nativeWidth, 128);
    EXPECT_EQ(t->envMapAtGsSize, 0);
    EXPECT_EQ(t->atGsResolution, 0);
    // Larger than 256 x 256, or with "scaled": never held.
    NativeTarget* big = rvg_target_for_block(0x48, 1, 0, 512, 256);
    ASSERT_NE(big, nullptr);
    big->envMapSeen = 1;
    rvg_env_maps_update();
    EXPECT_EQ(big->envMapAtGsSize, 0);
    // Reading settings without any text drops the "original" request, so even a small map that was
    // seen is not held.
    files.read_settings(nullptr);
    t->envMapSeen = 1;
    rvg_env_maps_update();
    EXPECT_EQ(t->envMapAtGsSize, 0);
}

// Goes from 1x to 4x and back, checking that pointers stay valid, pictures survive and a target
// pinned to GS resolution is left out.
TEST_F(Targets, AMultisampleChangeRemakesTheTargetsWithTheirPictures) {
    if (rvg_msaa_supported(4) != 4) GTEST_SKIP() << "no 4x multisampling on this device";
    NativeTarget* c = rvg_target_create(0x70, false, 1, 0, 8, 8, 16, 16, 1);
    NativeTarget* z = rvg_target_create(0x71, true, 1, 0x31, 8, 8, 16, 16, 1);
    NativeTarget* pinned = rvg_target_create(0x72, false, 1, 0, 8, 8, 8, 8, 1);
    ASSERT_TRUE(c && z && pinned);
    // Pinning exempts the target from the sample change, which is why the log below counts 2
    // targets and not 3, and why its samples stay at 1.
    rvg_target_to_gs_resolution(pinned, false, "reads itself (the flare queries' halvings)");
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    // Green is the picture that has to survive both changes; read back with red in the low byte it
    // is 0xFF00FF00.
    gpu_context()->ClearRenderTargetView(c->rtv.get(), green);
    settings_fixture files("rvg-msaa");
    {
        LogCapture log;
        files.read_settings("[Graphics]\r\nAntiAliasing=agss4\r\n");
        rvg_antialiasing_update();
        EXPECT_TRUE(log.contains("rvg: MSAA 1x -> 4x (2 targets re-created)")) << log.text();
        // The per-sample programs decide whether the 3D draws are shaded at every sample.
        EXPECT_EQ(rvg_agss_enabled(), rvg_agss_available());
        EXPECT_EQ(log.contains("rvg: AGSS on: the 3D draws shaded at every sample"), rvg_agss_available());
    }
    EXPECT_EQ(rvg_msaa_current(), 4);
    EXPECT_EQ(c->samples, 4);
    EXPECT_EQ(describe(c->texture.get()).SampleDesc.Count, 4u);
    EXPECT_EQ(z->samples, 4);
    EXPECT_EQ(pinned->samples, 1);
    // A multisampled texture cannot be copied straight to memory the CPU reads, so the check goes
    // through the target's single-sample copy.
    for (uint32_t p : read(rvg_target_single_sample(c))) ASSERT_EQ(p, 0xFF00FF00u);
    // A new target takes the current count.
    NativeTarget* fresh = rvg_target_for_block(0x73, 1, 0, 8, 8);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->samples, 4);
    LogCapture log;
    files.read_settings(nullptr);
    rvg_antialiasing_update();
    // The count is now 3 because the fresh target was made at 4x and has to change with the other
    // two; the pinned one still does not.
    EXPECT_TRUE(log.contains("rvg: MSAA 4x -> 1x (3 targets re-created)")) << log.text();
    EXPECT_FALSE(rvg_agss_enabled());
    EXPECT_EQ(c->samples, 1);
    for (uint32_t p : read(c->texture.get())) ASSERT_EQ(p, 0xFF00FF00u);
}

TEST_F(Targets, ATargetIsWrittenAsABottomUpBgrBitmap) {
    NativeTarget* t = rvg_target_create(0x50, false, 1, 0, 3, 2, 3, 2, 1);
    ASSERT_NE(t, nullptr);
    // Red is the low byte, so 0xFF030201 is red 1, green 2, blue 3 and must appear in the file as
    // 03 02 01.
    const std::vector<uint32_t> pixels = {0xFF030201u, 0xFF060504u, 0xFF090807u,
                                          0xFF0C0B0Au, 0xFF0F0E0Du, 0xFF121110u};
    upload(t, pixels);
    std::string path = make_temp_folder("rvg-bmp") + "picture.bmp";
    ASSERT_TRUE(rvg_bmp_write(t, path.c_str()));
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The buffer is larger than the 78 bytes expected, so surplus bytes at the end of the file
    // would show in the size check.
    std::vector<uint8_t> bytes(200);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    // 3 pixels a row: 9 bytes padded to 12; the last row first.
    ASSERT_EQ(bytes.size(), 54u + 24u);
    EXPECT_EQ(bytes[0], 'B');
    // Low bytes of the little-endian header fields: file size 54 + 2 x 12 = 78 at offset 2, width
    // at 18, height at 22.
    EXPECT_EQ(bytes[2], 78);
    EXPECT_EQ(bytes[18], 3);
    EXPECT_EQ(bytes[22], 2);
    const uint8_t rows[24] = {0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0x0D, 0x12, 0x11, 0x10, 0, 0, 0,
                              0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54, bytes.end()), std::vector<uint8_t>(rows, rows + 24));
    // The writer does not create folders: a path through a missing one has to return false.
    EXPECT_FALSE(rvg_bmp_write(t, (make_temp_folder("rvg-bmp") + "missing\\picture.bmp").c_str()));
}

TEST_F(Targets, TheFrameDumpWritesEveryNthPresentWithAPicture) {
    NativeTarget* t = rvg_target_create(0x58, false, 1, 0, 5, 3, 5, 3, 1);
    ASSERT_NE(t, nullptr);
    std::string folder = make_temp_folder("rvg-dump");
    folder.pop_back();  // the separator
    _putenv_s("KZ8PC_FRAME_DUMP", folder.c_str());
    // An interval of 0 is not usable as a divisor and falls back to 60, as the log line below
    // confirms.
    _putenv_s("KZ8PC_FRAME_DUMP_EVERY", "0");
    // The reset comes after the variables are set, and again after the folder is cleared, so that
    // this test's dump state does not carry over to another.
    rvg_frame_dump_reset();
    LogCapture log;
    // 61 presents are numbered 0 to 60, just enough to reach the second dump.
    for (int i = 0; i < 61; ++i) rvg_frame_dump(t);
    _putenv_s("KZ8PC_FRAME_DUMP", "");
    rvg_frame_dump_reset();
    EXPECT_TRUE(log.contains("rvg: dumping every 60-th frame to " + folder));
    auto exists = [&](const char* name) {
        return GetFileAttributesA((folder + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    EXPECT_TRUE(exists("frame_00000.bmp"));
    EXPECT_FALSE(exists("frame_00001.bmp"));
    EXPECT_FALSE(exists("frame_00059.bmp"));
    // Files are numbered by present, not by dump: the second picture is 60, not 1.
    EXPECT_TRUE(exists("frame_00060.bmp"));
}

// Sets last-used frames by hand to cover the choice: used with the shown target, used one frame
// earlier, and long unused. The trace also needs at least 128 pixels a side; the capture does not.
TEST_F(Targets, TraceAndCapturePicturesTakeTheTargetsDrawnWithTheShownOne) {
    NativeTarget* shown = rvg_target_for_block(0x60, 1, 0, 128, 128);
    NativeTarget* mid = rvg_target_for_block(0x61, 1, 0, 100, 100);
    NativeTarget* big = rvg_target_for_block(0x62, 1, 0, 128, 160);
    ASSERT_TRUE(shown && mid && big);
    frames(2);
    NativeTarget* stale = rvg_target_for_block(0x63, 1, 0, 200, 200);  // used before the shown one
    ASSERT_NE(stale, nullptr);
    stale->lastUsedFrame = 0;
    // Looking the shown target up again renews its last use, which is the frame the other targets
    // are measured against.
    ASSERT_EQ(rvg_target_for_block(0x60, 1, 0, 128, 128), shown);
    // One frame behind the shown target still counts as drawn with it.
    big->lastUsedFrame = shown->lastUsedFrame - 1;
    mid->lastUsedFrame = shown->lastUsedFrame;
    std::string folder = make_temp_folder("rvg-trace");
    folder.pop_back();
    auto exists = [&](const std::string& name) {
        return GetFileAttributesA((folder + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    _putenv_s("KZ8PC_TRACE_DIR", folder.c_str());
    rvg_trace_request(77);
    EXPECT_TRUE(rvg_trace_requested());
    {
        LogCapture log;
        rvg_trace_pictures(shown);
        // The block is in hexadecimal in both the text and the file name, and the name carries the
        // GS size, not the native one, which is twice as large here.
        EXPECT_TRUE(log.contains("rvg trace: frame 77's buffer at 0x62 (256x320 native, GS 128x160) in " + folder +
                                 "\\trace_frame_77_62_128x160.bmp"))
            << log.text();
    }
    _putenv_s("KZ8PC_TRACE_DIR", "");
    EXPECT_FALSE(rvg_trace_requested());
    EXPECT_TRUE(exists("trace_frame_77.bmp"));
    EXPECT_TRUE(exists("trace_frame_77_62_128x160.bmp"));
    EXPECT_FALSE(exists("trace_frame_77_61_100x100.bmp"));  // below 128
    EXPECT_FALSE(exists("trace_frame_77_63_200x200.bmp"));  // not drawn with the shown picture

    LogCapture log;
    rvg_capture_write_targets(shown, folder.c_str());
    // The three are the shown picture as frame.bmp, the 100x100 target the trace left out, and the
    // 128x160 one.
    EXPECT_TRUE(log.contains("rvg capture: 3 target picture(s) written to " + folder));
    EXPECT_TRUE(exists("frame.bmp"));
    EXPECT_TRUE(exists("target_61_100x100.bmp"));
    EXPECT_TRUE(exists("target_62_128x160.bmp"));
}

// Follows a screenshot from the hotkey through resolve, GPU copy and background writing to the
// decoded PNG.
TEST_F(Targets, AScreenshotOfAMultisampledPictureIsItsResolvedShownPart) {
    if (rvg_msaa_supported(4) != 4) GTEST_SKIP() << "no 4x multisampling on this device";
    NativeTarget* t = rvg_target_create(0x74, false, 1, 0, 16, 16, 16, 16, 4);
    ASSERT_NE(t, nullptr);
    // Exactly representable in 8 bits: 255, 51, 153.
    const float colour[4] = {1.0f, 0.2f, 0.6f, 1.0f};
    gpu_context()->ClearRenderTargetView(t->rtv.get(), colour);
    // The clear went straight to the context, so the target is told by hand that its whole area
    // was drawn.
    rvg_target_mark_drawn(t, 0, 0, 16, 16);
    settings_fixture files("rvg-shot");
    files.read_settings(nullptr);
    std::filesystem::path folder = std::filesystem::path(paths_screenshots());
    LogCapture log;
    screenshot_hotkey();
    // Left, top, right and bottom as fractions of the 16x16 picture: columns 4 to 12 and rows 0 to
    // 8, an 8x8 part.
    const float shown[4] = {0.25f, 0.0f, 0.75f, 0.5f};
    rvg_screenshot(t, rvg_target_srv(t), shown);
    ASSERT_TRUE(rvg_screenshot_copy_pending()) << log.text();
    // The copy is polled until the GPU has finished. Both this loop and the wait for the writer
    // are bounded, so a stuck screenshot fails the test instead of hanging it.
    for (int i = 0; i < 200 && rvg_screenshot_copy_pending(); ++i) rvg_screenshot_collect();
    for (int i = 0; i < 1000 && screenshot_busy() > 0; ++i) Sleep(10);
    ASSERT_EQ(screenshot_busy(), 0);
    EXPECT_TRUE(log.contains("rvg: screenshot: the 8x8 picture read ")) << log.text();

    std::vector<std::filesystem::path> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u) << log.text();
    std::ifstream in(written[0], std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Windows refuses to delete a file that is open, so the stream is closed before the folder is
    // removed.
    in.close();
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    double ratio = 0.0;
    ASSERT_TRUE(png_decode(png.data(), png.size(), &pixels, &w, &h, &ratio));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    // Mismatches are counted so that a wrong picture gives one failure instead of one for each of
    // 64 pixels; alpha is not compared.
    size_t wrong = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (pixels[i] != 255 || pixels[i + 1] != 51 || pixels[i + 2] != 153) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    // With an error code remove_all does not throw, so a folder that cannot be deleted does not
    // fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
