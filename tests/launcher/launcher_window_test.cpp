// The launcher's main window under Wine, driven by messages as a user's clicks and keys would
// drive it: its controls, what they write into kz8pc.ini, its layout and scrolling, the closing
// rules while an install runs, Play with a stand-in game program, install from the window, and
// the built-in catalogues holding every text the window looks up.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "install_fixture.h"
#include "base/ui_text/ui_text.h"
#include "engine/sound/bgm_list.h"
#include "launcher/ui/game_start.h"
#include "launcher/ui/page_geometry.h"
#include "launcher/window/engine_selector.h"
#include "launcher/window/song_manager.h"
#include "launcher/window/window_state_win.h"
#include "support/test_env.h"
#include "tools/music_files/music_file_fixtures.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::wstring> split_command_line(const std::wstring& line) {
    std::vector<std::wstring> out;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    if (!argv) return out;
    for (int i = 0; i < count; ++i) out.emplace_back(argv[i]);
    LocalFree(argv);
    return out;
}

std::wstring own_folder() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

class LauncherWindow : public ::testing::Test {
protected:
    TempFolder engine{"launcher_window"};
    std::vector<std::pair<std::wstring, unsigned>> boxes;
    std::deque<int> answers;  // given in order; IDNO (or IDOK) once they run out
    std::wstring chosen_file;

    void SetUp() override {
        ui::set_dialog_answers(
            [this](const std::wstring& text, unsigned flags) {
                boxes.emplace_back(text, flags);
                if (!answers.empty()) {
                    int answer = answers.front();
                    answers.pop_front();
                    return answer;
                }
                return (flags & 0xF) == MB_OK ? IDOK : IDNO;
            },
            [this](const std::wstring&) { return chosen_file; });
    }

    void TearDown() override {
        ui::end_main_window();
        // Whatever the window posted to itself goes with it.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        ui::set_dialog_answers(nullptr, nullptr);
    }

    std::wstring folder() const { return engine.wide() + L"\\"; }
    void open(const std::wstring& shared = L"") { ASSERT_TRUE(ui::open_main_window(SW_SHOWNOACTIVATE, shared, engine.wide())); }
    HWND window() const { return ui::main_window(); }
    ui::LauncherState& s() const { return ui::state(); }

    std::wstring setting(const wchar_t* section, const wchar_t* key) const {
        wchar_t value[256] = {};
        GetPrivateProfileStringW(section, key, L"<absent>", value, 256, (folder() + L"kz8pc.ini").c_str());
        return value;
    }
    std::wstring engine_setting(const wchar_t* section, const wchar_t* key) const {
        wchar_t value[256] = {};
        GetPrivateProfileStringW(section, key, L"<absent>", value, 256, (folder() + L"kz8pc_engine.ini").c_str());
        return value;
    }
    void write_setting(const wchar_t* section, const wchar_t* key, const wchar_t* value) const {
        WritePrivateProfileStringW(section, key, value, (folder() + L"kz8pc.ini").c_str());
    }

