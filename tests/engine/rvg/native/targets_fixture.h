// The native targets' tests on a Direct3D 11 device: the device, read-backs and uploads of
// single-sampled textures, and a fixture that starts every test with an empty registry at
// output scale 2.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "devices/gpu/gpu.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/targets/rvg_present.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "shader_compiler_check.h"
#include "support/log_capture.h"
#include "support/test_env.h"

inline bool targets_device_ready() {
    static int ready = -1;
    if (ready < 0) {
        HWND window = CreateWindowExW(0, L"STATIC", L"rvg targets test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                      nullptr, nullptr, nullptr);
        ready = window && gpu_init(window) ? 1 : 0;
    }
    return ready == 1;
}

inline D3D11_TEXTURE2D_DESC describe(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    return desc;
}

// The bytes of a single-sampled texture, rows packed (`texel` bytes a texel).
inline std::vector<uint8_t> read_bytes(ID3D11Texture2D* texture, size_t texel) {
    D3D11_TEXTURE2D_DESC desc = describe(texture);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    RvgHolder<ID3D11Texture2D> staging;
    std::vector<uint8_t> bytes;
    if (FAILED(gpu_device()->CreateTexture2D(&desc, nullptr, rvg_holder_reset(staging)))) return bytes;
    ID3D11DeviceContext* context = gpu_context();
    context->CopyResource(staging.get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) return bytes;
    size_t row = size_t(desc.Width) * texel;
    bytes.resize(row * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
        std::memcpy(&bytes[size_t(y) * row], static_cast<uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch, row);
    }
    context->Unmap(staging.get(), 0);
    return bytes;
}

// The pixels of a single-sampled RGBA8 texture, each as 0xAABBGGRR.
inline std::vector<uint32_t> read(ID3D11Texture2D* texture) {
    std::vector<uint8_t> bytes = read_bytes(texture, 4);
    std::vector<uint32_t> pixels(bytes.size() / 4);
    if (!bytes.empty()) std::memcpy(pixels.data(), bytes.data(), bytes.size());
    return pixels;
}

// Writes 0xAABBGGRR pixels into a single-sampled target's whole texture.
inline void upload(NativeTarget* t, const std::vector<uint32_t>& pixels) {
    gpu_context()->UpdateSubresource(t->texture.get(), 0, nullptr, pixels.data(), UINT(t->nativeWidth) * 4, 0);
}

class Targets : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool done = false;
        if (done || !shader_compiler_unavailable().empty() || !targets_device_ready()) return;
        done = true;
        LogCapture log;
        rvg_pipeline_init();
    }
    void SetUp() override {
        if (auto why = shader_compiler_unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(targets_device_ready()) << "no Direct3D 11 device";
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

// Targets with the whole renderer started once (the executor on the caller's thread) and drawn
// at the game's own scale.
class NativeTargets : public Targets {
protected:
    static void SetUpTestSuite() {
        if (!shader_compiler_unavailable().empty() || !targets_device_ready()) return;
        static bool up = false;
        if (up) return;
        up = true;
        set_env("KZ8PC_EXEC_THREAD", nullptr);
        LogCapture log;
        rvg_native_init();
    }
    void SetUp() override {
        Targets::SetUp();
        rvg_output_scale(1.0f, 1.0f);
    }
};

// The game's drawing over a memory of the test's own: the executor and the Direct3D thread are
// done and the memory let go before the targets go.
class GameMemoryTargets : public NativeTargets {
protected:
    void TearDown() override {
        rvg_executor_wait();
        rvg_d3d_flush();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        NativeTargets::TearDown();
    }
};
