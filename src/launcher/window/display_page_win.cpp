// The Display page's five lists: what the system offers (display modes, the monitors and their
// names), filled into the combo boxes, and the choices written to [Display] of kz8pc.ini.
#include <windows.h>

#include "base/text/util.h"
#include "launcher/ui/display_lists.h"
#include "launcher/window/window_state_win.h"

namespace ui {

namespace {

// The ids run without a gap, so an id minus id_first indexes both k_labels and DisplayPage::lists:
// 1008 gives 2, the refresh rate. A new list has to keep ids, labels and the array size in step.
constexpr int id_first = 1006, id_last = 1010;
const wchar_t* const k_labels[] = {L"Display mode", L"Resolution", L"Refresh rate", L"Multi-Monitor",
                                   L"Split screen 2nd monitor"};

// The combo boxes hold only texts. The four vectors hold the values behind the rows, in the same
// order, so a selected index is looked up here. Each vector must be replaced whenever its list is
// refilled, or a choice would save the wrong value.
struct DisplayPage {
    DisplaySettings settings;
    HWND lists[5] = {};
    std::vector<Size> resolutions;
    std::vector<int> rates;
    std::vector<std::wstring> spans, splits;
};

DisplayPage g_page;

// Does no range check, so callers pass 1006 to 1010 only. The result is null until
// add_display_list has made that row.
HWND list(int id) { return g_page.lists[id - id_first]; }

// Replaces the rows, the selection and the enabled state in one go. CB_SETCURSEL sends no
// CBN_SELCHANGE, so a refill is not taken for a choice by the user.
void show(int id, const ChoiceList& choices) {
    HWND combo = list(id);
    if (!combo) return;
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const std::wstring& text : choices.texts) SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(text.c_str()));
    SendMessageW(combo, CB_SETCURSEL, WPARAM(choices.selected), 0);
    EnableWindow(combo, choices.enabled);
}

// Asks for modes by rising index until the call fails. A size comes back once for each refresh
// rate and colour depth it has, so duplicates of a size are normal here.
std::vector<DisplayMode> all_modes() {
    std::vector<DisplayMode> modes;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i) {
        modes.push_back({int(mode.dmPelsWidth), int(mode.dmPelsHeight), int(mode.dmBitsPerPel), int(mode.dmDisplayFrequency)});
    }
    return modes;
}

// Takes the mode now in force; the system metrics serve only when that call fails.
Size desktop_size() {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return {int(mode.dmPelsWidth), int(mode.dmPelsHeight)};
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

std::vector<Size> offered_window_sizes() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Measures the window frame around a 100 by 100 client area. If the frame comes back as -8,
    // -31, 108, 108, extra_w is 116 - 100 = 16 and extra_h is 139 - 100 = 39, so a work area of
    // 1920 by 1040 leaves 1904 by 1001 for the client area.
    RECT frame{0, 0, 100, 100};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    const int extra_w = frame.right - frame.left - 100, extra_h = frame.bottom - frame.top - 100;
    return window_sizes(work.right - work.left - extra_w, work.bottom - work.top - extra_h);
}

