// The window's placement, its input state, the device's rules, PNG rows and screenshot names:
// the parts of the display that need no system calls.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devices/gpu/gpu_rules.h"
#include "devices/osd/osd_notice.h"
#include "devices/osd/osd_panel.h"
#include "devices/screenshot/png_pixels.h"
#include "devices/screenshot/screenshot.h"
#include "devices/window/window_input.h"
#include "devices/window/window_layout.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

namespace {

// --- window placement ------------------------------------------------------------------------

struct PlacementCase {
    const char* what;
    int32_t client_width, client_height;
    bool found;
    int32_t x, y;
    WindowRect expected;
};

TEST(WindowLayout, InitialRectangleFollowsTheSettingsAndTheWorkArea) {
    // A frame of 16 x 39 and a work area of 1920 x 1040 at (0, 0).
    const WindowRect work = {0, 0, 1920, 1040};
    const PlacementCase cases[] = {
        {"fits, at its saved place", 1280, 960, true, 100, 50, {100, 50, 1396, 1049}},
        {"fits, on no monitor: centred", 1280, 960, false, -5000, 0, {312, 20, 1608, 1019}},
        // Too tall: available 1904 x 1001; 1904*3 > 1001*4, so height 1001 and width 1334.
        {"too tall: 4:3 by the height", 1600, 1200, false, 0, 0, {285, 0, 1635, 1040}},
        {"too tall at a saved place: kept there", 1600, 1200, true, 10, 0, {10, 0, 1360, 1040}},
    };
    for (const PlacementCase& c : cases) {
        WindowRect r = window_initial_rect(c.client_width, c.client_height, 16, 39, c.found, c.x, c.y, work);
        EXPECT_EQ(r.left, c.expected.left) << c.what;
        EXPECT_EQ(r.top, c.expected.top) << c.what;
        EXPECT_EQ(r.right, c.expected.right) << c.what;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.what;
    }
    // Too wide for a portrait work area of 800 x 1400 at (1920, 0): available 784 x 1361,
    // 784*3 <= 1361*4, so width 784 and height 588; centred.
    const WindowRect portrait = {1920, 0, 2720, 1400};
    WindowRect r = window_initial_rect(3000, 500, 16, 39, false, 0, 0, portrait);
    EXPECT_EQ(r.width(), 800);
    EXPECT_EQ(r.height(), 588 + 39);
    EXPECT_EQ(r.left, 1920);
    EXPECT_EQ(r.top, 386);
}

// --- input state -------------------------------------------------------------------------------

TEST(WindowInput, PressesAreTakenOnceAndOnlyWithFocus) {
    window_input_set_focus(true);
    window_input_clear_keys();
    window_input_key(0x41, true);
    EXPECT_TRUE(window_key_down(0x41));
    EXPECT_TRUE(window_take_key(0x41));
    EXPECT_FALSE(window_take_key(0x41));
    window_input_key(0x41, false);
    EXPECT_FALSE(window_key_down(0x41));

    // A press while unfocused is forgotten by the take, not kept for later.
    window_input_key(0x42, true);
    window_input_set_focus(false);
    EXPECT_FALSE(window_key_down(0x42));
    EXPECT_FALSE(window_take_key(0x42));
    window_input_set_focus(true);
    EXPECT_FALSE(window_take_key(0x42));
    window_input_clear_keys();
    EXPECT_FALSE(window_key_down(0x42));

    EXPECT_FALSE(window_key_down(256));
    EXPECT_FALSE(window_take_key(-1));
    window_input_set_hotkey(23);
    EXPECT_TRUE(window_take_hotkey(23));
    EXPECT_FALSE(window_take_hotkey(23));
    EXPECT_FALSE(window_take_hotkey(24));
}

TEST(WindowInput, MouseButtonsWheelAndPendingMode) {
    window_input_clear_keys();
    EXPECT_FALSE(window_input_button(1, true));
    EXPECT_FALSE(window_input_button(2, true));
    EXPECT_FALSE(window_input_button(1, false));  // the right button is still held
    EXPECT_TRUE(window_input_button(2, false));
    window_input_button(5, true);
    window_input_release_buttons();
    EXPECT_FALSE(window_key_down(5));

    int32_t up0, down0, up1, down1;
    window_mouse_wheel(&up0, &down0);
    window_input_wheel(360);
    window_input_wheel(1);
    window_input_wheel(-120);
    window_mouse_wheel(&up1, &down1);
    EXPECT_EQ(up1 - up0, 2);
    EXPECT_EQ(down1 - down0, 1);

    int mode = 7;
    EXPECT_FALSE(window_take_pending(&mode));
    window_set_pending(2);
    EXPECT_TRUE(window_take_pending(&mode));
    EXPECT_EQ(mode, 2);
    EXPECT_FALSE(window_take_pending(&mode));
}

// --- device rules ------------------------------------------------------------------------------

TEST(GpuRules, VsyncSetsIntervalLatencyAndBuffers) {
    struct Case {
        int vsync;
        bool flip;
        GpuVsyncPlan expected;
    } cases[] = {
        {0, true, {0, 1, 2}}, {1, true, {1, 1, 2}}, {2, true, {1, 2, 3}}, {3, true, {1, 3, 4}},
        {0, false, {0, 1, 1}}, {3, false, {1, 3, 1}},
    };
    for (const Case& c : cases) {
        GpuVsyncPlan plan = gpu_vsync_plan(c.vsync, c.flip);
        EXPECT_EQ(plan.sync_interval, c.expected.sync_interval) << c.vsync << " " << c.flip;
        EXPECT_EQ(plan.frame_latency, c.expected.frame_latency) << c.vsync << " " << c.flip;
        EXPECT_EQ(plan.buffers, c.expected.buffers) << c.vsync << " " << c.flip;
    }
}

// A queue of n frames leaves n - 1 earlier frames in flight when a frame is presented: the frame
// waited for is n - 1 back (the frame itself with a queue of one), still in the ring of queries.
TEST(GpuRules, APresentWaitsForTheFrameThatLeavesTheQueueRoom) {
    struct Case {
        uint64_t frame;
        int latency;
        int64_t waited;
    } cases[] = {
        {0, 1, 0}, {5, 1, 5}, {0, 2, -1}, {1, 2, 0}, {9, 2, 8}, {1, 3, -1}, {2, 3, 0}, {7, 3, 5},
        {9, 0, 9},  // no vsync: a queue of one
        {9, 8, 7},  // deeper than the ring: as deep as it holds
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gpu_frame_waited_for(c.frame, c.latency), c.waited) << c.frame << " " << c.latency;
    }
    for (int latency = 0; latency <= 8; ++latency) {
        const int64_t waited = gpu_frame_waited_for(100, latency);
        EXPECT_LT(100 - waited, kGpuFrameQueries) << "the waited frame's query is not reused yet, latency " << latency;
    }
}

