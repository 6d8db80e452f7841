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

#include "console/memcard/memcard_card.h"
#include "devices/gpu/gpu.h"
#include "devices/osd/cockpit_osd.h"
#include "devices/osd/frame_step.h"
#include "devices/osd/osd_panel.h"
#include "devices/osd/song_osd.h"
#include "devices/overlay/osd_draw.h"
#include "devices/overlay/overlay.h"
#include "devices/screenshot/png_file.h"
#include "devices/screenshot/screenshot.h"
#include "devices/window/window.h"
#include "devices/window/window_services.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/targets/rvg_present.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/targets/rvg_targets_services.h"
#include "files/settings/paths.h"
#include "files/settings/settings.h"
#include "files/settings/settings_menu_notice.h"
#include "kernel/memory_line.h"
#include "kernel/vblank.h"
#include "pc/menus/settings_menu.h"
#include "pc/menus/system_menu.h"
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
        // The window reaches the menus as the program's wiring hands them in.
        window_menus_set({settings_menu_is_open, settings_menu_toggle, settings_menu_close, settings_menu_key,
                          system_menu_is_open, system_menu_toggle, system_menu_close, system_menu_key, memcard_busy});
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
        const double before = clock_seconds();
        ASSERT_TRUE(frame(kBlack)) << c.ini;
        // The last present ended within this frame.
        EXPECT_GE(present_end_time(), before) << c.ini;
        EXPECT_LE(present_end_time(), clock_seconds()) << c.ini;
        bool vsync, tearing, exclusive;
        gpu_present_state(&vsync, &tearing, &exclusive);
        EXPECT_EQ(vsync, c.vsync) << c.ini;
        EXPECT_EQ(frame_latency(), c.latency) << c.ini;
        // The flip model queues one buffer more than the frames; the discard model has one.
        // Wine cannot change a swap chain's buffer count yet and keeps the first one.
        if (!under_wine()) {
            EXPECT_EQ(buffer_count(), flip_model() ? c.latency + 1 : 1u) << c.ini;
        } else {
            EXPECT_EQ(buffer_count(), flip_model() ? 2u : 1u) << c.ini;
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

double now_ms() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

double thread_cpu_ms() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    const auto ms = [](FILETIME t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
}

// Wine's Present waits for its Direct3D thread in a busy loop; behind a slow frame the present
// waits asleep instead, leaving the processor to the threads that draw the frame.
TEST_F(GpuTest, APresentBehindASlowFrameWaitsAsleep) {
    if (!under_wine()) GTEST_SKIP() << "another driver's Present waits its own way";
    ASSERT_EQ(frame_latency(), 1u);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 4096;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    RvgHolder<ID3D11Texture2D> a, b, back;
    ASSERT_TRUE(SUCCEEDED(gpu_device()->CreateTexture2D(&desc, nullptr, rvg_holder_reset(a))));
    ASSERT_TRUE(SUCCEEDED(gpu_device()->CreateTexture2D(&desc, nullptr, rvg_holder_reset(b))));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame(kBlack));
    pump();
    ASSERT_TRUE(gpu_begin_present());
    // 64 MB copies, which the driver's threads make after this thread has handed them over, and
    // the picture shown taken from the last.
    for (int i = 0; i < 24; ++i) gpu_context()->CopyResource(i % 2 ? a.get() : b.get(), i % 2 ? b.get() : a.get());
    ASSERT_TRUE(SUCCEEDED(gpu_swap_chain()->GetBuffer(0, __uuidof(ID3D11Texture2D),
                                                      reinterpret_cast<void**>(rvg_holder_reset(back)))));
    const D3D11_BOX box{0, 0, 0, 64, 64, 1};
    gpu_context()->CopySubresourceRegion(back.get(), 0, 0, 0, 0, a.get(), 0, &box);
    const double wall = now_ms(), cpu = thread_cpu_ms();
    gpu_present_frame();
    const double wall_ms = now_ms() - wall, cpu_ms = thread_cpu_ms() - cpu;
    EXPECT_GT(wall_ms, 100.0) << "the copies did not keep the driver busy: nothing shown";
    EXPECT_LT(cpu_ms, wall_ms / 2) << "the present took the processor for its wait: " << cpu_ms << " of " << wall_ms
                                   << " ms";
    pump();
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
    // A message box during the start leaves exclusive fullscreen until the next frame; borderless
    // has nothing to leave.
    log.clear();
    gpu_suspend_for_box();
    EXPECT_EQ(log.contains("gpu: exclusive fullscreen suspended: borderless for now"), mode == 2) << log.text();
    ASSERT_TRUE(frame(kBlack));
    EXPECT_EQ(log.contains("gpu: exclusive fullscreen again"), mode == 2) << log.text();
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
    EXPECT_GT(present_wait_total(), 0.0);
    EXPECT_GT(gpu_refresh_rate(), 1.0);
    EXPECT_EQ(gpu_high_refresh(), gpu_refresh_rate() > 61.0);
}