// Each active path joins a source, which has the GDI device name, to a target, which has the
// monitor's own name. Matching on the device name carries that name over; where a call fails,
// friendly stays empty.
void add_friendly_names(std::vector<MonitorInfo>& monitors) {
    std::vector<DISPLAYCONFIG_PATH_INFO> paths;
    std::vector<DISPLAYCONFIG_MODE_INFO> modes;
    LONG result = ERROR_INSUFFICIENT_BUFFER;
    // The display setup can change between asking for the sizes and filling the buffers. The query
    // then reports a short buffer, and both steps are repeated with new sizes.
    while (result == ERROR_INSUFFICIENT_BUFFER) {
        UINT32 path_count = 0, mode_count = 0;
        if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) != ERROR_SUCCESS) return;
        paths.resize(path_count);
        // Keeps at least one element, so that data() has storage to point at even when the system
        // reports no modes.
        modes.resize(mode_count ? mode_count : 1);
        mode_count = UINT32(modes.size());
        result = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count, modes.data(), nullptr);
        // The query sets path_count to the number of paths it filled in; cutting the vector to it
        // keeps blank entries out of the loop below.
        paths.resize(path_count);
    }
    if (result != ERROR_SUCCESS) return;
    for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
        source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        source.header.size = sizeof source;
        source.header.adapterId = path.sourceInfo.adapterId;
        source.header.id = path.sourceInfo.id;
        DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
        target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
        target.header.size = sizeof target;
        target.header.adapterId = path.targetInfo.adapterId;
        target.header.id = path.targetInfo.id;
        if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS ||
            DisplayConfigGetDeviceInfo(&target.header) != ERROR_SUCCESS || !target.monitorFriendlyDeviceName[0]) {
            continue;
        }
        for (MonitorInfo& m : monitors) {
            // With mirrored screens one source has several targets. The empty() test lets the
            // first name found stand.
            if (m.friendly.empty() && CompareStringOrdinal(m.device.c_str(), -1, source.viewGdiDeviceName, -1, TRUE) == CSTR_EQUAL) {
                m.friendly = target.monitorFriendlyDeviceName;
            }
        }
    }
}

// The context is monitor_list's local vector, which outlives the enumeration because
// EnumDisplayMonitors returns only after the last callback. Returning TRUE even after a failed
// query keeps the remaining monitors coming.
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM context) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        // These are virtual screen coordinates, so a monitor left of the primary one has a
        // negative left: -1920 to 0 is stored as left -1920, width 1920.
        const RECT& r = info.rcMonitor;
        reinterpret_cast<std::vector<MonitorInfo>*>(context)->push_back(
            {info.szDevice, std::wstring(), int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)});
    }
    return TRUE;
}

std::vector<MonitorInfo> monitor_list() {
    std::vector<MonitorInfo> monitors;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, LPARAM(&monitors));
    sort_monitors(monitors);
    add_friendly_names(monitors);
    return monitors;
}

void fill_refresh_list() {
    NumberList rates = refresh_list(g_page.settings, desktop_size(), all_modes());
    g_page.rates = rates.values;
    show(1008, rates);
}

// Also refills the refresh rates, which are worked out from the same settings. Callers therefore
// change g_page.settings first and need no second call.
void fill_resolution_list() {
    SizeList sizes = resolution_list(g_page.settings, desktop_size(), display_modes(all_modes()), offered_window_sizes());
    g_page.resolutions = sizes.values;
    show(1007, sizes);
    fill_refresh_list();
}

// Writes every key that display_keys_to_write yields for the current settings, not just the one
// behind the list that changed.
void save_display_mode() {
    const std::wstring path = shared_ini_path();
    for (const auto& [key, value] : display_keys_to_write(g_page.settings)) {
        ini_write(path, L"Display", key.c_str(), value.c_str());
    }
}

}  // namespace

void add_display_list(int page, int id) {
    if (id < id_first || id > id_last) return;
    LauncherState& s = state();
    // Read before add_combo_row, because afterwards back() is the new row. The new row takes over
    // the sub-tab of the row before it on the same page, or 0 when it is the page's first.
    const int sub_tab = s.page_rows.empty() || s.page_rows.back().page != page ? 0 : s.page_rows.back().sub_tab;
    g_page.lists[id - id_first] = add_combo_row(page, tr_wide(k_labels[id - id_first]), id);
    s.page_rows.back().sub_tab = sub_tab;
}

// Both lists come from one snapshot of the monitors, so they cannot disagree. The settings in
// memory are used; the ini file is not read again.
void fill_monitor_lists() {
    const std::vector<MonitorInfo> monitors = monitor_list();
    TextList spans = multi_monitor_list(g_page.settings, monitors);
    g_page.spans = spans.values;
    show(1009, spans);
    TextList splits = split_monitor_list(g_page.settings, monitors);
    g_page.splits = splits.values;
    show(1010, splits);
}