    // A control of the window or of one of its pages.
    HWND item(int id) const {
        if (HWND h = GetDlgItem(window(), id)) return h;
        for (HWND page : s().pages) {
            if (HWND h = GetDlgItem(page, id)) return h;
        }
        return nullptr;
    }
    void command(int id, int code = BN_CLICKED) const {
        SendMessageW(window(), WM_COMMAND, MAKEWPARAM(id, code), LPARAM(item(id)));
    }
    void choose(int id, int index) const {
        SendMessageW(item(id), CB_SETCURSEL, WPARAM(index), 0);
        command(id, CBN_SELCHANGE);
    }
    std::wstring selected_text(int id) const {
        HWND combo = item(id);
        LRESULT i = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (i < 0) return L"<none>";
        wchar_t text[256] = {};
        SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        return text;
    }
    std::wstring text_of(int id) const { return ui::window_text(item(id)); }
    static bool shown(HWND h) { return h && (GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE); }
    RECT client_rect_of(HWND h) const {
        RECT r{};
        GetWindowRect(h, &r);
        MapWindowPoints(nullptr, window(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    // Dispatches the window's messages until the condition holds (false after a minute).
    bool pump_until(const std::function<bool()>& done) {
        const ULONGLONG until = GetTickCount64() + 60000;
        while (!done()) {
            if (GetTickCount64() > until) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) continue;
                ui::dispatch_launcher_message(message);
            }
        }
        return true;
    }

    void make_release(const char* name) const {
        ASSERT_TRUE(create_folders(utf8_to_wide(engine.at(name))));
        write_text(engine.at(std::string(name) + "/kz8pc_install.txt"), "release=Veloran 3 Q-Line (USA)\n");
    }
};

TEST_F(LauncherWindow, EveryControlAndSettingRowExists) {
    open();
    ASSERT_TRUE(window());
    wchar_t name[64] = {};
    GetClassNameW(window(), name, 64);
    EXPECT_STREQ(name, L"KZ8LauncherWindow");
    EXPECT_EQ(ui::window_text(window()), L"Veloran 3 Q-Line - Launcher");
    for (int id : {1001, 1002, 1003, 1004, 1005, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022,
                   1023, 1180, 1181, 1182, 1184, 1185, 1186, 1188, 1189, 1190, 1192, 1194, 1195, 1196, 1197, 3000, 3001, 3002,
                   3003}) {
        EXPECT_TRUE(item(id)) << id;
    }
    for (int n = 0; n < 7; ++n) {
        EXPECT_TRUE(GetDlgItem(window(), 1100 + n)) << n;
        HWND page = GetDlgItem(window(), 1110 + n);
        ASSERT_TRUE(page) << n;
        GetClassNameW(page, name, 64);
        EXPECT_STREQ(name, L"KZ8LauncherPanel");
    }
    for (int n = 0; n < 6; ++n) EXPECT_TRUE(item(1170 + n)) << n;
    ASSERT_EQ(s().rows.size(), ui::setting_row_count);
    int surfaces = 0;
    for (size_t i = 0; i < s().rows.size(); ++i) {
        const ui::SettingRow& row = s().rows[i];
        const int id = int(1200 + i);
        HWND control = GetDlgItem(s().pages[row.page], id);
        ASSERT_TRUE(control) << i;
        EXPECT_EQ(control, row.control) << i;
        GetClassNameW(control, name, 64);
        const std::wstring cls = name;
        if (row.is_colour) {
            EXPECT_EQ(cls, L"Button") << i;
            EXPECT_TRUE(GetDlgItem(s().pages[row.page], int(1700 + i))) << i;
        } else if (row.is_number) {
            EXPECT_EQ(cls, L"Edit") << i;
        } else if (row.step > 0) {
            EXPECT_EQ(cls, L"msctls_trackbar32") << i;
            EXPECT_TRUE(GetDlgItem(s().pages[row.page], int(1700 + i))) << i;
            if (GetDlgItem(s().pages[row.page], int(2400 + i))) ++surfaces;
        } else {
            EXPECT_EQ(cls, L"ComboBox") << i;
        }
    }
    EXPECT_EQ(surfaces, 24);
    // The rows' labels in creation order: the display lists, the Display page's first row, the
    // frame-rate row, then the table's rows in order with the monitor lists among them.
    EXPECT_EQ(ui::window_text(GetDlgItem(s().pages[1], 2000)), L"Display mode");
    EXPECT_EQ(ui::window_text(GetDlgItem(s().pages[1], 2002)), L"Refresh rate");
    EXPECT_EQ(ui::window_text(GetDlgItem(s().pages[1], 2003)), L"Vertical sync");
    EXPECT_EQ(ui::window_text(GetDlgItem(s().pages[1], 2004)), L"Frame rate cap");
    EXPECT_EQ(ui::window_text(GetDlgItem(s().pages[1], 2005)), L"Menu aspect");
    EXPECT_EQ(ui::window_text(GetDlgItem(s().pages[6], 2000 + 127)), L"Race model level of detail");
    for (int id = 1006; id <= 1010; ++id) {
        wchar_t cls[32] = {};
        GetClassNameW(item(id), cls, 32);
        EXPECT_STREQ(cls, L"ComboBox") << id;
    }
    EXPECT_TRUE(GetDlgItem(s().pages[1], 1009));
    EXPECT_TRUE(GetDlgItem(s().pages[4], 1010));
    // Nothing installed: the install button is the default and the status line says why.
    EXPECT_EQ(s().default_button_id, 1001);
    EXPECT_EQ(text_of(1004), L"No version is installed.\nChoose \"Install game files...\" and pick a Veloran 3 disc image.");
    for (int r = 0; r < 3; ++r) EXPECT_FALSE(IsWindowEnabled(item(1180 + r))) << r;
    EXPECT_EQ(text_of(1188), L"Not installed: \"Install game files...\" with its disc image.");
    EXPECT_FALSE(shown(item(1002)));  // Cancel only while busy
    // The tools' summaries, and the Controls page with its set chooser on the first set.
    EXPECT_TRUE(IsWindowEnabled(item(1014)));
    EXPECT_EQ(text_of(1015), L"No texture folders are installed");
    EXPECT_TRUE(IsWindowEnabled(item(1012)));
    EXPECT_EQ(text_of(1013), L"No mod folders are installed");
    EXPECT_TRUE(IsWindowEnabled(item(1016)));
    EXPECT_EQ(text_of(1017), L"Slot 1: default1\nSlot 2: default2");
    command(1105);
    HWND controls = GetDlgItem(s().pages[5], 1400);
    ASSERT_TRUE(controls);
    EXPECT_TRUE(IsWindowVisible(controls));
    EXPECT_EQ(selected_text(1400), L"Controller 1");
    command(1100);
}

TEST_F(LauncherWindow, ControlsWriteTheSettingsFile) {
    write_setting(L"Game", L"SurfaceGripGR", L"2.00");
    write_setting(L"Hud", L"ColorText", L"123456");
    open();
    struct Choice {
        int row, index;
        const wchar_t *section, *key, *value;
    };
    for (const Choice& c : {Choice{0, 2, L"Graphics", L"VSync", L"2"}, Choice{1, 2, L"Display", L"MenuAspect", L"stretch"},
                            Choice{37, 4, L"Display", L"HudMaxAspect", L"32:9"},
                            Choice{115, 1, L"Debug", L"PhysicsThreads", L"0"}}) {
        choose(1200 + c.row, c.index);
        EXPECT_EQ(setting(c.section, c.key), c.value) << c.row;
    }

    struct Slide {
        int row, position, code;
        const wchar_t *key, *value, *shown;
    };
    const Slide slides[] = {
        {5, 28, TB_ENDTRACK, L"RenderScale", L"150", L"150% (supersampling)"},
        {5, 30, TB_THUMBTRACK, L"RenderScale", L"150", L"160% (supersampling)"},  // dragging writes nothing
        {5, 30, TB_THUMBPOSITION, L"RenderScale", L"160", L"160% (supersampling)"},
        {26, 10, TB_ENDTRACK, L"Buffer", L"<absent>", L"2.0 ms"},  // the value shown: nothing to write
        {26, 15, TB_ENDTRACK, L"Buffer", L"2.5", L"2.5 ms"},
        {67, 200, TB_ENDTRACK, L"CourseScaleX", L"5", L"5% (horizontal)"},
        {67, 0, TB_LINEDOWN, L"CourseScaleX", L"-1000", L"-1000% (horizontal, mirrored)"},
        {15, 0, TB_PAGEUP, L"MenuWheelsSpeed", L"0", L"Always menu wheels"},
    };
    for (const Slide& c : slides) {
        const ui::SettingRow& row = s().rows[size_t(c.row)];
        SendMessageW(row.control, TBM_SETPOS, TRUE, c.position);
        SendMessageW(window(), WM_HSCROLL, MAKEWPARAM(c.code, 0), LPARAM(row.control));
        EXPECT_EQ(setting(row.section.c_str(), c.key), c.value) << c.row << " " << c.position;
        EXPECT_EQ(ui::window_text(row.side_control), c.shown) << c.row;
    }

    // The number row keeps the digits of what was typed.
    HWND credits = s().rows[33].control;
    SetWindowTextW(credits, L"25,000 credits");
    SendMessageW(credits, EM_SETMODIFY, TRUE, 0);
    command(1233, EN_KILLFOCUS);
    EXPECT_EQ(setting(L"Game", L"StartingCreditsCustom"), L"25000");
    EXPECT_EQ(ui::window_text(credits), L"25,000");
    SetWindowTextW(credits, L"none");
    SendMessageW(credits, EM_SETMODIFY, TRUE, 0);
    command(1233, EN_KILLFOCUS);
    EXPECT_EQ(setting(L"Game", L"StartingCreditsCustom"), L"25000");
    EXPECT_EQ(ui::window_text(credits), L"25,000");

    // The frame-rate cap: typed as a rate, typed as a time, stepped.
    SetWindowTextW(item(1018), L"60");
    command(1018, EN_KILLFOCUS);
    EXPECT_EQ(setting(L"Graphics", L"FrameCap"), L"16.667");
    EXPECT_EQ(text_of(1019), L"16.667");
    NMUPDOWN step{};
    step.hdr.hwndFrom = item(1020);
    step.hdr.idFrom = 1020;
    step.hdr.code = UDN_DELTAPOS;
    step.iDelta = 1;
    EXPECT_EQ(SendMessageW(window(), WM_NOTIFY, 1020, LPARAM(&step)), 1);
    EXPECT_EQ(setting(L"Graphics", L"FrameCap"), L"13.889");
    EXPECT_EQ(text_of(1018), L"72");
    SetWindowTextW(item(1019), L"0.5");
    command(1019, EN_KILLFOCUS);
    EXPECT_EQ(setting(L"Graphics", L"FrameCap"), L"1.000");
    EXPECT_EQ(text_of(1018), L"1000");
    SetWindowTextW(item(1019), L"0");
    command(1019, EN_KILLFOCUS);
    EXPECT_EQ(setting(L"Graphics", L"FrameCap"), L"0");

    // Default buttons remove their keys.
    const ui::SettingRow& grass = s().rows[87];
    EXPECT_EQ(ui::window_text(grass.side_control), L"2.00");
    command(2400 + 87);
    EXPECT_EQ(setting(L"Game", L"SurfaceGripGR"), L"<absent>");
    EXPECT_EQ(ui::window_text(grass.side_control), L"0.60");
    EXPECT_EQ(s().rows[40].colour, 0x123456u);
    command(1700 + 40);
    EXPECT_EQ(setting(L"Hud", L"ColorText"), L"<absent>");
    EXPECT_EQ(s().rows[40].colour, 0xD08018u);
}

// The Display page's lists from an empty [Display]: windowed at 1280 x 960, no refresh rate and
// no spanning; full screen offers the desktop's size and rates, and every change writes every key.
TEST_F(LauncherWindow, DisplayListsOfferTheMachinesModes) {
    write_setting(L"Display", L"SplitMonitor", L"\\\\.\\DISPLAY9");
    open();
    const auto count = [&](int id) { return int(SendMessageW(item(id), CB_GETCOUNT, 0, 0)); };
    const auto entry = [&](int id, int n) {
        wchar_t text[256] = {};
        SendMessageW(item(id), CB_GETLBTEXT, WPARAM(n), LPARAM(text));
        return std::wstring(text);
    };
    EXPECT_EQ(selected_text(1006), L"Windowed");
    ASSERT_EQ(count(1006), 3);
    EXPECT_EQ(entry(1006, 2), L"Fullscreen");
    ASSERT_GE(count(1007), 1);
    EXPECT_EQ(entry(1007, 0), L"640 x 480");
    const std::wstring window_size = selected_text(1007);
    EXPECT_TRUE(window_size == L"1280 x 960" || window_size == L"1280 x 960 (the window's size)") << window_size;
    EXPECT_TRUE(IsWindowEnabled(item(1007)));
    EXPECT_EQ(selected_text(1008), L"-");
    EXPECT_FALSE(IsWindowEnabled(item(1008)));
    EXPECT_EQ(selected_text(1009), L"Off");
    EXPECT_FALSE(IsWindowEnabled(item(1009)));
    EXPECT_EQ(selected_text(1010), L"DISPLAY9 (not connected)");
    EXPECT_EQ(entry(1010, 0), L"Automatic");
    EXPECT_EQ(setting(L"Display", L"Mode"), L"<absent>");  // nothing is written on start

    // A display change fills the monitor lists again, keeping their choices, and widens each
    // drop-down to its widest entry + 12 + a scroll bar (at 96 dpi).
    ASSERT_EQ(s().dpi, 96);
    // Narrowed first: a drop-down is never narrower than its box.
    for (int id : {1009, 1010}) {
        SetWindowPos(item(id), nullptr, 0, 0, 20, 24, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(item(id), CB_SETDROPPEDWIDTH, 1, 0);
    }
    SendMessageW(window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
    EXPECT_EQ(selected_text(1009), L"Off");
    EXPECT_EQ(selected_text(1010), L"DISPLAY9 (not connected)");
    for (int id : {1009, 1010}) {
        HWND combo = item(id);
        HDC dc = GetDC(combo);
        HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(combo, WM_GETFONT, 0, 0)));
        int widest = 0;
        for (int n = 0; n < count(id); ++n) {
            const std::wstring text = entry(id, n);
            SIZE size{};
            GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
            widest = std::max(widest, int(size.cx));
        }
        SelectObject(dc, old);
        ReleaseDC(combo, dc);
        EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), widest + 12 + GetSystemMetrics(SM_CXVSCROLL)) << id;
    }

    choose(1006, 2);
    EXPECT_EQ(setting(L"Display", L"Mode"), L"fullscreen");
    EXPECT_EQ(setting(L"Display", L"Width"), L"0");
    EXPECT_EQ(setting(L"Display", L"Refresh"), L"0");
    EXPECT_EQ(setting(L"Display", L"WindowWidth"), L"1280");
    EXPECT_EQ(setting(L"Display", L"SplitMonitor"), L"\\\\.\\DISPLAY9");
    EXPECT_EQ(selected_text(1007).rfind(L"Desktop (", 0), 0u) << selected_text(1007);
    EXPECT_EQ(selected_text(1008), L"Default (60 Hz)");
    EXPECT_TRUE(IsWindowEnabled(item(1008)));
    EXPECT_TRUE(IsWindowEnabled(item(1009)));
    choose(1010, 0);
    EXPECT_EQ(setting(L"Display", L"SplitMonitor"), L"auto");
    choose(1006, 1);
    EXPECT_EQ(setting(L"Display", L"Mode"), L"borderless");
    EXPECT_EQ(count(1007), 1);
    EXPECT_FALSE(IsWindowEnabled(item(1007)));
    EXPECT_EQ(selected_text(1008), L"The desktop's");
}

// Without a cap, the first step up of the frame time starts from the refresh rate the game would
// run at: floor(100000 / rate) / 100 ms, the rate the desktop's (60 when it has none) in a window
// and full screen's own (60 for its default) in full screen.
TEST_F(LauncherWindow, TheFrameTimesFirstStepStartsFromTheRefreshRate) {
    open();
    DEVMODEW desktop_mode{};
    desktop_mode.dmSize = sizeof desktop_mode;
    const double desktop = EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &desktop_mode) && desktop_mode.dmDisplayFrequency > 1
                               ? double(desktop_mode.dmDisplayFrequency)
                               : 60.0;
    const auto cap_text = [](double rate) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", std::floor(100000.0 / rate) / 100.0);
        return utf8_to_wide(text);
    };
    const struct {
        int mode;
        double rate;
    } cases[] = {{0, desktop}, {2, 60.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        choose(1006, c.mode);
        SetWindowTextW(item(1019), L"0");
        command(1019, EN_KILLFOCUS);
        ASSERT_EQ(setting(L"Graphics", L"FrameCap"), L"0");
        NMUPDOWN step{};
        step.hdr = {item(1021), 1021, UINT(UDN_DELTAPOS)};
        step.iDelta = 1;
        EXPECT_EQ(SendMessageW(window(), WM_NOTIFY, 1021, LPARAM(&step)), 1);
        EXPECT_EQ(setting(L"Graphics", L"FrameCap"), cap_text(c.rate));
    }
}