// With one monitor no screen window opens, not even for a split-screen race's mark: index 0 or
// below is the game window's back buffer, any other index has no view, and every index's place
// in the span is the whole back buffer.
TEST_F(GpuTest, WithOneMonitorEveryScreenIndexIsTheGameWindow) {
    if (GetSystemMetrics(SM_CMONITORS) != 1) GTEST_SKIP() << "more than one monitor";
    files->read_settings("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n[Graphics]\r\nVSync=1\r\n");
    LogCapture log;
    gpu_mark_split_screen();
    pump();
    ID3D11RenderTargetView* back = gpu_begin_present();
    ASSERT_NE(back, nullptr);
    gpu_present_frame();
    EXPECT_EQ(gpu_screen_count(), 1);
    EXPECT_EQ(gpu_screen_view(0), back);
    EXPECT_EQ(gpu_screen_view(-1), back);
    EXPECT_EQ(gpu_screen_view(1), nullptr);
    int width = 0, height = 0;
    gpu_back_buffer_size(&width, &height);
    for (int index : {-1, 0, 1, 5}) {
        int offset = -1, span_width = -1;
        gpu_screen_span(index, &offset, &span_width);
        EXPECT_EQ(offset, 0) << index;
        EXPECT_EQ(span_width, width) << index;
    }
    EXPECT_FALSE(log.contains("gpu: screen")) << log.text();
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

// A render target of w x h RGBA pixels and the staging texture it is read back through.
void make_picture(int w, int h, RvgHolder<ID3D11Texture2D>& texture, RvgHolder<ID3D11Texture2D>& staging,
                  RvgHolder<ID3D11RenderTargetView>& view) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(w);
    desc.Height = UINT(h);
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    gpu_device()->CreateTexture2D(&desc, nullptr, &texture.object);
    gpu_device()->CreateRenderTargetView(texture.get(), nullptr, &view.object);
    desc.BindFlags = 0;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    gpu_device()->CreateTexture2D(&desc, nullptr, &staging.object);
}

// The overlay drawn into a picture of a known colour, read back and compared pixel by pixel with
// the glyphs' pictures placed by hand.
struct OverlayTarget {
    static const int w = 48, h = 32;
    RvgHolder<ID3D11Texture2D> texture, staging;
    RvgHolder<ID3D11RenderTargetView> view;
    OverlayTarget() {
        make_picture(w, h, texture, staging, view);
        const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f};  // 51, 102, 153
        gpu_context()->ClearRenderTargetView(view.get(), background);
    }
    std::vector<uint32_t> read() {
        gpu_context()->CopyResource(staging.get(), texture.get());
        D3D11_MAPPED_SUBRESOURCE map{};
        std::vector<uint32_t> out;
        if (FAILED(gpu_context()->Map(staging.get(), 0, D3D11_MAP_READ, 0, &map))) return out;
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(map.pData) + y * map.RowPitch);
            out.insert(out.end(), row, row + w);
        }
        gpu_context()->Unmap(staging.get(), 0);
        return out;
    }
};

bool channels_close(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -1 || d > 1) return false;
    }
    return true;
}

