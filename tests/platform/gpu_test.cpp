// The graphics device under Wine: vsync and the frames queued, windowed to fullscreen and back
// with a usable swap chain, and a screenshot of a cleared colour read back through WIC.
#include <windows.h>

#include <d3d11.h>
#include <dxgi1_2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/rvg/native/rvg_d3d.h"
#include "engine/rvg/native/rvg_present.h"
#include "platform/gpu.h"
#include "platform/memory_line.h"
#include "platform/paths.h"
#include "platform/png_file.h"
#include "platform/screenshot.h"
#include "platform/settings.h"
#include "platform/window.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

namespace {

void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// One device and one game window for the whole program, as in the game.
class GpuTest : public ::testing::Test {
protected:
    static settings_fixture* files;

    static void SetUpTestSuite() {
        files = new settings_fixture("gpu");
        files->read_settings("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n"
                             "[Graphics]\r\nVSync=1\r\n");
        ASSERT_TRUE(window_create("Veloran 3 Q-Line"));
        ASSERT_TRUE(gpu_init(window_hwnd()));
    }
    static void TearDownTestSuite() {
        if (window_hwnd()) DestroyWindow(window_hwnd());
        pump();
        delete files;
    }

    // One frame as the renderer shows it: prepared, cleared, presented; a screenshot asked for
    // copies a picture of the window's size in that colour and is read on the following
    // presents. False when the preparation gave no view.
    static bool frame(const float colour[4]) {
        pump();
        ID3D11RenderTargetView* view = gpu_begin_present();
        if (!view) return false;
        gpu_context()->ClearRenderTargetView(view, colour);
        {
            int width = 0, height = 0;
            gpu_back_buffer_size(&width, &height);
            RvgHolder<ID3D11Texture2D> picture;
            RvgHolder<ID3D11ShaderResourceView> picture_view;
            std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
            for (size_t i = 0; i < pixels.size(); i += 4) {
                for (int c = 0; c < 4; ++c) pixels[i + size_t(c)] = uint8_t(colour[c] * 255.0f + 0.5f);
            }
            if (!rvg_make_texture_rgba8(uint32_t(width), uint32_t(height), pixels.data(), picture, picture_view)) {
                return false;
            }
            const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            rvg_screenshot_texture(picture.get(), whole);
        }
        gpu_present_frame();
        for (int i = 0; i < 200 && rvg_screenshot_copy_pending(); ++i) rvg_screenshot_collect();
        pump();
        return true;
    }

    static UINT frame_latency() {
        IDXGIDevice1* device = nullptr;
        gpu_device()->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void**>(&device));
        UINT latency = 0;
        device->GetMaximumFrameLatency(&latency);
        device->Release();
        return latency;
    }
    static UINT buffer_count() {
        DXGI_SWAP_CHAIN_DESC1 desc{};
        gpu_swap_chain()->GetDesc1(&desc);
        return desc.BufferCount;
    }
    static bool flip_model() {
        DXGI_SWAP_CHAIN_DESC1 desc{};
        gpu_swap_chain()->GetDesc1(&desc);
        return desc.SwapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD;
    }
};
settings_fixture* GpuTest::files = nullptr;

const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

TEST_F(GpuTest, MemoryLineAddsTheAdaptersFiguresOnlyWhenAsked) {
    char with[256], without[256];
    memory_report(with, sizeof with, true);
    memory_report(without, sizeof without, false);
    EXPECT_EQ(std::strncmp(without, "virtual ", 8), 0) << without;
    EXPECT_NE(std::strstr(without, " MB, working set "), nullptr) << without;
    EXPECT_EQ(std::strstr(without, "GPU"), nullptr) << without;
    const char* gpu = std::strstr(with, "; GPU local ");
    ASSERT_NE(gpu, nullptr) << with;
    EXPECT_NE(std::strstr(gpu, " MB of "), nullptr) << with;
    EXPECT_NE(std::strstr(gpu, ", non-local "), nullptr) << with;
}