// Each colour row's button is drawn as a swatch of its colour (0xRRGGBB), framed, with the
// colour's text on it.
TEST_F(LauncherWindow, ColourRowsAreDrawnInTheirColour) {
    write_setting(L"Hud", L"ColorText", L"123456");
    open();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 80, 24);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    int colour_rows = 0;
    for (size_t r = 0; r < s().rows.size(); ++r) {
        const ui::SettingRow& row = s().rows[r];
        if (!row.is_colour) continue;
        ++colour_rows;
        DRAWITEMSTRUCT draw{};
        draw.CtlType = ODT_BUTTON;
        draw.CtlID = UINT(1200 + r);
        draw.itemAction = ODA_DRAWENTIRE;
        draw.hwndItem = row.control;
        draw.hDC = dc;
        draw.rcItem = {0, 0, 80, 24};
        EXPECT_EQ(SendMessageW(window(), WM_DRAWITEM, WPARAM(draw.CtlID), LPARAM(&draw)), 1) << r;
        const uint32_t c = row.colour;
        EXPECT_EQ(GetPixel(dc, 2, 2), RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF)) << r;
        EXPECT_EQ(GetPixel(dc, 77, 21), RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF)) << r;
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EXPECT_GT(colour_rows, 1);
    EXPECT_EQ(s().rows[40].colour, 0x123456u);
}