TEST_F(GpuTest, OverlayPanelDrawsOverThePicture) {
    OverlayTarget target;
    ASSERT_TRUE(target.view);
    ASSERT_TRUE(overlay_begin(OverlayTarget::w, OverlayTarget::h));
    overlay_rect(2, 2, 40, 26, 0x80000000);  // translucent black panel
    const float pen = overlay_text(6, 9, 2, "\xC3\xA9-", 0xFF50C8FF);
    overlay_end(target.view.get());
    EXPECT_EQ(pen, 6 + 2 * 12);
    const std::vector<uint32_t> got = target.read();
    ASSERT_EQ(got.size(), size_t(OverlayTarget::w * OverlayTarget::h));

    // E with an acute, then a hyphen, 6 units apart, rows from 3 units above the capitals' top.
    const char* const glyphs[12] = {"...#........", "..#.........", "............", "#####.......",
                                    "#...........", "#...........", "####..#####.", "#...........",
                                    "#...........", "#####.......", "............", "............"};
    const uint32_t background = 0xFF996633, text = 0xFF50C8FF;
    // Black at alpha 128/255 over the background: each channel times 127/255.
    const uint32_t panel = 0xFF000000 | uint32_t(153 * 127 / 255.0 + 0.5) << 16 |
                           uint32_t(102 * 127 / 255.0 + 0.5) << 8 | uint32_t(51 * 127 / 255.0 + 0.5);
    int wrong = 0;
    for (int y = 0; y < OverlayTarget::h; ++y) {
        for (int x = 0; x < OverlayTarget::w; ++x) {
            uint32_t want = background;
            if (x >= 2 && x < 42 && y >= 2 && y < 28) want = panel;
            const int gx = (x - 6) / 2, gy = (y - 3) / 2;
            if (x >= 6 && y >= 3 && gx < 12 && gy < 12 && glyphs[gy][gx] == '#') want = text;
            const uint32_t have = got[size_t(y * OverlayTarget::w + x)];
            if (!channels_close(have, want) && ++wrong <= 5) ADD_FAILURE() << x << "," << y << std::hex << " " << have << " != " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(GpuTest, OverlayFrameLimitsAndRefusals) {
    // A frame of no width is refused but its size kept.
    EXPECT_FALSE(overlay_begin(0, 480));
    int width = -1, height = -1;
    overlay_size(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 480);
    overlay_rect(0, 0, 10, 10, 0xFF0000FF);  // no frame: ignored
    overlay_end(nullptr);

    // 65,536 rectangles are drawn, the next is dropped.
    OverlayTarget target;
    ASSERT_TRUE(overlay_begin(OverlayTarget::w, OverlayTarget::h));
    for (int i = 0; i < 65535; ++i) overlay_rect(5, 5, 1, 1, 0x00FFFFFF);  // fully transparent
    overlay_rect(0, 0, 1, 1, 0xFF0000FF);   // the 65,536th: red
    overlay_rect(1, 0, 1, 1, 0xFF00FF00);   // the 65,537th: dropped
    overlay_end(target.view.get());
    std::vector<uint32_t> got = target.read();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], 0xFF0000FFu);
    EXPECT_EQ(got[1], 0xFF996633u);
    EXPECT_EQ(got[size_t(5 * OverlayTarget::w + 5)], 0xFF996633u);

    // A frame ended without a target draws nothing, and the next one starts empty.
    ASSERT_TRUE(overlay_begin(OverlayTarget::w, OverlayTarget::h));
    overlay_rect(0, 0, 48, 32, 0xFF00FF00);
    overlay_end(nullptr);
    ASSERT_TRUE(overlay_begin(OverlayTarget::w, OverlayTarget::h));
    overlay_rect(3, 3, 0, 5, 0xFF00FF00);   // no width: ignored
    overlay_rect(47, 31, 1, 1, 0xFFFFFFFF);
    overlay_end(target.view.get());
    got = target.read();
    EXPECT_EQ(got[0], 0xFF0000FFu);
    EXPECT_EQ(got[size_t(3 * OverlayTarget::w + 3)], 0xFF996633u);
    EXPECT_EQ(got.back(), 0xFFFFFFFFu);
}

// Characters outside the built-in font come from the system's font: a code point above U+FFFF,
// or one that no font has (U+FFFE), gets an empty cell 6 units wide; a Latin letter the built-in
// font lacks (sharp s) is drawn from the system's font, 6 or 12 units wide. A text's width is
// its 6-unit cells (the advances' sum, rounded up) times 6 and the scale.
TEST_F(GpuTest, CharactersOutsideTheBuiltInFontComeFromTheSystemsFont) {
    for (uint32_t code_point : {0xFFFEu, 0x1F600u}) {
        const OverlayGlyphCell cell = overlay_gdi_glyph(code_point);
        EXPECT_FALSE(cell.has_pixels) << std::hex << code_point;
        EXPECT_EQ(cell.advance, 6) << std::hex << code_point;
        for (uint16_t row : cell.rows) EXPECT_EQ(row, 0) << std::hex << code_point;
    }
    const OverlayGlyphCell sharp = overlay_gdi_glyph(0xDF);
    EXPECT_TRUE(sharp.has_pixels);
    EXPECT_TRUE(sharp.advance == 6 || sharp.advance == 12) << sharp.advance;
    for (uint16_t row : sharp.rows) EXPECT_EQ(row & ~0xFFF, 0) << "12 columns at most";
    EXPECT_EQ(overlay_text_width("", 2), 0.0f);
    EXPECT_EQ(overlay_text_width("AB", 3), 2 * 3 * 6.0f);
    EXPECT_EQ(overlay_text_width("@?", 1), 2 * 6.0f) << "below 0x80 every character is a cell";
    EXPECT_EQ(overlay_text_width("A\xC3\x9F", 2), float((6 + sharp.advance + 5) / 6 * 2 * 6));
    EXPECT_EQ(overlay_text_width("A\xEF\xBF\xBE", 1), 2 * 6.0f);
}

// The frame step's panel, the race's song list and the adjustment panel draw over the picture
// while they are up and leave it as it was while they are down.
TEST_F(GpuTest, DisplaysDrawTheirPanelsOnlyWhileTheyAreUp) {
    files->read_settings("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n[Graphics]\r\nVSync=1\r\n");
    ASSERT_TRUE(frame(kBlack));
    int width = 0, height = 0;
    gpu_back_buffer_size(&width, &height);
    RvgHolder<ID3D11Texture2D> texture, staging;
    RvgHolder<ID3D11RenderTargetView> view;
    make_picture(width, height, texture, staging, view);
    ASSERT_TRUE(view);
    struct Case {
        const char* what;
        void (*up)();
        void (*down)();
        void (*draw)(ID3D11RenderTargetView*);
    } cases[] = {
        {"frame step", [] { frame_step_reset(); frame_step_pause(); }, frame_step_reset, frame_step_draw},
        {"song list",
         [] {
             song_osd_reset();
             song_osd_set_song("SONG", "ARTIST", 1, 3);
             song_osd_take_step();  // the race's song changer polls
             song_osd_toggle();
         },
         song_osd_reset, song_osd_draw},
        {"adjustment panel",
         [] {
             cockpit_osd_reset();
             cockpit_osd_open_calibration();
             CockpitOsdRow row{};
             std::strcpy(row.label, "STEERING");
             std::strcpy(row.value, "0");
             cockpit_osd_set_rows_at("CALIBRATION", "", &row, 1, osd_now_ns());
         },
         cockpit_osd_reset, cockpit_osd_draw},
    };
    const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f};  // 51, 102, 153
    for (const Case& c : cases) {
        for (bool up : {false, true}) {
            gpu_context()->ClearRenderTargetView(view.get(), background);
            up ? c.up() : c.down();
            c.draw(view.get());
            gpu_context()->CopyResource(staging.get(), texture.get());
            D3D11_MAPPED_SUBRESOURCE map{};
            ASSERT_TRUE(SUCCEEDED(gpu_context()->Map(staging.get(), 0, D3D11_MAP_READ, 0, &map))) << c.what;
            int changed = 0;
            for (int y = 0; y < height; ++y) {
                const auto* line = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(map.pData) + y * map.RowPitch);
                for (int x = 0; x < width; ++x) changed += !channels_close(line[x], 0xFF996633u);
            }
            gpu_context()->Unmap(staging.get(), 0);
            if (up)
                EXPECT_GT(changed, 0) << c.what << " up";
            else
                EXPECT_EQ(changed, 0) << c.what << " down";
        }
        c.down();
    }
}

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

