// The native targets on a Direct3D 11 device: sizes and views, spare surfaces, retirement, and a
// cleared target presented with the aspect fit.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "engine/rvg/native/rvg_d3d.h"
#include "engine/rvg/native/rvg_present.h"
#include "engine/rvg/native/rvg_target_math.h"
#include "engine/rvg/native/rvg_targets.h"
#include "platform/gpu.h"
#include "shader_compiler_check.h"
#include "support/log_capture.h"

namespace {

bool device_ready() {
    static int ready = -1;
    if (ready < 0) {
        HWND window = CreateWindowExW(0, L"STATIC", L"rvg targets test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                      nullptr, nullptr, nullptr);
        ready = window && gpu_init(window) ? 1 : 0;
    }
    return ready == 1;
}

D3D11_TEXTURE2D_DESC describe(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    return desc;
}

// The pixels of a single-sampled RGBA8 texture, each as 0xAABBGGRR.
std::vector<uint32_t> read(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc = describe(texture);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    RvgHolder<ID3D11Texture2D> staging;
    std::vector<uint32_t> pixels;
    if (FAILED(gpu_device()->CreateTexture2D(&desc, nullptr, rvg_holder_reset(staging)))) return pixels;
    ID3D11DeviceContext* context = gpu_context();
    context->CopyResource(staging.get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) return pixels;
    pixels.resize(size_t(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
        std::memcpy(&pixels[size_t(y) * desc.Width], static_cast<uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                    size_t(desc.Width) * 4);
    }
    context->Unmap(staging.get(), 0);
    return pixels;
}

class Targets : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool done = false;
        if (done || !shader_compiler_unavailable().empty() || !device_ready()) return;
        done = true;
        LogCapture log;
        rvg_pipeline_init();
    }
    void SetUp() override {
        if (auto why = shader_compiler_unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(device_ready()) << "no Direct3D 11 device";
        LogCapture log;
        rvg_output_scale(2.0f, 2.0f);
    }
    void TearDown() override {
        rvg_present_reset();
        rvg_targets_shutdown();
    }
    static void frames(int count) {
        for (int i = 0; i < count; ++i) rvg_targets_frame_end();
    }
};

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
    EXPECT_NE(colour->srv.get(), nullptr);
    EXPECT_EQ(colour->msSrv.get(), nullptr);
    EXPECT_EQ(colour->clearedColour, 0);
    EXPECT_EQ(colour->alphaMax, 0);
    // The same buffer again is the same target, found through the memo; a Z buffer takes its size.
    EXPECT_EQ(rvg_target_for_block(0x100, 10, 0, 640, 224), colour);
    NativeTarget* depth = rvg_depth_for_block(0x1000, 0x31, colour);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->nativeWidth, 1280);
    EXPECT_NE(depth->readOnlyDsv.get(), nullptr);
    EXPECT_NE(depth->srv.get(), nullptr);
    EXPECT_EQ(rvg_depth_for_block(0x1000, 0x31, colour), depth);
    // Unchanged geometry leaves the registry generation alone.
    uint32_t generation = rvg_targets_generation();
    rvg_target_set_geometry(colour, 10, 640, 224);
    EXPECT_EQ(rvg_targets_generation(), generation);

    if (rvg_msaa_supported(4) == 4) {
        NativeTarget* ms = rvg_target_create(0x200, false, 1, 0, 64, 64, 128, 128, 4);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->srv.get(), nullptr);
        EXPECT_NE(ms->msSrv.get(), nullptr);
        EXPECT_EQ(describe(ms->texture.get()).SampleDesc.Count, 4u);
        NativeTarget* msDepth = rvg_target_create(0x300, true, 1, 0x31, 64, 64, 128, 128, 4);
        ASSERT_NE(msDepth, nullptr);
        EXPECT_EQ(msDepth->readOnlyDsv.get(), nullptr);
        EXPECT_NE(msDepth->msSrv.get(), nullptr);
    }
}

