/*
 * Turns the keys of [Display], the display modes and the monitor rectangles into corrected
 * settings and combo box contents, and the settings back into key texts. In each list, texts and
 * values run in parallel, and selected is an index into both. display_modes and window_sizes
 * supply what resolution_list shows, and monitor_spans supplies multi_monitor_list. In full
 * screen, resolution_list has to run before refresh_list, because it may reset the size that
 * refresh_list then takes the rates for. A saved window size or monitor that is not offered gets
 * an entry of its own, while a full-screen size or rate that is not offered falls back to 0.
 */
#include "launcher/ui/display_lists.h"

#include <algorithm>
#include <cwctype>

#include "base/text/util.h"
#include "launcher/ui/game_start.h"

namespace ui {

namespace {

// Smallest first, and window_sizes keeps this order, whereas display_modes puts the largest first.
const Size k_window_sizes[] = {{640, 480},   {800, 600},   {960, 720},   {1024, 768},  {1280, 960}, {1440, 1080},
                               {1600, 1200}, {1920, 1440}, {2048, 1536}, {2560, 1920}, {2880, 2160}};

std::wstring trim(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    // Blank text has to leave here: substr with a start of npos would throw.
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// The pattern is translated before the value goes in, so tr_wide sees the fixed English text and
// not one with a size or a name in it. A translation without %s comes back as it is, without the
// value.
std::wstring fill(const std::wstring& english, const std::wstring& value) {
    std::wstring text = tr_wide(english);
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos) text.replace(at, 2, value);
    return text;
}

std::wstring joined(const std::vector<std::wstring>& parts, const wchar_t* between) {
    std::wstring out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? between : L"") + parts[i];
    return out;
}

}  // namespace

DisplaySettings display_settings_from_keys(const DisplayKeys& keys) {
    DisplaySettings s;
    // Text that matches neither word gives 0, windowed.
    s.mode = same_folder(keys.mode, L"borderless") ? 1 : same_folder(keys.mode, L"fullscreen") ? 2 : 0;
    s.width = keys.width;
    s.height = keys.height;
    // Width and height are reset as a pair, as 0 x 0 stands for the desktop's size: 1920 x 400
    // becomes 0 x 0, not 1920 x 0.
    if (s.width < 640 || s.height < 480) s.width = s.height = 0;
    s.refresh = keys.refresh;
    s.window_width = keys.window_width;
    s.window_height = keys.window_height;
    // The window has a lower minimum than the full-screen size and falls back to a real size, not
    // to 0: 300 x 900 becomes 1280 x 960.
    if (s.window_width < 320 || s.window_height < 240) {
        s.window_width = 1280;
        s.window_height = 960;
    }
    s.span_monitors = trim(keys.span_monitors);
    s.split_monitor = trim(keys.split_monitor);
    // In the settings an empty name means automatic; display_keys_to_write turns it back into
    // "auto".
    if (same_folder(s.split_monitor, L"auto")) s.split_monitor.clear();
    return s;
}

std::vector<std::pair<std::wstring, std::wstring>> display_keys_to_write(const DisplaySettings& s) {
    static const wchar_t* const modes[] = {L"windowed", L"borderless", L"fullscreen"};
    // The clamp keeps the index inside the three words, so a mode of 5 is written as fullscreen.
    return {{L"Mode", modes[std::clamp(s.mode, 0, 2)]},
            {L"Width", std::to_wstring(s.width)},
            {L"Height", std::to_wstring(s.height)},
            {L"Refresh", std::to_wstring(s.refresh)},
            {L"WindowWidth", std::to_wstring(s.window_width)},
            {L"WindowHeight", std::to_wstring(s.window_height)},
            {L"SpanMonitors", s.span_monitors},
            {L"SplitMonitor", s.split_monitor.empty() ? std::wstring(L"auto") : s.split_monitor}};
}

std::wstring size_text(int width, int height) { return std::to_wstring(width) + L" x " + std::to_wstring(height); }