// A picture of the back buffer's size in one colour, for the overlays drawn over the frame.
struct FramePicture {
    int w = 0, h = 0;
    RvgHolder<ID3D11Texture2D> texture, staging;
    RvgHolder<ID3D11RenderTargetView> view;
    FramePicture() {
        gpu_back_buffer_size(&w, &h);
        make_picture(w, h, texture, staging, view);
        clear();
    }
    void clear() {
        const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        gpu_context()->ClearRenderTargetView(view.get(), background);
    }
    // The pixels of the rows from top (inclusive) to bottom (exclusive) that are not the background.
    int changed(int top, int bottom) {
        gpu_context()->CopyResource(staging.get(), texture.get());
        D3D11_MAPPED_SUBRESOURCE map{};
        if (FAILED(gpu_context()->Map(staging.get(), 0, D3D11_MAP_READ, 0, &map))) return -1;
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(map.pData) + y * map.RowPitch);
            for (int x = 0; x < w; ++x) count += !channels_close(row[x], 0xFF996633);
        }
        gpu_context()->Unmap(staging.get(), 0);
        return count;
    }
};

TEST_F(GpuTest, F2OpensTheSettingsMenuOverTheFrameItsKeysWriteTheFileAndNoticesShow) {
    FramePicture picture;
    ASSERT_TRUE(picture.view);
    ASSERT_GT(picture.h, 100);
    settings_menu_render(picture.view.get());
    EXPECT_EQ(picture.changed(0, picture.h), 0) << "nothing open, no notice: nothing drawn";

    HWND window = window_hwnd();
    SendMessageW(window, WM_SETFOCUS, 0, 0);
    SendMessageW(window, WM_KEYDOWN, VK_F2, 1);
    ASSERT_TRUE(settings_menu_is_open());
    settings_menu_select(0);
    // DISPLAY opened, down to MENU ASPECT, one choice to the right.
    for (WPARAM key : {VK_RIGHT, VK_DOWN, VK_DOWN, VK_RIGHT}) {
        SendMessageW(window, WM_KEYDOWN, key, 1);
        SendMessageW(window, WM_KEYUP, key, LPARAM(0xC0000001u));
    }
    EXPECT_EQ(settings_menu_aspect(), 1);
    EXPECT_EQ(files->ini_value("Display", "MenuAspect"), "16:9");
    settings_menu_render(picture.view.get());
    EXPECT_GT(picture.changed(picture.h / 2 - 8, picture.h / 2 + 8), picture.w / 4) << "the panel across the middle";

    SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_FALSE(settings_menu_is_open());
    picture.clear();
    settings_menu_render(picture.view.get());
    EXPECT_EQ(picture.changed(0, picture.h), 0);
    settings_menu_notice("CAMERA: BUMPER", 2.0);
    settings_menu_render(picture.view.get());
    EXPECT_GT(picture.changed(0, 60), 100) << "the notice at the top";
    EXPECT_EQ(picture.changed(60, picture.h), 0);
    settings_menu_notice("", 0.0);
    settings_set_menu_aspect(0);
}