// Reads the ini file anew and replaces the settings in memory before any list is filled, since
// each fill works from them. With no [Display] keys the mode is windowed at 1280 by 960, and
// Width, Height and Refresh are 0.
void refresh_display_lists() {
    const std::wstring path = shared_ini_path();
    DisplayKeys keys;
    keys.mode = ini_read(path, L"Display", L"Mode", L"windowed", 32);
    keys.width = int(GetPrivateProfileIntW(L"Display", L"Width", 0, path.c_str()));
    keys.height = int(GetPrivateProfileIntW(L"Display", L"Height", 0, path.c_str()));
    keys.refresh = int(GetPrivateProfileIntW(L"Display", L"Refresh", 0, path.c_str()));
    keys.window_width = int(GetPrivateProfileIntW(L"Display", L"WindowWidth", 1280, path.c_str()));
    keys.window_height = int(GetPrivateProfileIntW(L"Display", L"WindowHeight", 960, path.c_str()));
    keys.span_monitors = ini_read(path, L"Display", L"SpanMonitors", L"", 256);
    keys.split_monitor = ini_read(path, L"Display", L"SplitMonitor", L"auto", 256);
    g_page.settings = display_settings_from_keys(keys);
    ChoiceList modes;
    modes.texts = display_mode_texts();
    modes.selected = g_page.settings.mode;
    show(1006, modes);
    fill_resolution_list();
    fill_monitor_lists();
}

// True means the id belongs to one of these lists, even if nothing was saved; false leaves the
// message to the caller.
bool display_list_changed(int id) {
    if (id < id_first || id > id_last || !list(id)) return false;
    const LRESULT at = SendMessageW(list(id), CB_GETCURSEL, 0, 0);
    DisplaySettings& s = g_page.settings;
    // CB_GETCURSEL gives -1 when no row is selected, which fails the first test. A case that fails
    // here returns before anything is saved.
    const auto fits = [&](size_t count) { return at >= 0 && size_t(at) < count; };
    switch (id) {
        case 1006:
            if (!fits(3)) return true;
            s.mode = int(at);
            fill_resolution_list();
            // The resolutions depend on the mode and are refilled, but the Multi-Monitor rows stay
            // as they are and are only switched on or off.
            EnableWindow(list(1009), s.mode != 0);
            break;
        case 1007:
            if (!fits(g_page.resolutions.size())) return true;
            // Mode 2 and mode 0 keep separate sizes, so choosing one does not disturb the other.
            // Only mode 2 needs its rates refilled for the new size.
            if (s.mode == 2) {
                s.width = g_page.resolutions[size_t(at)].width;
                s.height = g_page.resolutions[size_t(at)].height;
                fill_refresh_list();
            } else if (s.mode == 0) {
                s.window_width = g_page.resolutions[size_t(at)].width;
                s.window_height = g_page.resolutions[size_t(at)].height;
            }
            break;
        case 1008:
            if (!fits(g_page.rates.size())) return true;
            s.refresh = g_page.rates[size_t(at)];
            break;
        case 1009:
            if (!fits(g_page.spans.size())) return true;
            s.span_monitors = g_page.spans[size_t(at)];
            break;
        default:
            if (!fits(g_page.splits.size())) return true;
            s.split_monitor = g_page.splits[size_t(at)];
            break;
    }
    save_display_mode();
    return true;
}

// Refits the widths after the refill, as the new monitor names may be longer than the old ones.
void displays_changed() {
    fill_monitor_lists();
    for (int id : {1009, 1010}) {
        if (list(id)) fit_list_width(list(id));
    }
}

int fullscreen_refresh_choice() { return g_page.settings.mode == 2 ? g_page.settings.refresh : -1; }

// Drops the window handles as well as the values, so show() and display_list_changed do nothing
// until the rows are added again.
void forget_display_lists() { g_page = DisplayPage(); }

}  // namespace ui