TEST(GpuRules, TearingOnlyWithoutVsyncOutsideExclusiveFullscreen) {
    EXPECT_TRUE(gpu_present_allows_tearing(0, true, false));
    EXPECT_FALSE(gpu_present_allows_tearing(0, true, true));
    EXPECT_FALSE(gpu_present_allows_tearing(1, true, false));
    EXPECT_FALSE(gpu_present_allows_tearing(0, false, false));
}

TEST(GpuRules, RefreshRateAndFullscreenRequest) {
    EXPECT_DOUBLE_EQ(gpu_choose_refresh(2, 143.9, true, 60), 143.9);
    EXPECT_DOUBLE_EQ(gpu_choose_refresh(2, 143.9, false, 75), 75.0);
    EXPECT_DOUBLE_EQ(gpu_choose_refresh(0, 143.9, true, 75), 75.0);
    EXPECT_DOUBLE_EQ(gpu_choose_refresh(1, 0.0, false, 1), 60.0);

    GpuModeRequest desktop = gpu_mode_request(0, 0, 0, 2560, 1440);
    EXPECT_EQ(desktop.width, 2560u);
    EXPECT_EQ(desktop.height, 1440u);
    EXPECT_EQ(desktop.refresh_numerator, 60u);
    EXPECT_EQ(desktop.refresh_denominator, 1u);
    GpuModeRequest asked = gpu_mode_request(1024, 768, 75, 2560, 1440);
    EXPECT_EQ(asked.width, 1024u);
    EXPECT_EQ(asked.height, 768u);
    EXPECT_EQ(asked.refresh_numerator, 75u);
}

