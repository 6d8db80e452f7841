// The Display page's lists without the window: the settings of section [Display], the display
// modes, refresh rates and window sizes offered, the monitors side by side, and what each list
// shows and selects. display_page_win.cpp asks the system and fills the combo boxes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ui {

struct DisplaySettings {
    int mode = 0;  // 0 windowed, 1 borderless, 2 full screen
    int width = 0, height = 0, refresh = 0;
    int window_width = 1280, window_height = 960;
    std::wstring span_monitors;  // device names joined by commas; empty: one monitor
    std::wstring split_monitor;  // empty: automatic
};

// The keys as the profile functions give them.
struct DisplayKeys {
    std::wstring mode;
    int width = 0, height = 0, refresh = 0, window_width = 1280, window_height = 960;
    std::wstring span_monitors, split_monitor;
};
DisplaySettings display_settings_from_keys(const DisplayKeys& keys);
// Key and value of every key of [Display], in the order they are written.
std::vector<std::pair<std::wstring, std::wstring>> display_keys_to_write(const DisplaySettings& settings);

struct MonitorInfo {
    std::wstring device, friendly;
    int left = 0, top = 0, width = 0, height = 0;
};
struct MonitorSpan {
    std::vector<size_t> monitors;  // left to right
    std::wstring value;
    int width = 0, height = 0;
};
struct DisplayMode {
    int width = 0, height = 0, bits = 0, frequency = 0;
};
struct Size {
    int width = 0, height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

std::wstring size_text(int width, int height);
std::wstring monitor_short_name(const std::wstring& device);
// Each 32-bit size of at least 640 x 480 once, the largest first.
std::vector<Size> display_modes(const std::vector<DisplayMode>& modes);
// The 32-bit frequencies of that size but 0 and 1, each once, highest first.
std::vector<int> refresh_rates(const std::vector<DisplayMode>& modes, int width, int height);
// The 4:3 window sizes that fit in the room; 640 x 480 alone when none does.
std::vector<Size> window_sizes(int room_width, int room_height);
void sort_monitors(std::vector<MonitorInfo>& monitors);
bool monitors_adjacent(const MonitorInfo& a, const MonitorInfo& b);
std::vector<MonitorSpan> monitor_spans(const std::vector<MonitorInfo>& monitors);
std::vector<std::wstring> split_list(const std::wstring& text);
bool same_monitor_set(const std::wstring& a, const std::wstring& b);

struct ChoiceList {
    std::vector<std::wstring> texts;
    int selected = 0;
    bool enabled = true;
};
struct SizeList : ChoiceList {
    std::vector<Size> values;
};
struct NumberList : ChoiceList {
    std::vector<int> values;
};
struct TextList : ChoiceList {
    std::vector<std::wstring> values;
};

std::vector<std::wstring> display_mode_texts();
// Corrections (a full-screen size or rate not offered becomes 0) go into the settings.
SizeList resolution_list(DisplaySettings& settings, Size desktop, const std::vector<Size>& modes,
                         const std::vector<Size>& windows);
NumberList refresh_list(DisplaySettings& settings, Size desktop, const std::vector<DisplayMode>& modes);
TextList multi_monitor_list(const DisplaySettings& settings, const std::vector<MonitorInfo>& monitors);
TextList split_monitor_list(const DisplaySettings& settings, const std::vector<MonitorInfo>& monitors);

}  // namespace ui