TEST_F(GpuTest, PresentIntervalFollowsTheVsyncSetting) {
    struct Case {
        const char* ini;
        bool vsync;
        UINT latency;
        const char* line;
    } cases[] = {
        {"[Graphics]\r\nVSync=0\r\n", false, 1, "gpu: no vsync"},
        {"[Graphics]\r\nVSync=3\r\n", true, 3, "gpu: vsync, 3 frame(s) queued at most"},
        {"[Graphics]\r\nVSync=2\r\n", true, 2, "gpu: vsync, 2 frame(s) queued at most"},
        {"[Graphics]\r\nVSync=1\r\n", true, 1, "gpu: vsync, 1 frame(s) queued at most"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        files->read_settings(c.ini);
        ASSERT_TRUE(frame(kBlack)) << c.ini;
        bool vsync, tearing, exclusive;
        gpu_present_state(&vsync, &tearing, &exclusive);
        EXPECT_EQ(vsync, c.vsync) << c.ini;
        EXPECT_EQ(frame_latency(), c.latency) << c.ini;
        // The flip model queues one buffer more than the frames; the discard model has one.
        // Wine cannot change a swap chain's buffer count yet and keeps the first one.
        if (!under_wine()) {
            EXPECT_EQ(buffer_count(), flip_model() ? c.latency + 1 : 1u) << c.ini;
        }
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        EXPECT_FALSE(log.contains("failed")) << log.text();
        EXPECT_FALSE(log.contains("could not")) << log.text();
        // The same setting again applies nothing.
        log.clear();
        ASSERT_TRUE(frame(kBlack));
        EXPECT_FALSE(log.contains("vsync")) << log.text();
    }
}

TEST_F(GpuTest, WindowedToFullscreenAndBackKeepsTheSwapChainUsable) {
    files->read_settings("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n[Graphics]\r\nVSync=1\r\n");
    LogCapture log;
    window_set_pending(2);
    ASSERT_TRUE(frame(kBlack));
    // Exclusive fullscreen, or borderless when the system refuses it: either covers the screen.
    int mode = window_mode();
    EXPECT_TRUE(mode == 2 || mode == 1) << mode;
    EXPECT_TRUE(log.contains(mode == 2 ? "gpu: fullscreen on " : "window: borderless")) << log.text();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame(kBlack));
    int width, height;
    gpu_back_buffer_size(&width, &height);
    EXPECT_EQ(width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(height, GetSystemMetrics(SM_CYSCREEN));

    window_set_pending(0);
    ASSERT_TRUE(frame(kBlack));
    EXPECT_EQ(window_mode(), 0);
    EXPECT_TRUE(log.contains("window: windowed")) << log.text();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame(kBlack));
    RECT client{};
    GetClientRect(window_hwnd(), &client);
    gpu_back_buffer_size(&width, &height);
    EXPECT_EQ(width, client.right);
    EXPECT_EQ(height, client.bottom);
    EXPECT_FALSE(log.contains("present to")) << log.text();
    EXPECT_GT(gpu_present_time_total(), 0.0);
    EXPECT_GT(gpu_refresh_rate(), 1.0);
}

TEST_F(GpuTest, ScreenshotOfAClearedColourReadsBackThroughWic) {
    files->read_settings("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n[Graphics]\r\nVSync=1\r\n");
    std::filesystem::path folder = std::filesystem::path(paths_screenshots());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    LogCapture log;
    // Exactly representable in 8 bits: 255, 51, 153.
    const float colour[4] = {1.0f, 0.2f, 0.6f, 1.0f};
    screenshot_hotkey();
    ASSERT_TRUE(frame(colour));
    for (int i = 0; i < 1000 && screenshot_busy() > 0; ++i) Sleep(10);
    ASSERT_EQ(screenshot_busy(), 0);
    int width, height;
    gpu_back_buffer_size(&width, &height);

    std::vector<std::filesystem::path> files_written;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files_written.push_back(entry.path());
    ASSERT_EQ(files_written.size(), 1u) << log.text();
    std::string name = files_written[0].filename().string();
    EXPECT_EQ(name.rfind("kz8pc_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".png");
    EXPECT_TRUE(log.contains(name + " (" + std::to_string(width) + " x " + std::to_string(height) + ")"))
        << log.text();

    std::ifstream in(files_written[0], std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    double ratio = 0.0;
    ASSERT_TRUE(png_decode(png.data(), png.size(), &pixels, &w, &h, &ratio));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_DOUBLE_EQ(ratio, 1.0);
    EXPECT_EQ(png[25], 2);  // 24-bit colour
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] != 255 || pixels[i + 1] != 51 || pixels[i + 2] != 153 || pixels[i + 3] != 255) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);

    // A second one in the same second gets "_2" (or a later second's own name).
    screenshot_hotkey();
    ASSERT_TRUE(frame(colour));
    for (int i = 0; i < 1000 && screenshot_busy() > 0; ++i) Sleep(10);
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.path().extension() == ".png";
    EXPECT_EQ(count, 2u);
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

namespace {

TEST_F(GpuTest, ShadersCompileAndAFaultySourceStopsWithTheCompilersText) {
    const char* source =
        "float4 vs(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }\n"
        "float4 ps(float4 p : SV_Position) : SV_Target { return float4(1, 0.2, 0.6, 1); }\n";
    ID3D10Blob* code = nullptr;
    ID3D11VertexShader* vertex = gpu_vertex_shader("overlay", source, "vs", &code);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(code, nullptr);
    EXPECT_GT(code->GetBufferSize(), 0u);
    code->Release();
    vertex->Release();
    ID3D11PixelShader* pixel = gpu_pixel_shader("overlay", source, "ps");
    ASSERT_NE(pixel, nullptr);
    pixel->Release();

    LogCapture log;
    try {
        gpu_pixel_shader("broken", "float4 ps() : SV_Target { return undefined_thing; }", "ps");
        FAIL() << "a faulty shader was accepted";
    } catch (const struct FatalExit& exit) {  // "struct": windows.h has a function of that name
        EXPECT_EQ(exit.box_text.rfind("shader broken (ps) does not compile:\n", 0), 0u) << exit.box_text;
        EXPECT_GT(exit.box_text.size(), std::strlen("shader broken (ps) does not compile:\n"));
    }
}

}  // namespace