// Enter commits the field it is typed in (the frame-rate cap, a number row); elsewhere on the
// Disc sub-tab with no disc added it adds one, as its default button would.
TEST_F(LauncherWindow, EnterCommitsTheFieldOrPressesTheDefaultButton) {
    write_text(engine.at("disc.iso"), build_disc(DiscSpec{}));
    open();
    const auto enter_in = [&](HWND field, const wchar_t* text) {
        SetWindowTextW(field, text);
        SetFocus(field);
        ASSERT_EQ(GetFocus(), field);
        SendMessageW(window(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    enter_in(item(1018), L"50");
    EXPECT_EQ(setting(L"Graphics", L"FrameCap"), L"20.000");
    EXPECT_EQ(text_of(1019), L"20.000");
    enter_in(s().rows[33].control, L"12,345");
    EXPECT_EQ(setting(L"Game", L"StartingCreditsCustom"), L"12345");

    command(3001);  // the Disc sub-tab: nothing added yet
    chosen_file = utf8_to_wide(engine.at("disc.iso"));
    std::replace(chosen_file.begin(), chosen_file.end(), L'/', L'\\');
    SetFocus(window());
    SendMessageW(window(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(s().disc_rows.size(), 1u) << (boxes.empty() ? std::string() : wide_to_utf8(boxes.back().first));
}

// A new interface language chosen while an install runs cannot restart the launcher: it says
// when the language will show, and the install goes on.
TEST_F(LauncherWindow, ALanguageChosenWhileBusyShowsFromTheNextStart) {
    write_text(engine.at("disc.iso"), build_disc(DiscSpec{}));
    chosen_file = utf8_to_wide(engine.at("disc.iso"));
    open();
    size_t language = s().rows.size();
    for (size_t r = 0; r < s().rows.size(); ++r) {
        if (s().rows[r].section == L"Interface" && s().rows[r].key == L"Language") language = r;
    }
    ASSERT_LT(language, s().rows.size());
    answers = {IDYES};
    command(1001);
    ASSERT_TRUE(s().busy);
    boxes.clear();
    choose(1200 + int(language), 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, L"The launcher shows the new language from its next start.");
    EXPECT_TRUE(IsWindow(window()));
    EXPECT_NE(setting(L"Interface", L"Language"), L"<absent>");
    ASSERT_TRUE(pump_until([&] { return !s().busy; }));
    EXPECT_EQ(s().result, 0) << wide_to_utf8(s().result_text);
}

TEST_F(LauncherWindow, FileValuesSelectTheirChoicesOrShowAsSet) {
    write_setting(L"Graphics", L"VSync", L"1.0");
    write_setting(L"Display", L"MenuAspect", L"16:10");
    write_setting(L"Display", L"MovieAspect", L"STRETCH");
    write_setting(L"Graphics", L"RenderScale", L"abc");
    open();
    EXPECT_EQ(selected_text(1200), L"1 frame");
    EXPECT_EQ(selected_text(1201), L"16:10 (as set)");
    EXPECT_EQ(s().rows[1].choices.size(), 4u);
    EXPECT_EQ(setting(L"Display", L"MenuAspect"), L"16:10");  // loading changes nothing
    EXPECT_EQ(selected_text(1202), L"Stretch");
    EXPECT_EQ(ui::window_text(s().rows[5].side_control), L"100%");  // the default text stands in
    // Choosing another entry and the kept one again writes the kept value back.
    choose(1201, 0);
    EXPECT_EQ(setting(L"Display", L"MenuAspect"), L"original");
    choose(1201, 3);
    EXPECT_EQ(setting(L"Display", L"MenuAspect"), L"16:10");
}

TEST_F(LauncherWindow, DependentRowsFollowTheirKey) {
    open();
    command(1104);  // the Game page, General
    HWND custom = s().rows[33].control;
    EXPECT_FALSE(shown(custom));
    choose(1200 + 32, 3);  // Starting credits: Custom
    EXPECT_EQ(setting(L"Game", L"StartingCredits"), L"custom");
    EXPECT_TRUE(shown(custom));
    choose(1200 + 32, 0);
    EXPECT_FALSE(shown(custom));

    command(1173);  // Extras
    HWND shifter = s().rows[78].control;
    EXPECT_FALSE(shown(shifter));
    EXPECT_TRUE(shown(s().rows[77].control));
    choose(1200 + 77, 2);  // Realistic + Clutch: the clutch check's message, the value already written
    EXPECT_EQ(setting(L"Game", L"ShiftBehavior"), L"clutch");
    EXPECT_TRUE(shown(shifter));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first.rfind(L"Realistic + Clutch: ", 0), 0u) << boxes[0].first;
    EXPECT_EQ(boxes[0].first.find(L"%%"), std::wstring::npos);
    command(1170);  // General: the Extras rows hide
    EXPECT_FALSE(shown(shifter));
}

TEST_F(LauncherWindow, LayoutAt96And144Dpi) {
    open();
    struct Case {
        int dpi;
        int width, height;
        ui::Rect tab, panel, exit;
    };
    const Case cases[] = {
        {96, 640, 360, {16, 12, 86, 30}, {16, 48, 474, 192}, {524, 316, 100, 28}},
        {144, 960, 540, {24, 18, 129, 45}, {24, 72, 711, 288}, {786, 474, 150, 42}},
    };
    for (const Case& c : cases) {
        ui::apply_dpi(c.dpi, nullptr);
        RECT client{};
        GetClientRect(window(), &client);
        EXPECT_EQ(client.right, c.width) << c.dpi;
        // The frame is sized for the DPI asked for; the test's window keeps the system's frame,
        // so only at 96 dpi is the client height exact.
        if (c.dpi == 96) {
            EXPECT_EQ(client.bottom, c.height);
        }
        auto rect_of = [&](HWND h) {
            RECT r = client_rect_of(h);
            return ui::Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
        };
        EXPECT_EQ(rect_of(GetDlgItem(window(), 1100)), c.tab) << c.dpi;
        EXPECT_EQ(rect_of(GetDlgItem(window(), 1110)), c.panel) << c.dpi;
        EXPECT_EQ(rect_of(GetDlgItem(window(), 1003)), c.exit) << c.dpi;
        // The Graphics page's first row: its control right of the label column, at y 6.
        RECT first = client_rect_of(s().rows[3].control);
        EXPECT_EQ(first.top, c.panel.y + ui::scale(6, c.dpi)) << c.dpi;
        EXPECT_GE(first.left, c.panel.x + ui::scale(12 + 150, c.dpi)) << c.dpi;
        EXPECT_LE(first.left, c.panel.x + ui::scale(12 + 220, c.dpi)) << c.dpi;
    }
}

TEST_F(LauncherWindow, PanelsScroll) {
    open();
    command(1102);  // Graphics: 16 rows, 486 high in a 192-high panel
    HWND panel = s().pages[2];
    HWND first = s().rows[3].control;
    auto top_of = [&](HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
        return int(r.top);
    };
    EXPECT_EQ(top_of(first), 6);
    SendMessageW(panel, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(ui::panel_position(panel), 30);
    EXPECT_EQ(top_of(first), 6 - 30);
    SendMessageW(panel, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(ui::panel_position(panel), 486 - 192);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(panel, SB_VERT, &info);
    EXPECT_EQ(info.nMax, 485);
    EXPECT_EQ(info.nPage, 192u);
    EXPECT_EQ(info.nPos, 486 - 192);
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    SendMessageW(panel, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    const int after_wheel = lines == WHEEL_PAGESCROLL ? 294 - 192 : std::max(0, 294 - int(std::min(lines, 100u)) * 30);
    EXPECT_EQ(ui::panel_position(panel), after_wheel);
    SendMessageW(panel, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(top_of(first), 6);
    // Focus on a row below the panel's bottom brings it into view, 5 above the bottom.
    HWND last = s().rows[18].control;
    ui::scroll_focus_into_view(last);
    RECT r{};
    GetWindowRect(last, &r);
    MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.bottom, 192 - 5);
    // The Debug page's ten rows fit less than twice: the Play page does not scroll at all.
    HWND play = s().pages[0];
    SendMessageW(play, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(ui::panel_position(play), 0);
}

TEST_F(LauncherWindow, ClosingWhileBusyAsksAndExitsWhenTheWorkEnds) {
    open();
    s().busy = true;  // as an install would, without one
    answers = {IDNO};
    SendMessageW(window(), WM_CLOSE, 0, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, L"The game files are being installed.\n\nStop the installation and exit?");
    EXPECT_TRUE(IsWindow(window()));
    EXPECT_EQ(s().cancel_requested.load(), 0);

    answers = {IDYES};
    SendMessageW(window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(s().cancel_requested.load(), 1);
    EXPECT_TRUE(s().exit_after);
    EXPECT_FALSE(IsWindowEnabled(item(1002)));
    EXPECT_EQ(text_of(1004), L"Cancelling...");
    // A late status message leaves "Cancelling..." in place; its string is the window's to free.
    wchar_t* late = new wchar_t[8];
    wcscpy(late, L"later");
    SendMessageW(window(), WM_APP + 1, 0, LPARAM(late));
    EXPECT_EQ(text_of(1004), L"Cancelling...");
    // Closing again asks nothing.
    SendMessageW(window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(IsWindow(window()));
    HWND main = window();
    PostMessageW(main, WM_APP + 3, 0, 0);
    EXPECT_TRUE(pump_until([&] { return !IsWindow(main); }));
}

TEST_F(LauncherWindow, CancelAsksFirstWhileBusy) {
    open();
    s().busy = true;
    answers = {IDNO, IDYES};
    command(1002);
    EXPECT_EQ(boxes.back().first, L"Stop installing the game files?");
    EXPECT_EQ(s().cancel_requested.load(), 0);
    command(1002);
    EXPECT_EQ(s().cancel_requested.load(), 1);
    command(1002);  // once requested, nothing more is asked
    EXPECT_EQ(boxes.size(), 2u);
    s().busy = false;
}

TEST_F(LauncherWindow, PlayStartsTheGameWithItsCommandLineAndEnds) {
    TempFolder shared("launcher_window_shared");
    make_release("data_US");
    make_release("data_EU");
    WritePrivateProfileStringW(L"Game", L"Version", L"eu", (folder() + L"kz8pc_engine.ini").c_str());
    WritePrivateProfileStringW(L"Game", L"Disc", L"SOME_DISC", (folder() + L"kz8pc_engine.ini").c_str());

    // Without the game program nothing is written.
    open(shared.wide());
    EXPECT_EQ(s().default_button_id, 1181);  // Europe, the version played last
    EXPECT_EQ(ui::window_text(window()).rfind(L"Veloran 3 Q-Line - Launcher - ", 0), 0u);
    command(1180);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, L"The game (kz8pc.exe) was not found in " + folder() + L".");
    EXPECT_EQ(engine_setting(L"Game", L"Version"), L"eu");
    EXPECT_TRUE(IsWindow(window()));

    ASSERT_TRUE(CopyFileW((own_folder() + L"kz8_stub_game.exe").c_str(), (folder() + L"kz8pc.exe").c_str(), FALSE));
    HWND main = window();
    command(1180);
    EXPECT_FALSE(IsWindow(main));  // the launcher ends without waiting for the game
    const std::string started = engine.at("started.txt");
    ASSERT_TRUE(pump_until([&] { return exists(started); }));
    const std::wstring recorded = utf8_to_wide(read_text(started));
    const std::wstring line = recorded.substr(0, recorded.find(L'\n'));
    const std::wstring cwd = recorded.substr(recorded.find(L'\n') + 1);
    const std::vector<std::wstring> argv = split_command_line(line);
    const std::vector<std::wstring> expected = {folder() + L"kz8pc.exe", L"--data", folder() + L"data_US", L"--shared",
                                                shared.wide()};
    EXPECT_EQ(argv, expected) << wide_to_utf8(line);
    EXPECT_TRUE(ui::same_folder(ui::folder_for_argument(cwd), ui::folder_for_argument(folder())));
    EXPECT_EQ(engine_setting(L"Game", L"Version"), L"US");
    EXPECT_EQ(engine_setting(L"Game", L"Disc"), L"<absent>");
}

TEST_F(LauncherWindow, AddedDiscPlaysFromItsFolderAndCanBeRemoved) {
    write_text(engine.at("disc.iso"), build_disc(DiscSpec{}));
    chosen_file = utf8_to_wide(engine.at("disc.iso"));
    std::replace(chosen_file.begin(), chosen_file.end(), L'/', L'\\');  // as the open dialog gives it
    ASSERT_TRUE(CopyFileW((own_folder() + L"kz8_stub_game.exe").c_str(), (folder() + L"kz8pc.exe").c_str(), FALSE));
    open();
    command(3001);  // the Disc sub-tab: nothing added yet
    EXPECT_TRUE(shown(item(3003)));
    EXPECT_EQ(s().default_button_id, 3002);
    command(3002);  // Add disc...
    ASSERT_EQ(s().disc_rows.size(), 1u) << (boxes.empty() ? std::string() : wide_to_utf8(boxes[0].first));
    EXPECT_NE(text_of(1004).find(L" added: its Play starts it.\nReady."), std::wstring::npos) << wide_to_utf8(text_of(1004));
    EXPECT_FALSE(shown(item(3003)));
    EXPECT_EQ(s().default_button_id, 3100);
    const std::wstring disc_folder = s().discs[0].data_folder;
    ASSERT_FALSE(disc_folder.empty());
    EXPECT_NE(ui::songs_summary().find(L"Disc image: "), std::wstring::npos);

    // Removing it keeps the image and its folder, and moves the focus to Add disc.
    PostMessageW(window(), WM_APP + 4, 0, 0);
    ASSERT_TRUE(pump_until([&] { return s().disc_rows.empty(); }));
    EXPECT_EQ(GetFocus(), item(3002));
    EXPECT_TRUE(exists(engine.at("disc.iso")));
    command(3002);
    ASSERT_EQ(s().disc_rows.size(), 1u);

    HWND main = window();
    command(3100);
    EXPECT_FALSE(IsWindow(main));
    const std::string started = engine.at("started.txt");
    ASSERT_TRUE(pump_until([&] { return exists(started); }));
    const std::wstring recorded = utf8_to_wide(read_text(started));
    const std::vector<std::wstring> argv = split_command_line(recorded.substr(0, recorded.find(L'\n')));
    EXPECT_EQ(argv, (std::vector<std::wstring>{folder() + L"kz8pc.exe", L"--data", folder() + L"discs\\" + disc_folder}));
    EXPECT_EQ(engine_setting(L"Game", L"Disc"), disc_folder);
    EXPECT_EQ(engine_setting(L"Game", L"Version"), L"<absent>");
}

// An added disc without a name of its own is shown by its image's file name (these images are
// not there, which their second line says).
TEST_F(LauncherWindow, AddedDiscsWithoutANameShowTheirImagesFileName) {
    const struct {
        const wchar_t *image, *name, *shown;
    } discs[] = {
        {L"C:\\images\\My Disc.iso", L"", L"My Disc.iso"},
        {L"D:/images/other.iso", L"", L"other.iso"},
        {L"plain.iso", L"", L"plain.iso"},
        {L"C:\\images\\named.iso", L"Veloran 3 Q-Line (USA)", L"Veloran 3 Q-Line (USA)"},
    };
    const std::wstring ini = folder() + L"kz8pc_engine.ini";
    WritePrivateProfileStringW(L"Discs", L"Count", std::to_wstring(std::size(discs)).c_str(), ini.c_str());
    for (size_t n = 0; n < std::size(discs); ++n) {
        const std::wstring key = L"Disc" + std::to_wstring(n + 1);
        WritePrivateProfileStringW(L"Discs", key.c_str(), discs[n].image, ini.c_str());
        if (*discs[n].name) WritePrivateProfileStringW(L"Discs", (key + L"Name").c_str(), discs[n].name, ini.c_str());
        WritePrivateProfileStringW(L"Discs", (key + L"Folder").c_str(), (L"SLUS_000.0" + std::to_wstring(n)).c_str(),
                                   ini.c_str());
    }
    open();
    ASSERT_EQ(s().disc_rows.size(), std::size(discs));
    for (size_t n = 0; n < std::size(discs); ++n) {
        EXPECT_EQ(text_of(3300 + int(n)), discs[n].shown);
        EXPECT_EQ(text_of(3400 + int(n)), std::wstring(L"Not found: ") + discs[n].image);
    }
}

// Adding or removing an engine rewrites the whole list: Count and Engine1..n, nothing left of a
// longer list, and the engine started last stays named.
TEST(EngineList, SavingRewritesTheListAndKeepsTheLastStarted) {
    TempFolder t("engine_list");
    const std::wstring ini = t.wide_at("kz8pc.ini");
    write_text(t.at("kz8pc.ini"), "[Engines]\r\nCount=3\r\nEngine1=E:\\a\r\nEngine2=E:\\b\r\nEngine3=E:\\c\r\n"
                                  "Last=E:\\b\r\n[Game]\r\nVersion=data_US\r\n");
    const auto value = [&](const wchar_t* section, const wchar_t* key) {
        wchar_t text[256] = {};
        GetPrivateProfileStringW(section, key, L"<absent>", text, 256, ini.c_str());
        return std::wstring(text);
    };
    const std::vector<std::vector<std::wstring>> lists = {{L"E:\\x", L"E:\\b"}, {L"E:\\only"}, {}};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.size());
        engines::save_list(ini, list);
        EXPECT_EQ(engines::load_list(ini), list);
        EXPECT_EQ(value(L"Engines", L"Count"), std::to_wstring(list.size()));
        for (size_t n = 0; n < 3; ++n) {
            const std::wstring key = L"Engine" + std::to_wstring(n + 1);
            EXPECT_EQ(value(L"Engines", key.c_str()), n < list.size() ? list[n] : L"<absent>") << wide_to_utf8(key);
        }
        EXPECT_EQ(value(L"Engines", L"Last"), L"E:\\b");
        EXPECT_EQ(value(L"Game", L"Version"), L"data_US");
    }
}

// In the engine selector, Remove (the button or Delete on the list) takes the selected engine off
// the list; this launcher's own row, the first, is never removed.
TEST(EngineList, TheSelectorRemovesTheSelectedEngine) {
    TempFolder t("engine_remove");
    const std::wstring folder = t.wide() + L"\\";
    write_text(t.at("kz8pc.ini"), "[Engines]\r\nCount=3\r\nEngine1=E:\\a\r\nEngine2=E:\\b\r\nEngine3=E:\\c\r\nLast=E:\\c\r\n");
    // What the user does, from a thread of its own once the window is there (the selector runs
    // its own message loop).
    std::thread user([] {
        HWND selector = nullptr;
        for (int i = 0; i < 2000 && !(selector = FindWindowW(L"KZ8EngineSelector", nullptr)); ++i) Sleep(10);
        if (!selector) return;
        // The selector is shown once its list and the last engine's selection are made: a click
        // before would race them.
        for (int i = 0; i < 2000 && !IsWindowVisible(selector); ++i) Sleep(10);
        HWND list = GetDlgItem(selector, 100);
        const auto remove = [&] { SendMessageW(selector, WM_COMMAND, MAKEWPARAM(103, BN_CLICKED), LPARAM(GetDlgItem(selector, 103))); };
        const auto rows = [&] { return SendMessageW(list, LB_GETCOUNT, 0, 0); };
        remove();  // the one started last, selected: E:\c
        SendMessageW(list, LB_SETCURSEL, 1, 0);
        PostMessageW(list, WM_KEYDOWN, VK_DELETE, 1);  // E:\a
        for (int i = 0; i < 2000 && rows() != 2; ++i) Sleep(10);
        SendMessageW(list, LB_SETCURSEL, 0, 0);
        remove();  // this launcher's own: kept
        PostMessageW(selector, WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), LPARAM(GetDlgItem(selector, 104)));  // Exit
    });
    std::wstring launcher, engine_folder;
    const int action = engines::run_selector(GetModuleHandleW(nullptr), folder, SW_SHOWNOACTIVATE, launcher, engine_folder);
    user.join();
    EXPECT_EQ(action, engines::action_exit);
    EXPECT_EQ(engines::load_list(t.wide_at("kz8pc.ini")), std::vector<std::wstring>{L"E:\\b"});
}

TEST(LauncherCommandLine, StandardParsingReadsBackEveryFolder) {
    struct Case {
        const wchar_t* shared;
        std::vector<std::wstring> tail;
    };
    const Case cases[] = {
        {L"", {}},
        {L"C:\\Games\\KZ 8\\", {}},
        {L"D:\\", {L"--shared", L"D:\\"}},
        {L"D:\\shared\\", {L"--shared", L"D:\\shared"}},
        {L"\\\\server\\share\\my saves\\", {L"--shared", L"\\\\server\\share\\my saves"}},
        {L"E:/", {L"--shared", L"E:/"}},
    };
    for (const Case& c : cases) {
        const std::wstring line =
            ui::game_command_line(L"C:\\Games\\KZ 8\\kz8pc.exe", L"C:\\Games\\KZ 8\\data_US", c.shared, L"C:\\Games\\KZ 8\\");
        std::vector<std::wstring> expected = {L"C:\\Games\\KZ 8\\kz8pc.exe", L"--data", L"C:\\Games\\KZ 8\\data_US"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(split_command_line(line), expected) << wide_to_utf8(line);
    }
    // The restart after a change of language goes through the same rule.
    EXPECT_EQ(split_command_line(ui::restart_command_line(L"C:\\L\\kz8launcher.exe", L"D:\\", L"C:\\L\\")),
              (std::vector<std::wstring>{L"C:\\L\\kz8launcher.exe", L"--engine", L"--shared", L"D:\\"}));
}

TEST_F(LauncherWindow, InstallFromTheWindowReportsAndCancels) {
    write_text(engine.at("disc.iso"), build_disc(DiscSpec{}));
    chosen_file = utf8_to_wide(engine.at("disc.iso"));
    open();
    answers = {IDYES};
    command(1001);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].first.find(L" is installed as Veloran 3 Q-Line (USA), into data_US."), std::wstring::npos)
        << wide_to_utf8(boxes[0].first);
    EXPECT_EQ(boxes[0].first.substr(boxes[0].first.size() - 8), L"Install?");
    EXPECT_TRUE(s().busy);
    EXPECT_TRUE(shown(item(1002)));
    EXPECT_TRUE(shown(item(1005)));
    EXPECT_FALSE(IsWindowEnabled(item(1001)));
    ASSERT_TRUE(pump_until([&] { return !s().busy; }));
    EXPECT_EQ(s().result, 0) << wide_to_utf8(s().result_text);
    EXPECT_FALSE(s().status_text.empty());  // the install's own status lines arrived
    EXPECT_GT(s().total.load(), 0u);
    EXPECT_EQ(s().done.load(), s().total.load());
    EXPECT_TRUE(exists(engine.at("data_US/kz8pc_install.txt")));
    EXPECT_TRUE(IsWindowEnabled(item(1180)));
    EXPECT_EQ(s().default_button_id, 1180);
    EXPECT_EQ(text_of(1004), L"Ready.\n\"Install game files...\" installs another version from its disc image.");
    EXPECT_FALSE(shown(item(1002)));

    // Again over the installed folder, cancelled at once.
    answers = {IDYES};
    command(1001);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].first.find(L"there are replaced."), std::wstring::npos) << wide_to_utf8(boxes[1].first);
    ui::request_cancel();
    ASSERT_TRUE(pump_until([&] { return !s().busy; }));
    EXPECT_EQ(s().result, 1) << wide_to_utf8(s().result_text);
    EXPECT_EQ(text_of(1004), L"The installation was cancelled.\nReady.");
    EXPECT_TRUE(exists(engine.at("data_US/kz8pc_install.txt")));  // the installed folder stays
    EXPECT_EQ(GetFocus(), item(1001));
}

}  // namespace

// A reinstall from the window over a folder that holds the user's own files asks first, naming
// them: No leaves everything as it was, Yes installs and moves them into the new folder.
TEST_F(LauncherWindow, AReinstallFromTheWindowAsksBeforeKeepingTheUsersFiles) {
    write_text(engine.at("disc.iso"), build_disc(DiscSpec{}));
    chosen_file = utf8_to_wide(engine.at("disc.iso"));
    open();
    answers = {IDYES};
    command(1001);
    ASSERT_TRUE(pump_until([&] { return !s().busy; }));
    ASSERT_EQ(s().result, 0) << wide_to_utf8(s().result_text);
    write_text(engine.at("data_US/mine.txt"), "my notes");
    const std::wstring question = L"These files in " + folder() + L"data_US were not written by the installation; they are "
                                  L"kept:\n\n    mine.txt\n\nThey are moved into the new folder. Replace the installed game files?";
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        boxes.clear();
        answers = {IDYES, answer};
        command(1001);
        ASSERT_TRUE(pump_until([&] { return !s().busy; }));
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].first, question);
        EXPECT_EQ(s().result, answer == IDYES ? 0 : 1) << wide_to_utf8(s().result_text);
        EXPECT_EQ(read_text(engine.at("data_US/mine.txt")), "my notes");
        EXPECT_TRUE(exists(engine.at("data_US/kz8pc_install.txt")));
    }
}