std::vector<GpuMonitor> three_monitors() {
    // Listed out of left-to-right order on purpose.
    return {{0, 0, 1920, 1080, "\\\\.\\DISPLAY1"},
            {1920, 0, 3840, 1080, "\\\\.\\DISPLAY2"},
            {-1280, 0, 0, 1024, "\\\\.\\DISPLAY3"}};
}

TEST(GpuRules, SpanListParsesMatchesAndSorts) {
    std::vector<GpuMonitor> m = three_monitors();
    struct Case {
        const char* text;
        std::vector<int> expected;
    } cases[] = {
        {"\\\\.\\display2, \\\\.\\DISPLAY1", {0, 1}},
        {" ,, \\\\.\\DISPLAY1  ,\\\\.\\DISPLAY3,\\\\.\\DISPLAY2", {2, 0, 1}},
        {"\\\\.\\DISPLAY1,\\\\.\\DISPLAY1", {}},           // one monitor twice is one
        {"\\\\.\\DISPLAY1,\\\\.\\DISPLAY9", {}},           // unknown names are skipped
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(gpu_span_list(c.text, m), c.expected) << c.text;
    // A name past 63 characters ends there.
    std::string long_name = "\\\\.\\DISPLAY1" + std::string(60, 'x') + ",\\\\.\\DISPLAY2";
    EXPECT_EQ(gpu_span_list(long_name.c_str(), m), std::vector<int>{});
}

TEST(GpuRules, SpanTargetAndWantedScreens) {
    std::vector<GpuMonitor> m = three_monitors();
    std::vector<int> span = {2, 0, 1};
    EXPECT_EQ(gpu_span_target(0, span, 0), -1);
    EXPECT_EQ(gpu_span_target(1, span, 1), 1);
    EXPECT_EQ(gpu_span_target(2, {0, 1}, 2), 0);  // the middle entry of two is the first
    EXPECT_EQ(gpu_span_target(2, span, -1), 0);
    EXPECT_EQ(gpu_span_target(1, {}, 0), -1);

    GpuWanted spanning = gpu_wanted_screens(1, span, 0, -1, m, "");
    EXPECT_TRUE(spanning.span);
    EXPECT_EQ(spanning.monitors, (std::vector<int>{2, 1}));
    // Windowed never spans.
    EXPECT_TRUE(gpu_wanted_screens(0, span, 0, -1, m, "").monitors.empty());

    // Split screen: the nearest centre (DISPLAY3's centre is 1280 away, DISPLAY2's 1920).
    GpuWanted split = gpu_wanted_screens(0, {}, 0, 100, m, "");
    EXPECT_FALSE(split.span);
    EXPECT_EQ(split.monitors, std::vector<int>{2});
    EXPECT_EQ(gpu_wanted_screens(0, {}, 0, 100, m, "\\\\.\\DISPLAY2").monitors, std::vector<int>{1});
    // Naming the window's own monitor falls back to the nearest.
    EXPECT_EQ(gpu_wanted_screens(0, {}, 0, 100, m, "\\\\.\\DISPLAY1").monitors, std::vector<int>{2});
    EXPECT_TRUE(gpu_wanted_screens(0, {}, 0, 4000, m, "").monitors.empty());
    EXPECT_TRUE(gpu_wanted_screens(0, {}, 0, 100, {m[0]}, "").monitors.empty());
}

TEST(GpuRules, SpanLayoutScalesToTheBackBufferHeight) {
    // Game window 1920x1080 at 0, a 1280x1024 screen at -1280, a 2560x1440 screen at 1920.
    std::vector<GpuSpanEntry> entries = {{1920, 1080, 0}, {1280, 1024, -1280}, {2560, 1440, 1920}};
    GpuSpanLayout layout = gpu_span_layout(entries, true, 1080);
    EXPECT_EQ(layout.order, (std::vector<int>{1, 0, 2}));
    // 1280 * 1080 / 1024 = 1350; 2560 * 1080 / 1440 = 1920.
    EXPECT_EQ(layout.widths, (std::vector<int32_t>{1920, 1350, 1920}));
    EXPECT_EQ(layout.offsets, (std::vector<int32_t>{1350, 0, 3270}));
    EXPECT_EQ(layout.total, 5190);
    GpuSpanLayout unsorted = gpu_span_layout(entries, false, 1080);
    EXPECT_EQ(unsorted.offsets, (std::vector<int32_t>{0, 1920, 3270}));
    // A zero-height entry counts as height 1; a zero width still takes one column.
    GpuSpanLayout odd = gpu_span_layout({{0, 0, 0}}, false, 10);
    EXPECT_EQ(odd.widths, std::vector<int32_t>{1});
}

TEST(GpuRules, EachPresentFailureIsLoggedOnceUntilTheSlotsAreFull) {
    GpuFailureLog log;
    EXPECT_TRUE(log.shouldLog("the game window", 0x887A0005));
    EXPECT_FALSE(log.shouldLog("the game window", 0x887A0005));
    EXPECT_TRUE(log.shouldLog("a screen", 0x887A0005));
    for (uint32_t e = 1; e <= 6; ++e) EXPECT_TRUE(log.shouldLog("a screen", e));
    EXPECT_FALSE(log.shouldLog("a screen", 3));
    // All eight taken: new texts are logged every time.
    EXPECT_TRUE(log.shouldLog("a screen", 99));
    EXPECT_TRUE(log.shouldLog("a screen", 99));
}

// --- PNG rows ----------------------------------------------------------------------------------

TEST(PngPixels, TheHeaderGivesTheSizeWithoutDecoding) {
    // The signature, the IHDR chunk's length 13 and type, width 0x00000401, height 0x00012345.
    const std::string head("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x04\x01\0\x01\x23\x45\x08\x06\0\0\0", 29);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(png_header_size(head.data(), head.size(), &width, &height));
    EXPECT_EQ(width, 1025u);
    EXPECT_EQ(height, 74565u);
    ASSERT_TRUE(png_header_size(head.data(), 24, &width, &height)) << "the size ends at byte 24";
    const struct {
        const char* what;
        size_t at;
        char value;
        size_t size;
    } refused[] = {{"23 bytes", 0, '\x89', 23}, {"another signature", 1, 'J', 29}, {"a broken signature", 7, 'x', 29},
                   {"a longer first chunk", 11, '\x0E', 29}, {"another first chunk", 12, 'i', 29},
                   {"a first chunk of another type", 15, 'T', 29}};
    for (const auto& c : refused) {
        std::string bad = head;
        bad[c.at] = c.value;
        EXPECT_FALSE(png_header_size(bad.data(), c.size, &width, &height)) << c.what;
    }
    EXPECT_FALSE(png_header_size(nullptr, 29, &width, &height));
}

TEST(PngPixels, LimitsRatioAndRows) {
    EXPECT_TRUE(png_size_ok(16384, 8192));
    EXPECT_FALSE(png_size_ok(16384, 8193));  // 16384 x 8193 x 4 exceeds 512 MiB
    EXPECT_FALSE(png_size_ok(16385, 1));
    EXPECT_FALSE(png_size_ok(1, 16385));
    EXPECT_FALSE(png_size_ok(0, 1));
    EXPECT_TRUE(png_size_ok(1, 1));

    EXPECT_DOUBLE_EQ(png_pixel_ratio(64.0, 96.0), 1.5);
    EXPECT_DOUBLE_EQ(png_pixel_ratio(0.0, 96.0), 1.0);
    EXPECT_DOUBLE_EQ(png_pixel_ratio(96.0, -1.0), 1.0);
    double x, y;
    png_resolution_for_ratio(1.5, &x, &y);
    EXPECT_DOUBLE_EQ(x, 64.0);
    EXPECT_DOUBLE_EQ(y, 96.0);

    const uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 3 x 1
    std::vector<uint8_t> rows;
    png_rows_from_rgba(rgba, 3, 1, false, &rows);
    EXPECT_EQ(rows, (std::vector<uint8_t>{3, 2, 1, 7, 6, 5, 11, 10, 9}));
    png_rows_from_rgba(rgba, 3, 1, true, &rows);
    EXPECT_EQ(rows, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12}));
}