TEST_F(Targets, SparesAreReusedUpToThirtyTwoAndAgeOut) {
    for (uint32_t i = 0; i < 33; ++i) ASSERT_NE(rvg_target_create(0x10 + i, false, 1, 0, 16, 16, 32, 32, 1), nullptr);
    for (uint32_t i = 0; i < 33; ++i) rvg_buffer_mark_freed(0x10 + i);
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

    NativeTarget* again = rvg_target_create(0x80, false, 1, 0, 16, 16, 32, 32, 1);
    ASSERT_NE(again, nullptr);
    uint32_t taken_after = 0;
    rvg_targets_statistics(nullptr, nullptr, &taken_after, nullptr);
    EXPECT_EQ(taken_after, taken + 1);
    EXPECT_EQ(rvg_targets_spare_count(), 31);
    EXPECT_EQ(again->clearedColour, 0);  // a spare is cleared like a new surface
    // Another size makes a surface of its own.
    ASSERT_NE(rvg_target_create(0x81, false, 1, 0, 16, 16, 48, 32, 1), nullptr);
    EXPECT_EQ(rvg_targets_spare_count(), 31);
    frames(301);
    EXPECT_EQ(rvg_targets_spare_count(), 0);
}

TEST_F(Targets, AnUnusedTargetRetiresAfterSixHundredFramesAndTheShownOneIsKept) {
    NativeTarget* t = rvg_target_for_block(0x40, 1, 0, 64, 64);
    ASSERT_NE(t, nullptr);
    uint64_t used = rvg_targets_frame_number();
    frames(600);
    EXPECT_EQ(rvg_targets_frame_number(), used + 600);
    EXPECT_TRUE(rvg_target_alive(t));
    frames(1);
    EXPECT_FALSE(rvg_target_alive(t));

    // Nine sizes of one buffer: kept while all are in use, then the least recently used goes.
    NativeTarget* sizes[9];
    for (int i = 0; i < 9; ++i) ASSERT_NE(sizes[i] = rvg_target_for_block(0x60, 1, 0, 16 + i, 16), nullptr);
    frames(1);
    for (NativeTarget* s : sizes) EXPECT_TRUE(rvg_target_alive(s));
    for (int i = 1; i < 9; ++i) EXPECT_EQ(rvg_target_for_block(0x60, 1, 0, 16 + i, 16), sizes[i]);
    frames(1);
    EXPECT_FALSE(rvg_target_alive(sizes[0]));
    for (int i = 1; i < 9; ++i) EXPECT_TRUE(rvg_target_alive(sizes[i]));

    NativeTarget* shown = rvg_target_for_block(0x50, 1, 0, 64, 64);
    ASSERT_NE(shown, nullptr);
    rvg_targets_displayed_set(0x50);
    rvg_buffer_mark_freed(0x50);
    frames(5);
    EXPECT_TRUE(rvg_target_alive(shown));
    EXPECT_EQ(rvg_colour_target_at(0x50), shown);
}

TEST_F(Targets, AClearedTargetIsPresentedFittedToFourByThree) {
    NativeTarget* t = rvg_target_for_block(0x20, 1, 0, 4, 3);
    ASSERT_NE(t, nullptr);
    // The executor's clear of the buffer.
    const float colour[4] = {1.0f, 0.2f, 0.6f, 1.0f};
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
    gpu_context()->ClearRenderTargetView(view.get(), black);
    const float whole[4] = {0, 0, 1, 1};
    // 8 x 4 at 4:3: 5 x 4 at x 1.
    RvgPresentPlace place = rvg_present_place(8, 4, 0.0f, false, 0, 0, 0, whole, t->nativeWidth, t->nativeHeight);
    ASSERT_EQ(place.x, 1);
    ASSERT_EQ(place.width, 5);
    rvg_present_picture(view.get(), rvg_target_srv(t), place);
    gpu_context()->OMSetRenderTargets(0, nullptr, nullptr);
    std::vector<uint32_t> pixels = read(screen.get());
    ASSERT_EQ(pixels.size(), 32u);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint32_t expected = x >= 1 && x < 6 ? 0xFF9933FFu : 0xFF000000u;
            EXPECT_EQ(pixels[size_t(y) * 8 + size_t(x)], expected) << x << "," << y;
        }
    }
}

}  // namespace
