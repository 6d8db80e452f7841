// The Display page's lists from a made-up adapter and monitor layout: the modes and rates
// offered, the window sizes that fit, monitors side by side, and the keys read and written.
#include <gtest/gtest.h>

#include "launcher/ui/display_lists.h"

namespace {

using ui::DisplayMode;
using ui::MonitorInfo;
using ui::Size;

// The rows are chosen to be dropped or merged. For 1920 x 1080 only 144 and 60 come out: 75
// belongs to a 16-bit mode, rate 1 is left out, and the second 60 merges with the first. 600 x 480
// is too narrow to be listed, and 1280 x 720 has one row with rate 0 beside its real 60.
const std::vector<DisplayMode> k_adapter = {
    {1920, 1080, 32, 60}, {1920, 1080, 32, 144}, {1920, 1080, 16, 75}, {1920, 1080, 32, 1},  {1920, 1080, 32, 60},
    {640, 480, 32, 60},   {600, 480, 32, 60},    {1280, 720, 32, 0},   {1280, 1024, 32, 75}, {1280, 720, 32, 60},
};

TEST(DisplayLists, ModesAndRatesOfTheAdapter) {
    EXPECT_EQ(ui::display_modes(k_adapter),
              (std::vector<Size>{{1920, 1080}, {1280, 1024}, {1280, 720}, {640, 480}}));
    EXPECT_EQ(ui::refresh_rates(k_adapter, 1920, 1080), (std::vector<int>{144, 60}));
    EXPECT_EQ(ui::refresh_rates(k_adapter, 1280, 720), (std::vector<int>{60}));
    EXPECT_TRUE(ui::refresh_rates(k_adapter, 800, 600).empty());
    // 1280 x 960 is the largest listed size that fits in 1300 x 1000.
    EXPECT_EQ(ui::window_sizes(1300, 1000), (std::vector<Size>{{640, 480}, {800, 600}, {960, 720}, {1024, 768}, {1280, 960}}));
    // An area one pixel too narrow for the smallest size still gets that size, so the page has
    // something to offer.
    EXPECT_EQ(ui::window_sizes(639, 2000), (std::vector<Size>{{640, 480}}));
    EXPECT_EQ(ui::window_sizes(2880, 2160).size(), 11u);
    EXPECT_EQ(ui::size_text(1920, 1080), L"1920 x 1080");
    EXPECT_EQ(ui::monitor_short_name(L"\\\\.\\DISPLAY2"), L"DISPLAY2");
    EXPECT_EQ(ui::monitor_short_name(L"PLAIN"), L"PLAIN");
}

TEST(DisplayLists, KeysReadWithTheirCorrections) {
    struct Case {
        ui::DisplayKeys keys;
        int mode, width, height, window_width, window_height;
        const wchar_t* split;
    };
    const auto keys = [](const wchar_t* mode, int w, int h, int ww, int wh, const wchar_t* split) {
        ui::DisplayKeys k;
        k.mode = mode;
        k.width = w;
        k.height = h;
        k.window_width = ww;
        k.window_height = wh;
        k.split_monitor = split;
        return k;
    };
    // After the keys come the expected mode, width, height, window width, window height and split
    // monitor. A size is corrected as a pair: 600 x 1080 and 640 x 479 both become 0 x 0, though
    // one side of each is acceptable. Likewise 300 x 960 and 320 x 239 go back to 1280 x 960,
    // while 800 x 600 stays. An unknown mode word becomes 0, case is ignored, and the split value
    // is trimmed before "auto" turns into an empty string.
    const Case cases[] = {
        {keys(L"windowed", 0, 0, 1280, 960, L"auto"), 0, 0, 0, 1280, 960, L""},
        {keys(L"FullScreen", 1920, 1080, 800, 600, L" AUTO\t"), 2, 1920, 1080, 800, 600, L""},
        {keys(L"borderless", 600, 1080, 300, 960, L" \\\\.\\DISPLAY2 "), 1, 0, 0, 1280, 960, L"\\\\.\\DISPLAY2"},
        {keys(L"exclusive", 640, 479, 320, 239, L""), 0, 0, 0, 1280, 960, L""},
    };
    for (const Case& c : cases) {
        const ui::DisplaySettings s = ui::display_settings_from_keys(c.keys);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.window_width, c.window_width);
        EXPECT_EQ(s.window_height, c.window_height);
        EXPECT_EQ(s.split_monitor, c.split);
    }
    ui::DisplaySettings s;
    s.mode = 1;
    s.span_monitors = L"A,B";
    // The checks below go by position, so the order of the written pairs matters as well as their
    // values. The split monitor was left empty and is written as "auto", the reverse of what
    // reading does.
    const auto written = ui::display_keys_to_write(s);
    ASSERT_EQ(written.size(), 8u);
    EXPECT_EQ(written[0], (std::pair<std::wstring, std::wstring>{L"Mode", L"borderless"}));
    EXPECT_EQ(written[4], (std::pair<std::wstring, std::wstring>{L"WindowWidth", L"1280"}));
    EXPECT_EQ(written[6], (std::pair<std::wstring, std::wstring>{L"SpanMonitors", L"A,B"}));
    EXPECT_EQ(written[7], (std::pair<std::wstring, std::wstring>{L"SplitMonitor", L"auto"}));
}