// A version whose music is still the disc's list alone is converted on the window's worker as
// the window opens; a file that is no .ads is left and named in the Songs note.
TEST_F(LauncherWindow, TheDiscsMusicIsConvertedWhenTheWindowOpens) {
    make_release("data_US");
    ASSERT_TRUE(create_folders(utf8_to_wide(engine.at("data_US/bgm"))));
    spu2::BgmTrackList disc;
    spu2::bgm_list_parse("[group 2]\ntrack song.ads\n  title   Disc Song\n", &disc, nullptr);
    const std::vector<uint8_t> inf = spu2::bgm_list_resolve(disc, nullptr, nullptr);
    write_text(engine.at("data_US/bgm/ads.inf"), std::string(inf.begin(), inf.end()));
    write_text(engine.at("data_US/bgm/song.ads"), "not the sound of an .ads");
    open();
    EXPECT_TRUE(s().converting);
    ASSERT_TRUE(pump_until([&] { return !s().busy; }));
    EXPECT_FALSE(s().converting);
    EXPECT_TRUE(exists(engine.at("data_US/bgm/ads.txt")));
    EXPECT_TRUE(exists(engine.at("data_US/bgm/song.ads")));
    const std::wstring note = text_of(1196);
    EXPECT_NE(note.find(L"song.ads: not an .ads (left as it is)"), std::wstring::npos) << wide_to_utf8(note);
    EXPECT_NE(note.find(L"(The game plays the files not converted as they were.)"), std::wstring::npos) << wide_to_utf8(note);
}

// The Songs sub-tab's text and its mark: a note marks the Audio tab until the Songs sub-tab is
// shown; the end of a music conversion leaves its note (the stop text alone when it was stopped,
// the failure's lines and the sentence about unconverted files when it failed).
TEST_F(LauncherWindow, SongsNotesAndTheEndOfAMusicConversion) {
    make_release("data_US");
    ASSERT_TRUE(create_folders(utf8_to_wide(engine.at("data_US/bgm"))));
    write_text(engine.at("data_US/bgm/ads.txt"), "[group 2]\ntrack a.wav\n");
    open();
    const std::wstring usa = L"Veloran 3 Q-Line (USA): 1 race song";
    EXPECT_EQ(text_of(1196), usa + L"\n\nNo new songs. Add .wav / .mp3 / .ads files into the bgm folder and restart the launcher to add more");
    EXPECT_FALSE(s().songs_new_mark);

    ui::add_songs_note(L"first note");
    EXPECT_TRUE(s().songs_new_mark);
    EXPECT_EQ(text_of(1196), usa + L"\n\nfirst note");

    // A conversion that was stopped, then one that failed, as the worker reports their ends.
    struct Case {
        int result;
        const wchar_t* text;
        std::wstring note;
    } cases[] = {
        {1, L"Veloran 3 Q-Line (USA): stopped",
         L"The music conversion was stopped: it carries on the next time the launcher starts."},
        {3, L"Veloran 3 Q-Line (USA): 2 files could not be read",
         L"Veloran 3 Q-Line (USA): 2 files could not be read\n(The game plays the files not converted as they were.)"},
    };
    std::wstring expected = usa + L"\n\nfirst note";
    for (const Case& c : cases) {
        s().busy = true;
        s().converting = true;
        s().result = c.result;
        s().result_text = c.text;
        PostMessageW(window(), WM_APP + 3, 0, 0);
        ASSERT_TRUE(pump_until([&] { return !s().busy; })) << c.result;
        EXPECT_FALSE(s().converting);
        expected += L"\n" + c.note;
        EXPECT_EQ(text_of(1196), expected) << c.result;
    }

    // Showing the Songs sub-tab clears the mark; a note made while it shows sets none.
    command(1103);
    EXPECT_TRUE(s().songs_new_mark);
    command(1195);
    EXPECT_FALSE(s().songs_new_mark);
    ui::add_songs_note(L"seen at once");
    EXPECT_FALSE(s().songs_new_mark);
    command(1100);
    ui::add_songs_note(L"while away");
    EXPECT_TRUE(s().songs_new_mark);
    command(1103);  // the Audio page with its Songs sub-tab already chosen
    EXPECT_FALSE(s().songs_new_mark);
}