// --- screenshot names and state ---------------------------------------------------------------

bool in_set(const std::string& name, void* context) { return static_cast<std::set<std::string>*>(context)->count(name); }

TEST(Screenshot, NamesByTimeAndNumber) {
    ScreenshotTime t = {2026, 3, 7, 9, 5, 1};
    std::string base = screenshot_base_name(t);
    EXPECT_EQ(base, "kz8pc_2026-03-07_09-05-01");
    std::set<std::string> existing;
    EXPECT_EQ(screenshot_choose_name(base, in_set, &existing), base + ".png");
    existing.insert(base + ".png");
    EXPECT_EQ(screenshot_choose_name(base, in_set, &existing), base + "_2.png");
    for (int n = 2; n <= 99; ++n) existing.insert(base + "_" + std::to_string(n) + ".png");
    EXPECT_EQ(screenshot_choose_name(base, in_set, &existing), "");
}

#ifndef _WIN32
std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

// A captured picture goes to a writer thread that makes the folder and names the file by the
// local time; the host build (this test's) writes no PNG, so the picture is logged as not written with its
// name and size, the screen says so, and nothing stays busy.
TEST(Screenshot, APictureThatCannotBeWrittenIsLoggedAndShownAsSuch) {
    settings_fixture files("shot");
    files.init();  // no game data: the folders beside the program are settled all the same
    const std::string folder = paths_screenshots();
    ASSERT_EQ(folder.rfind(files.program, 0), 0u) << folder;
    LogCapture log;
    const std::string before = local_stamp();
    screenshot_capture(std::vector<uint8_t>(4 * 3 * 4, 0x80), 4, 3);
    for (int i = 0; i < 10000 && screenshot_busy() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string after = local_stamp();
    ASSERT_EQ(screenshot_busy(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << log.text();
    const std::string head = "screenshot: " + folder + "kz8pc_", tail = ".png (4 x 3) could not be written";
    ASSERT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
    ASSERT_GT(lines[0].size(), head.size() + tail.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
    const std::string stamp = lines[0].substr(head.size(), lines[0].size() - head.size() - tail.size());
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)"))) << stamp;
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    std::string shown;
    ASSERT_TRUE(osd_notice_shown(osd_now_ns(), &shown));
    EXPECT_EQ(shown, "SCREENSHOT COULD NOT BE WRITTEN (SEE THE LOG)");
}
#endif

TEST(Screenshot, RequestIsTakenOnceAtAPresent) {
    EXPECT_EQ(screenshot_busy(), 0);
    EXPECT_FALSE(screenshot_pending());
    screenshot_hotkey();
    screenshot_hotkey();  // a second press while requested only asks again
    EXPECT_EQ(screenshot_busy(), 1);
    EXPECT_TRUE(screenshot_pending());
    EXPECT_EQ(screenshot_busy(), 1);  // capturing
    EXPECT_FALSE(screenshot_pending());
    screenshot_not_taken("NO PICTURE SHOWN");
    EXPECT_EQ(screenshot_busy(), 0);
}

}  // namespace