TEST(DisplayLists, FullScreenListsCorrectWhatTheDisplayDoesNotOffer) {
    ui::DisplaySettings s;
    s.mode = 2;
    s.width = 1024;
    s.height = 768;
    s.refresh = 75;
    const Size desktop{1920, 1080};
    // The list builder also corrects the settings it is given. 1024 x 768 is not among the
    // adapter's modes, so the desktop row is selected and the stored size becomes 0 x 0.
    const auto sizes = ui::resolution_list(s, desktop, ui::display_modes(k_adapter), {});
    EXPECT_EQ(sizes.texts.front(), L"Desktop (1920 x 1080)");
    EXPECT_EQ(sizes.selected, 0);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    // This has to follow the resolution list, because it uses the corrected size. With 0 x 0 the
    // rates are those of the 1920 x 1080 desktop, 144 and 60, so the stored 75 is reset to 0.
    const auto rates = ui::refresh_list(s, desktop, k_adapter);
    EXPECT_EQ(rates.texts, (std::vector<std::wstring>{L"Default (60 Hz)", L"144 Hz", L"60 Hz"}));
    EXPECT_EQ(rates.selected, 0);
    EXPECT_EQ(s.refresh, 0);
    s.width = 1280;
    s.height = 1024;
    s.refresh = 75;
    // Row 0 is the desktop and row 1 is 1920 x 1080, which puts 1280 x 1024 in row 2. That mode
    // does offer 75 Hz, the first rate after the default row, so the refresh setting is kept this
    // time.
    EXPECT_EQ(ui::resolution_list(s, desktop, ui::display_modes(k_adapter), {}).selected, 2);
    EXPECT_EQ(ui::refresh_list(s, desktop, k_adapter).selected, 1);
    EXPECT_EQ(s.refresh, 75);

    ui::DisplaySettings w;  // windowed, 1280 x 960 not offered in a small work area
    // The largest size for a 1100 x 900 area is 1024 x 768. A window size outside the list gets a
    // row of its own at the end, unlike a full screen size, which goes back to the desktop.
    const auto windows = ui::resolution_list(w, desktop, {}, ui::window_sizes(1100, 900));
    EXPECT_EQ(windows.texts.back(), L"1280 x 960 (the window's size)");
    EXPECT_EQ(windows.selected, int(windows.texts.size()) - 1);
    EXPECT_TRUE(windows.enabled);
    EXPECT_FALSE(ui::refresh_list(w, desktop, k_adapter).enabled);
}