// Keeps what follows the last backslash: \\.\DISPLAY1 gives DISPLAY1. A name without a backslash
// is returned whole.
std::wstring monitor_short_name(const std::wstring& device) {
    const size_t at = device.rfind(L'\\');
    return at == std::wstring::npos ? device : device.substr(at + 1);
}

std::vector<Size> display_modes(const std::vector<DisplayMode>& modes) {
    std::vector<Size> sizes;
    for (const DisplayMode& m : modes) {
        if (m.bits != 32 || m.width < 640 || m.height < 480) continue;
        const Size size{m.width, m.height};
        // The same size can come with several frequencies, so it is looked up before it is added.
        if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
    }
    std::sort(sizes.begin(), sizes.end(), [](const Size& a, const Size& b) {
        // Height decides between equal widths: 1920 x 1200 comes before 1920 x 1080.
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
    return sizes;
}

std::vector<int> refresh_rates(const std::vector<DisplayMode>& modes, int width, int height) {
    std::vector<int> rates;
    for (const DisplayMode& m : modes) {
        if (m.bits != 32 || m.width != width || m.height != height || m.frequency <= 1) continue;
        if (std::find(rates.begin(), rates.end(), m.frequency) == rates.end()) rates.push_back(m.frequency);
    }
    std::sort(rates.begin(), rates.end(), [](int a, int b) { return a > b; });
    return rates;
}

std::vector<Size> window_sizes(int room_width, int room_height) {
    std::vector<Size> sizes;
    for (const Size& size : k_window_sizes) {
        if (size.width <= room_width && size.height <= room_height) sizes.push_back(size);
    }
    if (sizes.empty()) sizes.push_back({640, 480});
    return sizes;
}

// Orders by left edge, then by top edge; monitors at the same position keep the order they came
// in. The indexes in MonitorSpan refer to the vector as it was passed to monitor_spans, so sorting
// it afterwards would make them point to other monitors.
void sort_monitors(std::vector<MonitorInfo>& monitors) {
    std::stable_sort(monitors.begin(), monitors.end(), [](const MonitorInfo& a, const MonitorInfo& b) {
        return a.left != b.left ? a.left < b.left : a.top < b.top;
    });
}

// Tests whether b continues a on its right, so swapping the arguments changes the answer. The
// edges may be up to 2 pixels apart or overlapping, and the shared height must be at least half of
// the lower monitor's. With two monitors 1080 high, b starting 540 lower still passes (540 * 2 >=
// 1080), but 600 lower leaves 480 and fails.
bool monitors_adjacent(const MonitorInfo& a, const MonitorInfo& b) {
    const int gap = b.left - (a.left + a.width);
    if (gap < -2 || gap > 2) return false;
    const int overlap = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
    return overlap * 2 >= std::min(a.height, b.height);
}

// Builds each left-to-right chain of adjacent monitors, starting with one chain per monitor. Three
// in a row give {0}, {1}, {2}, then {0,1}, {1,2}, then {0,1,2}; the single ones are seeds and are
// dropped at the end, which leaves three spans.
std::vector<MonitorSpan> monitor_spans(const std::vector<MonitorInfo>& monitors) {
    std::vector<std::vector<size_t>> chains;
    for (size_t i = 0; i < monitors.size(); ++i) chains.push_back({i});
    // The list grows while it is walked, so the size is read again on each pass. It comes to an
    // end because a link leads to the right: with monitors wider than 2 pixels, the next left edge
    // is beyond the last one and no monitor can return in its own chain.
    for (size_t c = 0; c < chains.size(); ++c) {
        for (size_t m = 0; m < monitors.size(); ++m) {
            if (!monitors_adjacent(monitors[chains[c].back()], monitors[m])) continue;
            // Extends a copy, as the shorter chain stays a choice of its own and may still
            // continue with another monitor.
            std::vector<size_t> longer = chains[c];
            longer.push_back(m);
            chains.push_back(std::move(longer));
        }
    }
    std::vector<MonitorSpan> spans;
    for (const std::vector<size_t>& chain : chains) {
        if (chain.size() < 2) continue;
        MonitorSpan span;
        span.monitors = chain;
        std::vector<std::wstring> names;
        span.height = monitors[chain[0]].height;
        for (size_t m : chain) {
            names.push_back(monitors[m].device);
            span.width += monitors[m].width;
            // Widths add up, but the height is that of the lowest monitor: 1920 x 1080 beside 2560
            // x 1440 gives 4480 x 1080.
            span.height = std::min(span.height, monitors[m].height);
        }
        span.value = joined(names, L",");
        spans.push_back(std::move(span));
    }
    return spans;
}

std::vector<std::wstring> split_list(const std::wstring& text) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(L',', start);
        // After a comma at the very end, start equals the text's length; substr allows that and
        // gives an empty piece, which is dropped. "A, ,B," gives A and B.
        std::wstring piece = trim(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    return pieces;
}

// Compares without regard to order, case or blanks around the commas: "b, A" equals "a,B".
// Repeated names count, so "A,A" differs from "A".
bool same_monitor_set(const std::wstring& a, const std::wstring& b) {
    std::vector<std::wstring> x = split_list(a), y = split_list(b);
    for (auto* list : {&x, &y}) {
        for (std::wstring& piece : *list) {
            for (wchar_t& c : piece) c = wchar_t(std::towupper(wint_t(c)));
        }
        std::sort(list->begin(), list->end());
    }
    return x == y;
}

std::vector<std::wstring> display_mode_texts() {
    return {tr_wide(L"Windowed"), tr_wide(L"Borderless window"), tr_wide(L"Fullscreen")};
}

SizeList resolution_list(DisplaySettings& s, Size desktop, const std::vector<Size>& modes,
                         const std::vector<Size>& windows) {
    SizeList list;
    if (s.mode == 0) {
        int selected = -1;
        for (const Size& size : windows) {
            if (size == Size{s.window_width, s.window_height}) selected = int(list.values.size());
            list.texts.push_back(size_text(size.width, size.height));
            list.values.push_back(size);
        }
        // A saved size that is not among those offered, such as 1000 x 700, is added at the end
        // and selected, so opening the list doesn't change it.
        if (selected < 0) {
            selected = int(list.values.size());
            list.texts.push_back(fill(L"%s (the window's size)", size_text(s.window_width, s.window_height)));
            list.values.push_back({s.window_width, s.window_height});
        }
        list.selected = selected;
        return list;
    }
    list.texts.push_back(fill(L"Desktop (%s)", size_text(desktop.width, desktop.height)));
    list.values.push_back({0, 0});
    // Borderless shows the desktop's size alone. The saved full-screen size stays in the settings,
    // ready for a change back to full screen.
    if (s.mode == 1) {
        list.enabled = false;
        return list;
    }
    for (const Size& size : modes) {
        if (size == Size{s.width, s.height}) list.selected = int(list.values.size());
        list.texts.push_back(size_text(size.width, size.height));
        list.values.push_back(size);
    }
    // Index 0 is the desktop entry, so 0 here means that no mode matched. Clearing the size makes
    // refresh_list use the desktop's rates instead of those of a size that isn't offered.
    if (list.selected == 0) s.width = s.height = 0;
    return list;
}

NumberList refresh_list(DisplaySettings& s, Size desktop, const std::vector<DisplayMode>& modes) {
    NumberList list;
    // Outside full screen s.refresh is left alone, so the saved rate survives a change of mode.
    if (s.mode != 2) {
        list.texts.push_back(s.mode == 1 ? tr_wide(L"The desktop's") : std::wstring(L"-"));
        list.values.push_back(0);
        list.enabled = false;
        return list;
    }
    const Size size = s.width > 0 ? Size{s.width, s.height} : desktop;
    list.texts.push_back(tr_wide(L"Default (60 Hz)"));
    list.values.push_back(0);
    for (int rate : refresh_rates(modes, size.width, size.height)) {
        if (rate == s.refresh) list.selected = int(list.values.size());
        list.texts.push_back(std::to_wstring(rate) + L" Hz");
        list.values.push_back(rate);
    }
    // Without a match, selected is still 0 and its value is 0: a saved 144 with 120 and 60 offered
    // becomes the default.
    s.refresh = list.values[size_t(list.selected)];
    return list;
}

TextList multi_monitor_list(const DisplaySettings& s, const std::vector<MonitorInfo>& monitors) {
    // Friendly names are used when every monitor has one and no two are the same; otherwise all
    // the spans take the short device names, so that two equal monitors can be told apart.
    bool friendly = true;
    for (size_t i = 0; i < monitors.size() && friendly; ++i) {
        if (monitors[i].friendly.empty()) friendly = false;
        for (size_t j = 0; j < i && friendly; ++j) {
            if (same_folder(monitors[i].friendly, monitors[j].friendly)) friendly = false;
        }
    }
    TextList list;
    list.texts.push_back(tr_wide(L"Off"));
    list.values.push_back(std::wstring());
    int selected = -1;
    for (const MonitorSpan& span : monitor_spans(monitors)) {
        std::vector<std::wstring> names;
        for (size_t m : span.monitors) {
            names.push_back(friendly ? monitors[m].friendly : monitor_short_name(monitors[m].device));
        }
        // The comparison ignores order, so a saved "B,A" selects the span "A,B"; the entry's value
        // is then the span's left-to-right text.
        if (selected < 0 && same_monitor_set(span.value, s.span_monitors)) selected = int(list.values.size());
        list.texts.push_back(joined(names, L" + ") + L" (" + size_text(span.width, span.height) + L")");
        list.values.push_back(span.value);
    }
    // The saved monitors form no span now. An entry with the saved text unchanged keeps the
    // choice, under short device names, since a monitor that is absent has no friendly name to
    // show.
    if (selected < 0 && !s.span_monitors.empty()) {
        std::vector<std::wstring> names;
        bool connected = true;
        for (const std::wstring& saved : split_list(s.span_monitors)) {
            names.push_back(monitor_short_name(saved));
            const bool found = std::any_of(monitors.begin(), monitors.end(),
                                           [&](const MonitorInfo& m) { return same_folder(m.device, saved); });
            // One missing monitor is enough for "not connected"; "not side by side" means that all
            // were found but don't form a chain.
            connected = connected && found;
        }
        selected = int(list.values.size());
        list.texts.push_back(fill(connected ? L"%s (not side by side)" : L"%s (not connected)", joined(names, L" + ")));
        list.values.push_back(s.span_monitors);
    }
    list.selected = selected < 0 ? 0 : selected;
    // The saved choice is still selected in windowed mode, where the list is merely disabled.
    list.enabled = s.mode != 0;
    return list;
}

TextList split_monitor_list(const DisplaySettings& s, const std::vector<MonitorInfo>& monitors) {
    TextList list;
    list.texts.push_back(tr_wide(L"Automatic"));
    list.values.push_back(std::wstring());
    int selected = -1;
    for (const MonitorInfo& m : monitors) {
        // The full device name is compared and stored, while the text shows its short form. The
        // first match wins.
        if (selected < 0 && !s.split_monitor.empty() && same_folder(m.device, s.split_monitor)) {
            selected = int(list.values.size());
        }
        std::wstring text = monitor_short_name(m.device);
        if (!m.friendly.empty()) text += L": " + m.friendly;
        list.texts.push_back(text + L" (" + size_text(m.width, m.height) + L")");
        list.values.push_back(m.device);
    }
    // Keeps a saved monitor that is absent selectable, so its name isn't replaced by Automatic.
    if (selected < 0 && !s.split_monitor.empty()) {
        selected = int(list.values.size());
        list.texts.push_back(fill(L"%s (not connected)", monitor_short_name(s.split_monitor)));
        list.values.push_back(s.split_monitor);
    }
    list.selected = selected < 0 ? 0 : selected;
    return list;
}

}  // namespace ui