// Every text the window looks up while its pages, sub-tabs, dependent rows, the clutch check and
// the refusals of an unreadable disc image are shown is in each built-in catalogue; a text missing
// from one would show in English there.
TEST_F(LauncherWindow, EveryTextItLooksUpIsInEveryCatalogue) {
    set_env("KZ8PC_LANG_DIR", nullptr);
    std::set<std::wstring> looked_up;
    ui::set_text_observer([&](const std::wstring& english) { looked_up.insert(english); });
    make_release("data_US");
    open();
    for (int page = 0; page < 7; ++page) command(1100 + page);
    command(3001);  // the Play page's Disc sub-tab, then Installed
    command(3000);
    command(1195);  // the Audio page's Songs sub-tab
    for (int sub = 0; sub < 6; ++sub) command(1170 + sub);
    choose(1200 + 32, 3);  // Starting credits: Custom
    choose(1200 + 77, 2);  // Realistic + Clutch
    // An image that cannot be opened, installed and then added: the reader's and installer's texts.
    chosen_file = folder() + L"missing.iso";
    command(1001);
    command(3002);
    ui::set_text_observer(nullptr);
    EXPECT_EQ(boxes.size(), 3u);
    // The page and sub-tab texts, every row label and the clutch message at least.
    EXPECT_GT(looked_up.size(), 150u);
    for (int language = 1; language < kUiLanguages; ++language) {
        const UiCatalogue* catalogue = ui_text_load(language);
        ASSERT_TRUE(catalogue && catalogue->found) << language;
        for (const std::wstring& english : looked_up) {
            EXPECT_TRUE(catalogue->map.count(wide_to_utf8(english)))
                << ui_text_language_code(language) << ": " << wide_to_utf8(english);
        }
    }
}

namespace {
HWND saves_child(int id) { return GetDlgItem(FindWindowW(L"KZ8LauncherSaveManager", nullptr), id); }
int rows_of(HWND list) { return int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }
std::wstring cell(HWND list, int row, int column) {
    wchar_t text[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
    return text;
}
void select_row(HWND list, int row) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&state));
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&state));
}
}  // namespace

TEST_F(LauncherWindow, SavesWindowListsCardsAndRunsItsOperations) {
    open();
    const std::wstring root = with_trailing_backslash(ui::engine_saves_root());
    // The launcher made default1 and default2 for the slots; a card with two saves beside them.
    ASSERT_TRUE(create_folders(root + L"Mine\\BASLUS-20001"));
    ASSERT_TRUE(create_folders(root + L"Mine\\BESLES-30002"));
    write_text(wide_to_utf8(root + L"Mine\\BASLUS-20001\\thumbnail"), std::string(96, '\0'));
    EXPECT_TRUE(IsWindowEnabled(s().saves_button));
    command(1016);  // Saves...
    HWND saves_window = FindWindowW(L"KZ8LauncherSaveManager", nullptr);
    ASSERT_TRUE(saves_window);
    HWND folders = saves_child(3208), list = saves_child(3214);
    ASSERT_EQ(rows_of(folders), 3);
    EXPECT_EQ(cell(folders, 0, 0), L"default1");
    EXPECT_EQ(cell(folders, 0, 1), L"1");
    EXPECT_EQ(cell(folders, 2, 0), L"Mine");
    EXPECT_EQ(cell(folders, 2, 2), L"2");

    select_row(folders, 2);
    ASSERT_TRUE(pump_until([&] { return rows_of(list) == 2; }));
    EXPECT_EQ(cell(list, 0, 1), L"Game data (USA)");
    EXPECT_EQ(cell(list, 1, 1), L"Other save (Europe)");
    EXPECT_NE(ui::window_text(saves_child(3213)).find(L"Mine: 2 saves"), std::wstring::npos);

    // Slot 2 takes Mine: the ini and the Play page's line follow.
    HWND slot2 = saves_child(3206);
    const int mine = int(SendMessageW(slot2, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(L"Mine")));
    ASSERT_GE(mine, 0);
    SendMessageW(slot2, CB_SETCURSEL, WPARAM(mine), 0);
    SendMessageW(saves_window, WM_COMMAND, MAKEWPARAM(3206, CBN_SELCHANGE), LPARAM(slot2));
    EXPECT_EQ(engine_setting(L"Saves", L"Slot2"), L"Mine");
    EXPECT_NE(ui::window_text(s().saves_summary).find(L"Slot 2: Mine"), std::wstring::npos);

    // Delete saves, answered Yes: the other save stays.
    select_row(list, 1);
    answers = {IDYES};
    SendMessageW(saves_window, WM_COMMAND, MAKEWPARAM(3217, BN_CLICKED), LPARAM(saves_child(3217)));
    EXPECT_FALSE(fs::exists(root + L"Mine\\BESLES-30002"));
    EXPECT_TRUE(fs::exists(root + L"Mine\\BASLUS-20001"));
    EXPECT_EQ(ui::window_text(saves_child(3218)), L"Deleted 1 save.");

    // New makes a blank card and selects it; Delete takes it away again.
    SendMessageW(saves_window, WM_COMMAND, MAKEWPARAM(3209, BN_CLICKED), LPARAM(saves_child(3209)));
    EXPECT_TRUE(fs::is_directory(root + L"New 1"));
    SendMessageW(folders, LVM_CANCELEDITLABEL, 0, 0);
    pump_until([] { return true; });
    answers = {IDYES};
    SendMessageW(saves_window, WM_COMMAND, MAKEWPARAM(3212, BN_CLICKED), LPARAM(saves_child(3212)));
    EXPECT_FALSE(fs::exists(root + L"New 1"));
    EXPECT_EQ(rows_of(folders), 3);

    SendMessageW(saves_window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(saves_window));
}