TEST(DisplayLists, MonitorsSideBySideMakeSpans) {
    // A, B and C in a row (B 1 pixel apart, C half a height lower), D above B, E far right.
    const std::vector<MonitorInfo> monitors = {
        {L"\\\\.\\DISPLAY1", L"Left", 0, 0, 1920, 1080},       {L"\\\\.\\DISPLAY2", L"Middle", 1921, 0, 1920, 1080},
        {L"\\\\.\\DISPLAY3", L"Right", 3841, 540, 1920, 1080}, {L"\\\\.\\DISPLAY4", L"Top", 1921, -1080, 1920, 1080},
        {L"\\\\.\\DISPLAY5", L"Far", 9000, 0, 1280, 1024},
    };
    const auto spans = ui::monitor_spans(monitors);
    // D does not overlap C by half a height; all pairs come before the triple.
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].value, L"\\\\.\\DISPLAY1,\\\\.\\DISPLAY2");
    EXPECT_EQ(spans[1].value, L"\\\\.\\DISPLAY2,\\\\.\\DISPLAY3");
    EXPECT_EQ(spans[2].value, L"\\\\.\\DISPLAY1,\\\\.\\DISPLAY2,\\\\.\\DISPLAY3");
    // The width is the sum of the three monitors, 3 x 1920 = 5760. The one-pixel gap is not
    // counted, nor does the third monitor's offset of 540 add to the height.
    EXPECT_EQ(spans[2].width, 5760);
    EXPECT_EQ(spans[2].height, 1080);
    // The first monitor's right edge is at 100. A neighbour starting at 98 is close enough and one
    // at 103 is not. Sharing 50 of 100 rows is just enough; starting at 51 leaves 49, which is too
    // few.
    EXPECT_TRUE(ui::monitors_adjacent({L"a", L"", 0, 0, 100, 100}, {L"b", L"", 98, 50, 100, 100}));
    EXPECT_FALSE(ui::monitors_adjacent({L"a", L"", 0, 0, 100, 100}, {L"b", L"", 103, 0, 100, 100}));
    EXPECT_FALSE(ui::monitors_adjacent({L"a", L"", 0, 0, 100, 100}, {L"b", L"", 100, 51, 100, 100}));
    // Order, case, spaces and empty items make no difference when two stored spans are compared.
    EXPECT_TRUE(ui::same_monitor_set(L" \\\\.\\display2 ,\\\\.\\DISPLAY1,", spans[0].value));
    EXPECT_FALSE(ui::same_monitor_set(L"\\\\.\\DISPLAY1", spans[0].value));
    EXPECT_EQ(ui::split_list(L" a ,, b\t,"), (std::vector<std::wstring>{L"a", L"b"}));

    ui::DisplaySettings s;
    s.mode = 2;
    // Stored in reverse order and in lower case, this must still select the Middle and Right row:
    // row 0 is Off, row 1 is Left and Middle, row 2 is this pair.
    s.span_monitors = L"\\\\.\\display3,\\\\.\\display2";
    auto multi = ui::multi_monitor_list(s, monitors);
    EXPECT_EQ(multi.texts[0], L"Off");
    EXPECT_EQ(multi.texts[2], L"Middle + Right (3840 x 1080)");
    EXPECT_EQ(multi.selected, 2);
    EXPECT_TRUE(multi.enabled);
    // A stored span that the layout does not offer is shown as an extra last row and stays
    // selected. Its text tells two causes apart: DISPLAY5 exists but is too far away, while
    // DISPLAY7 is not among the monitors.
    s.span_monitors = L"\\\\.\\DISPLAY1,\\\\.\\DISPLAY5";
    multi = ui::multi_monitor_list(s, monitors);
    EXPECT_EQ(multi.texts.back(), L"DISPLAY1 + DISPLAY5 (not side by side)");
    EXPECT_EQ(multi.selected, int(multi.texts.size()) - 1);
    s.span_monitors = L"\\\\.\\DISPLAY1,\\\\.\\DISPLAY7";
    EXPECT_EQ(ui::multi_monitor_list(s, monitors).texts.back(), L"DISPLAY1 + DISPLAY7 (not connected)");

    std::vector<MonitorInfo> same = monitors;
    // The clash with "Left" is found without regard to case.
    same[1].friendly = L"left";  // two monitors of one model: short names for all
    s.span_monitors.clear();
    // Outside full screen the list is still filled but disabled, and with no stored span it
    // selects Off.
    s.mode = 0;
    multi = ui::multi_monitor_list(s, same);
    EXPECT_EQ(multi.texts[1], L"DISPLAY1 + DISPLAY2 (3840 x 1080)");
    EXPECT_EQ(multi.selected, 0);
    EXPECT_FALSE(multi.enabled);

    s.split_monitor = L"\\\\.\\display5";
    auto split = ui::split_monitor_list(s, monitors);
    EXPECT_EQ(split.texts[0], L"Automatic");
    // Row 0 is Automatic, so the fifth monitor is row 5. The stored device name is matched without
    // regard to case.
    EXPECT_EQ(split.texts[5], L"DISPLAY5: Far (1280 x 1024)");
    EXPECT_EQ(split.selected, 5);
    s.split_monitor.clear();
    EXPECT_EQ(ui::split_monitor_list(s, monitors).selected, 0);
}

// Monitors come from the system in any order; the lists show them by left edge, then top edge,
// and the mode list offers the three modes in the mode's order.
TEST(DisplayLists, MonitorsAreListedLeftToRightThenTopToBottom) {
    std::vector<MonitorInfo> monitors = {
        {L"C", L"", 1920, 0, 1920, 1080}, {L"D", L"", -1280, 200, 1280, 1024},
        {L"B", L"", 0, 0, 1920, 1080},    {L"E", L"", 1920, -1080, 1920, 1080},
        {L"A", L"", -1280, -824, 1280, 1024},
    };
    ui::sort_monitors(monitors);
    // Joining the device names lets one comparison check the whole order. D and A share the left
    // edge -1280, and A is higher at -824; E comes before C for the same reason.
    std::wstring order;
    for (const MonitorInfo& m : monitors) order += m.device;
    EXPECT_EQ(order, L"ADBEC");
    const auto spans = ui::monitor_spans(monitors);
    ASSERT_FALSE(spans.empty());
    // D covers rows 200 to 1224, sharing 880 with B. A has the same right edge but ends at row
    // 200, so it shares only 200 of its 1024 rows and makes no pair with B.
    EXPECT_EQ(spans[0].value, L"D,B");  // D's right edge meets B, half of D's height beside it

    EXPECT_EQ(ui::display_mode_texts(), (std::vector<std::wstring>{L"Windowed", L"Borderless window", L"Fullscreen"}));
}

}  // namespace