// RESOLUTION SCALE changed in the menu sizes the game's picture at the next presented frame: the
// 640 x 448 frame scaled to the back buffer times the row's percent.
TEST_F(GpuTest, TheResolutionScaleRowSizesThePictureAtOnce) {
    int w = 0, h = 0;
    gpu_back_buffer_size(&w, &h);
    ASSERT_GT(w, 0);
    settings_set_render_scale(100);
    rvg_targets_init();
    rvg_output_scale_check();  // the frames before the menu opens
    EXPECT_NEAR(rvg_output_scale_x() * 640.0f, float(w), 0.5f);
    EXPECT_NEAR(rvg_output_scale_y() * 448.0f, float(h), 0.5f);

    int row = 0;
    while (row < settings_menu_row_count() && std::strcmp(settings_menu_row(row).label, "RESOLUTION SCALE") != 0) ++row;
    ASSERT_LT(row, settings_menu_row_count());
    HWND window = window_hwnd();
    SendMessageW(window, WM_SETFOCUS, 0, 0);
    SendMessageW(window, WM_KEYDOWN, VK_F2, 1);
    ASSERT_TRUE(settings_menu_is_open());
    settings_menu_select(row);
    const struct {
        WPARAM key;
        int presses;
        int percent;  // 5 % a press; ENTER: 100 %
    } cases[] = {{VK_RIGHT, 2, 110}, {VK_LEFT, 6, 80}, {VK_RETURN, 1, 100}};
    for (const auto& c : cases) {
        for (int i = 0; i < c.presses; ++i) {
            SendMessageW(window, WM_KEYDOWN, c.key, 1);
            SendMessageW(window, WM_KEYUP, c.key, LPARAM(0xC0000001u));
        }
        EXPECT_EQ(files->ini_value("Graphics", "RenderScale"), std::to_string(c.percent));
        LogCapture log;
        rvg_output_scale_check();  // what each presented frame does
        EXPECT_NEAR(rvg_output_scale_x() * 640.0f, float(w) * float(c.percent) / 100.0f, 0.5f) << c.percent;
        EXPECT_NEAR(rvg_output_scale_y() * 448.0f, float(h) * float(c.percent) / 100.0f, 0.5f) << c.percent;
        EXPECT_TRUE(log.contains("resolution scale " + std::to_string(c.percent) + "%")) << log.text();
    }
    SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_FALSE(settings_menu_is_open());
}

}  // namespace