// Copy offers the other save folders in a menu: left without a choice, it copies nothing.
// Renaming a folder to a name that is taken is refused with a warning.
TEST_F(LauncherWindow, SavesWindowCopyMenuLeftAloneAndATakenName) {
    open();
    const std::wstring root = with_trailing_backslash(ui::engine_saves_root());
    ASSERT_TRUE(create_folders(root + L"Mine\\BASLUS-20001"));
    ASSERT_TRUE(create_folders(root + L"default1\\BASLUS-20001"));
    write_text(wide_to_utf8(root + L"Mine\\BASLUS-20001\\thumbnail"), std::string(96, '\0'));
    write_text(wide_to_utf8(root + L"default1\\BASLUS-20001\\thumbnail"), "the older one");
    command(1016);  // Saves...
    HWND saves_window = FindWindowW(L"KZ8LauncherSaveManager", nullptr);
    ASSERT_TRUE(saves_window);
    HWND folders = saves_child(3208), list = saves_child(3214);
    ASSERT_EQ(rows_of(folders), 3);
    ASSERT_EQ(cell(folders, 2, 0), L"Mine");
    select_row(folders, 2);
    ASSERT_TRUE(pump_until([&] { return rows_of(list) == 1; }));
    const std::wstring status = ui::window_text(saves_child(3218));

    // The menu ends as a click elsewhere would end it (the cancel waits in the queue for it).
    select_row(list, 0);
    PostMessageW(saves_window, WM_CANCELMODE, 0, 0);
    boxes.clear();
    SendMessageW(saves_window, WM_COMMAND, MAKEWPARAM(3216, BN_CLICKED), LPARAM(saves_child(3216)));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ui::window_text(saves_child(3218)), status);
    EXPECT_EQ(read_text(wide_to_utf8(root + L"default1\\BASLUS-20001\\thumbnail")), "the older one");

    // Mine renamed to default2: refused, with the reason.
    boxes.clear();
    std::wstring taken = L"default2";
    NMLVDISPINFOW edit{};
    edit.hdr = {folders, 3208, UINT(LVN_ENDLABELEDITW)};
    edit.item.iItem = 2;
    edit.item.pszText = taken.data();
    EXPECT_EQ(SendMessageW(saves_window, WM_NOTIFY, 3208, LPARAM(&edit)), FALSE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, L"There is a save folder named default2 already.");
    EXPECT_TRUE(fs::is_directory(root + L"Mine"));

    SendMessageW(saves_window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

TEST_F(LauncherWindow, ModsAndTexturesWindowsKeepTheirListsAndMakeATemplate) {
    make_release("data_US");
    ASSERT_TRUE(create_folders(folder() + L"data_US\\text\\deep"));
    ASSERT_TRUE(create_folders(folder() + L"data_US\\bgm"));
    ASSERT_TRUE(create_folders(folder() + L"ModA\\text"));
    write_text(engine.at("ModA/mod.txt"), "Title: Faster cars\r\nAuthor: Someone\r\nDescription: More power.\r\n");
    write_text(engine.at("ModA/text/a.txt"), "x");
    write_text(engine.at("ModA/mod.png"), "not a picture");
    open();
    command(1012);  // Mods...
    HWND mods_window = FindWindowW(L"KZ8LauncherModManager", nullptr);
    ASSERT_TRUE(mods_window);
    HWND list = GetDlgItem(mods_window, 3002);
    EXPECT_EQ(ui::window_text(GetDlgItem(mods_window, 3013)), L"No mods installed. Select `Add folder` to add a mod");

    // A data folder is refused; a mod folder goes to the top, ticked.
    chosen_file = folder() + L"data_US\\bgm";
    SendMessageW(mods_window, WM_COMMAND, MAKEWPARAM(3003, BN_CLICKED), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].first.find(L"This is the game's data folder"), std::wstring::npos);
    chosen_file = folder() + L"ModA";
    SendMessageW(mods_window, WM_COMMAND, MAKEWPARAM(3003, BN_CLICKED), 0);
    ASSERT_EQ(rows_of(list), 1);
    EXPECT_EQ(cell(list, 0, 0), L"Faster cars");
    EXPECT_EQ(cell(list, 0, 2), L"1 file");
    EXPECT_EQ(ui::window_text(GetDlgItem(mods_window, 3011)), L"By Someone");
    EXPECT_EQ(engine_setting(L"Mods", L"Mod1"), folder() + L"ModA");
    EXPECT_EQ(engine_setting(L"Mods", L"Mod1On"), L"on");
    EXPECT_EQ(ui::window_text(s().mods_summary), L"1 mod folder");

    // Unticked by its box.
    LVITEMW state{};
    state.stateMask = LVIS_STATEIMAGEMASK;
    state.state = INDEXTOSTATEIMAGEMASK(1);
    SendMessageW(list, LVM_SETITEMSTATE, 0, LPARAM(&state));
    EXPECT_EQ(engine_setting(L"Mods", L"Mod1On"), L"off");

    // The template: the data folder's folders, mod.txt, at the top of the list.
    chosen_file = folder() + L"Template";
    ASSERT_TRUE(create_folders(chosen_file));
    boxes.clear();
    SendMessageW(mods_window, WM_COMMAND, MAKEWPARAM(3008, BN_CLICKED), 0);
    EXPECT_TRUE(fs::is_directory(folder() + L"Template\\text\\deep"));
    EXPECT_TRUE(fs::is_directory(folder() + L"Template\\bgm"));
    EXPECT_EQ(fs::file_size(folder() + L"Template\\mod.txt"), 85u);
    ASSERT_EQ(rows_of(list), 2);
    EXPECT_EQ(cell(list, 0, 0), L"Mod Title");
    EXPECT_EQ(engine_setting(L"Mods", L"Mod2"), folder() + L"ModA");
    EXPECT_EQ(ui::window_text(GetDlgItem(mods_window, 3013)),
              L"Template made: 3 folders. Edit mod.txt and mod.png; add files where the game has its own.");

    // Move the template down: ModA is first again.
    SendMessageW(mods_window, WM_COMMAND, MAKEWPARAM(3006, BN_CLICKED), 0);
    EXPECT_EQ(engine_setting(L"Mods", L"Mod1"), folder() + L"ModA");
    SendMessageW(mods_window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(mods_window));

    // The Textures window: the same list in kz8pc.ini's [Textures], other keys kept.
    write_setting(L"Textures", L"Dump", L"on");
    command(1014);
    HWND textures_window = FindWindowW(L"KZ8LauncherTextureManager", nullptr);
    ASSERT_TRUE(textures_window);
    ASSERT_TRUE(create_folders(folder() + L"Pack\\sub"));
    write_text(engine.at("Pack/0123456789abcdef.png"), "x");
    write_text(engine.at("Pack/sub/0123456789ABCDEF_x.dds"), "x");
    write_text(engine.at("Pack/readme.txt"), "x");
    chosen_file = folder() + L"Pack";
    SendMessageW(textures_window, WM_COMMAND, MAKEWPARAM(3103, BN_CLICKED), 0);
    HWND packs = GetDlgItem(textures_window, 3102);
    ASSERT_EQ(rows_of(packs), 1);
    EXPECT_EQ(cell(packs, 0, 2), L"2 textures");
    EXPECT_EQ(setting(L"Textures", L"Pack1"), folder() + L"Pack");
    EXPECT_EQ(setting(L"Textures", L"Dump"), L"on");
    EXPECT_EQ(ui::window_text(s().textures_summary), L"1 texture folder");
    SendMessageW(textures_window, WM_COMMAND, MAKEWPARAM(3104, BN_CLICKED), 0);
    EXPECT_EQ(setting(L"Textures", L"Count"), L"0");
    EXPECT_EQ(setting(L"Textures", L"Pack1"), L"<absent>");
    EXPECT_EQ(ui::window_text(GetDlgItem(textures_window, 3113)), L"No texture folders installed. Select `Add folder` to add one");
}

namespace {
// A mono WAV with a decaying 1.5 kHz click on every beat from 0.5 s.
std::string click_wav(double bpm, double seconds, uint32_t rate) {
    std::vector<int16_t> samples(size_t(seconds * rate), 0);
    const double beat = 60 / bpm;
    for (int k = 0; 0.5 + k * beat < seconds; ++k) {
        const size_t at = size_t((0.5 + k * beat) * rate);
        for (size_t i = 0; i < size_t(0.03 * rate) && at + i < samples.size(); ++i) {
            const double t = double(i) / rate;
            samples[at + i] = int16_t(20000 * std::exp(-t * 150) * std::sin(2 * 3.14159265358979 * 1500 * t));
        }
    }
    const music_fixture::Bytes bytes = music_fixture::wav16(rate, 1, samples);
    return std::string(bytes.begin(), bytes.end());
}
HWND songs_child(int id) { return GetDlgItem(FindWindowW(L"KZ8LauncherSongManager", nullptr), id); }
void songs_click(int id) {
    HWND songs = FindWindowW(L"KZ8LauncherSongManager", nullptr);
    SendMessageW(songs, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(songs, id)));
}
}  // namespace

// The Song manager button opens the Songs window over the installed version; its buttons add a
// WAV from outside (by its full path) and one of bgm, title a song, give it a tempo whose beat
// markers a job makes, remove a song (kept out at the next start) and set an event's music,
// each change in bgm\ads.txt at once.
TEST_F(LauncherWindow, SongsWindowAddsAndEditsTheRaceSongs) {
    make_release("data_US");
    ASSERT_TRUE(create_folders(folder() + L"data_US\\bgm"));
    ASSERT_TRUE(create_folders(folder() + L"music"));
    write_text(engine.at("data_US/bgm/ads.txt"), "[group 2]\ntrack a.wav\n  title   First\n");
    const std::string song = click_wav(120, 12, 22050);
    write_text(engine.at("data_US/bgm/a.wav"), song);
    write_text(engine.at("data_US/bgm/b.wav"), song);
    write_text(engine.at("music/far.wav"), song);
    open();
    // The start added b.wav, marked new.
    const std::string at_start = read_text(engine.at("data_US/bgm/ads.txt"));
    ASSERT_NE(at_start.find("track b.wav"), std::string::npos) << at_start;
    EXPECT_TRUE(IsWindowEnabled(s().song_manager_button));
    command(1197);  // Song manager...
    HWND songs = FindWindowW(L"KZ8LauncherSongManager", nullptr);
    ASSERT_TRUE(songs);
    EXPECT_EQ(ui::window_text(songs), L"Songs - Veloran 3 Q-Line (USA)");
    HWND list = songs_child(2004);
    ASSERT_EQ(rows_of(list), 2);
    EXPECT_EQ(cell(list, 0, 1), L"First");
    EXPECT_EQ(cell(list, 0, 0), L"");
    EXPECT_EQ(cell(list, 1, 0), L"new");
    EXPECT_EQ(cell(list, 1, 2), L"unknown");
    EXPECT_EQ(cell(list, 1, 3), L"none");
    EXPECT_EQ(cell(list, 1, 5), L"0:12, 22.1 kHz mono 16-bit WAV");

    // Add files: a WAV from outside the data folder is listed by its full path.
    chosen_file = folder() + L"music\\far.wav";
    songs_click(2009);
    ASSERT_TRUE(pump_until([&] { return rows_of(list) == 3; }));
    EXPECT_EQ(cell(list, 2, 4), folder() + L"music\\far.wav");
    EXPECT_EQ(cell(list, 2, 1), L"far");
    EXPECT_EQ(cell(list, 2, 0), L"new");
    EXPECT_EQ(ui::window_text(songs_child(2017)), L"1 song added. They play from where they are: nothing was copied.");
    EXPECT_NE(read_text(engine.at("data_US/bgm/ads.txt")).find("track " + wide_to_utf8(folder()) + "music\\far.wav"),
              std::string::npos);
    // The same file again: already on the list.
    songs_click(2009);
    ASSERT_TRUE(pump_until([&] { return ui::window_text(songs_child(2017)).find(L"already") != std::wstring::npos; }));
    EXPECT_EQ(ui::window_text(songs_child(2017)), L"No songs added. 1 already on the list.");
    EXPECT_EQ(rows_of(list), 3);

    // A title typed for the selected song is written when Enter commits it.
    select_row(list, 1);
    EXPECT_EQ(ui::window_text(songs_child(2006)), L"b");
    SetWindowTextW(songs_child(2006), L"Second");
    EXPECT_EQ(cell(list, 1, 1), L"Second");
    SendMessageW(songs, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_NE(read_text(engine.at("data_US/bgm/ads.txt")).find("title   Second"), std::string::npos);

    // A tempo out of bounds is refused; 120 makes the beat markers on a thread of their own.
    SetWindowTextW(songs_child(2020), L"300");
    SendMessageW(songs, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(ui::window_text(songs_child(2017)), L"BPM: the song's beats a minute, a number from 40 to 260.");
    EXPECT_EQ(cell(list, 1, 3), L"none");
    SetWindowTextW(songs_child(2020), L"120");
    ASSERT_TRUE(pump_until([&] { return cell(list, 1, 3) == L"120 BPM"; }));
    EXPECT_NE(ui::window_text(songs_child(2017)).find(L"\"Second\": "), std::wstring::npos);
    const std::string with_markers = read_text(engine.at("data_US/bgm/ads.txt"));
    EXPECT_NE(with_markers.find("  bpm     120\n  markers 1 "), std::string::npos) << with_markers;

    // Remove the first song: off the list, kept out by a "# track" line.
    select_row(list, 0);
    songs_click(2010);
    EXPECT_EQ(rows_of(list), 2);
    EXPECT_EQ(ui::window_text(songs_child(2017)), L"\"First\" is off the race songs. Its file was not touched.");
    EXPECT_NE(read_text(engine.at("data_US/bgm/ads.txt")).find("# track a.wav"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder() + L"data_US\\bgm\\ads.txt.part"));

    // Event music: sixteen events; the pre-race menu gets a.wav; Original is off without ads.inf.
    HWND tabs = songs_child(2003);
    SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
    NMHDR change{tabs, 2003, UINT(TCN_SELCHANGE)};
    SendMessageW(songs, WM_NOTIFY, 2003, LPARAM(&change));
    HWND events = songs_child(2011);
    EXPECT_TRUE(shown(events));
    EXPECT_FALSE(shown(list));
    ASSERT_EQ(rows_of(events), 16);
    EXPECT_EQ(cell(events, 2, 0), L"Pre-race menu");
    select_row(events, 2);
    EXPECT_FALSE(IsWindowEnabled(songs_child(2015)));
    HWND music = songs_child(2013);
    const int a = int(SendMessageW(music, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(L"a.wav")));
    ASSERT_GT(a, 0);
    SendMessageW(music, CB_SETCURSEL, WPARAM(a), 0);
    SendMessageW(songs, WM_COMMAND, MAKEWPARAM(2013, CBN_SELCHANGE), LPARAM(music));
    EXPECT_EQ(cell(events, 2, 1), L"a.wav");
    const std::string events_text = read_text(engine.at("data_US/bgm/ads.txt"));
    EXPECT_NE(events_text.find("[group 3]\ntrack a.wav"), std::string::npos) << events_text;

    SendMessageW(songs, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(songs));
}

// Opening over a list of targets clamps the start; an open window loads another target only for a
// list of the same length. A list edited outside is read again when the window becomes active; a
// DPI change scales the columns; Esc closes the window, saving a title typed just before.
TEST_F(LauncherWindow, SongsWindowTargetsReloadDpiAndEsc) {
    std::vector<songs::Target> targets;
    for (const char* name : {"one", "two", "three"}) {
        ASSERT_TRUE(create_folders(folder() + utf8_to_wide(name) + L"\\bgm"));
        write_text(engine.at(std::string(name) + "/bgm/ads.txt"), "[group 2]\ntrack " + std::string(name) + ".wav\n");
        targets.push_back({utf8_to_wide(name), folder() + utf8_to_wide(name)});
    }
    open();
    set_env("KZ8PC_LANG_DIR", nullptr);
    std::set<std::wstring> looked_up;
    ui::set_text_observer([&](const std::wstring& english) { looked_up.insert(english); });
    // Nothing installed: the button says so.
    command(1197);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, L"No version is installed and no disc image is added: install one, or add a disc image (Play tab).");
    EXPECT_EQ(songs::window(), nullptr);
    songs::create_window(window(), {}, 0);
    EXPECT_EQ(songs::window(), nullptr);
    songs::create_window(window(), targets, 7);
    HWND songs = songs::window();
    ASSERT_TRUE(songs);
    HWND version = songs_child(2001), list = songs_child(2004);
    EXPECT_EQ(SendMessageW(version, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(ui::window_text(songs), L"Songs - three");
    EXPECT_EQ(cell(list, 0, 4), L"three.wav");
    songs::create_window(window(), {targets[0], targets[1]}, 0);  // another length: only brought forward
    EXPECT_EQ(ui::window_text(songs), L"Songs - three");
    songs::create_window(window(), targets, -3);
    EXPECT_EQ(ui::window_text(songs), L"Songs - one");
    EXPECT_EQ(songs::window(), songs);
    // The version choice loads another target.
    SendMessageW(version, CB_SETCURSEL, 1, 0);
    SendMessageW(songs, WM_COMMAND, MAKEWPARAM(2001, CBN_SELCHANGE), LPARAM(version));
    EXPECT_EQ(cell(list, 0, 4), L"two.wav");
    EXPECT_EQ(ui::window_text(songs_child(2017)), L"Changes are saved to bgm\\ads.txt as they are made.");

    // Changed outside: read again on activation.
    Sleep(20);
    write_text(engine.at("two/bgm/ads.txt"), "[group 2]\ntrack x.wav\ntrack y.wav\n[group 99]\n");
    SendMessageW(songs, WM_ACTIVATE, WA_ACTIVE, 0);
    ASSERT_EQ(rows_of(list), 2);
    EXPECT_EQ(cell(list, 1, 4), L"y.wav");
    EXPECT_EQ(ui::window_text(songs_child(2017)),
              L"bgm\\ads.txt has lines the game skips (1); saving writes the list anew without them.");

    // 144 DPI: columns half as wide again.
    RECT r{};
    GetWindowRect(songs, &r);
    SendMessageW(songs, WM_DPICHANGED, MAKEWPARAM(144, 144), LPARAM(&r));
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 315);
    EXPECT_EQ(SendMessageW(songs_child(2011), LVM_GETCOLUMNWIDTH, 0, 0), 315);

    // A title typed, then Esc through the launcher's message loop: saved, then closed.
    select_row(list, 0);
    SetWindowTextW(songs_child(2006), L"Typed");
    PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(pump_until([&] { return !IsWindow(songs); }));
    EXPECT_EQ(songs::window(), nullptr);
    EXPECT_NE(read_text(engine.at("two/bgm/ads.txt")).find("title   Typed"), std::string::npos);

    // Every text the window looked up is in each built-in catalogue.
    ui::set_text_observer(nullptr);
    EXPECT_GT(looked_up.size(), 40u);
    for (int language = 1; language < kUiLanguages; ++language) {
        const UiCatalogue* catalogue = ui_text_load(language);
        ASSERT_TRUE(catalogue && catalogue->found) << language;
        for (const std::wstring& english : looked_up) {
            EXPECT_TRUE(catalogue->map.count(wide_to_utf8(english)))
                << ui_text_language_code(language) << ": " << wide_to_utf8(english);
        }
    }
}

// A song named by its full path outside the data folder is probed when the window opens; Add
// folder takes the songs under a folder and warns of a file that is no song; an event's music
// comes from a file chosen (refused when it is no song) and goes back to the disc's with Original.
TEST_F(LauncherWindow, SongsWindowAddsAFolderAndSetsAnEventsFileAndTheDiscsMusic) {
    make_release("data_US");
    ASSERT_TRUE(create_folders(folder() + L"data_US\\bgm"));
    ASSERT_TRUE(create_folders(folder() + L"pack\\deeper"));
    const std::string song = click_wav(120, 12, 22050), outside = wide_to_utf8(folder()) + "far.wav";
    write_text(outside, song);
    write_text(engine.at("data_US/bgm/a.wav"), song);
    write_text(engine.at("pack/one.wav"), song);
    write_text(engine.at("pack/deeper/two.wav"), song);
    write_text(engine.at("pack/broken.wav"), "RIFF and nothing more");
    write_text(engine.at("data_US/bgm/ads.txt"), "[group 2]\ntrack " + outside + "\n");
    // The disc's own list: the pre-race menu (group 3) plays a.wav.
    spu2::BgmTrackList disc;
    spu2::bgm_list_parse("[group 3]\ntrack a.wav\n", &disc, nullptr);
    const std::vector<uint8_t> inf = spu2::bgm_list_resolve(disc, nullptr, nullptr);
    write_text(engine.at("data_US/bgm/ads.inf"), std::string(inf.begin(), inf.end()));
    open();
    command(1197);  // Song manager...
    HWND songs = FindWindowW(L"KZ8LauncherSongManager", nullptr);
    ASSERT_TRUE(songs);
    HWND list = songs_child(2004);
    ASSERT_GE(rows_of(list), 1);
    EXPECT_EQ(cell(list, 0, 4), utf8_to_wide(outside));
    ASSERT_TRUE(pump_until([&] { return cell(list, 0, 5) == L"0:12, 22.1 kHz mono 16-bit WAV"; })) << wide_to_utf8(cell(list, 0, 5));

    // Add folder: the two songs under it; the broken one is named in a warning.
    const int before = rows_of(list);
    chosen_file = folder() + L"pack";
    boxes.clear();
    songs_click(2021);
    ASSERT_TRUE(pump_until([&] { return rows_of(list) == before + 2; }));
    EXPECT_EQ(ui::window_text(songs_child(2017)), L"2 songs added. They play from where they are: nothing was copied.");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first.rfind(L"Not added:\n  ", 0), 0u) << wide_to_utf8(boxes[0].first);
    EXPECT_NE(boxes[0].first.find(L"broken.wav"), std::wstring::npos) << wide_to_utf8(boxes[0].first);
    const std::string added = read_text(engine.at("data_US/bgm/ads.txt"));
    EXPECT_NE(added.find("one.wav"), std::string::npos) << added;
    EXPECT_NE(added.find("two.wav"), std::string::npos) << added;

    // The pre-race menu's music: a file that is no song is refused, a song is taken.
    HWND tabs = songs_child(2003);
    SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
    NMHDR change{tabs, 2003, UINT(TCN_SELCHANGE)};
    SendMessageW(songs, WM_NOTIFY, 2003, LPARAM(&change));
    HWND events = songs_child(2011);
    select_row(events, 2);
    EXPECT_TRUE(IsWindowEnabled(songs_child(2015)));
    boxes.clear();
    chosen_file = folder() + L"pack\\broken.wav";
    songs_click(2014);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, folder() + L"pack\\broken.wav: not a format the game plays (a .wav of PCM or float samples, an .mp3)");
    chosen_file = folder() + L"pack\\one.wav";
    songs_click(2014);
    const std::string chosen = read_text(engine.at("data_US/bgm/ads.txt"));
    EXPECT_NE(chosen.find("[group 3]\ntrack " + wide_to_utf8(folder()) + "pack\\one.wav"), std::string::npos) << chosen;
    // Original: the disc's a.wav again.
    songs_click(2015);
    const std::string original = read_text(engine.at("data_US/bgm/ads.txt"));
    EXPECT_NE(original.find("[group 3]\ntrack a.wav"), std::string::npos) << original;
    EXPECT_EQ(cell(events, 2, 1), L"a.wav");

    SendMessageW(songs, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(songs));
}
