// The Controls page under Wine, driven by window messages and by the test SDL3.dll's virtual
// devices: bindings captured from keys, clicks and pads, written to kz8pc.ini and read back by
// the game's own reader; hotkeys captured, refused and cleared; captures cancelled and timed out.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "install_fixture.h"
#include "base/text/util.h"
#include "files/settings/hotkeys.h"
#include "files/settings/input_map.h"
#include "launcher/window/controls_poll.h"
#include "launcher/window/window_state_win.h"
#include "support/test_env.h"

namespace {

class ControlsPage : public ::testing::Test {
protected:
    TempFolder engine{"controls_window"};

    void SetUp() override {
        script("");
        set_env("KZ8_SDL3_SCRIPT", engine.at("sdl3_script.txt").c_str());
        ui::set_dialog_answers([](const std::wstring&, unsigned flags) { return (flags & 0xF) == MB_OK ? IDOK : IDNO; },
                               [](const std::wstring&) { return std::wstring(); });
        ASSERT_TRUE(ui::open_main_window(SW_SHOWNOACTIVATE, L"", engine.wide()));
    }

    void TearDown() override {
        ui::end_main_window();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        ui::set_dialog_answers(nullptr, nullptr);
        set_env("KZ8_SDL3_SCRIPT", nullptr);
    }

    // Lines for the virtual devices, appended as a user would plug and press.
    void script(const char* lines) {
        FILE* f = std::fopen(engine.at("sdl3_script.txt").c_str(), lines[0] ? "ab" : "wb");
        ASSERT_TRUE(f);
        std::fputs(lines, f);
        std::fclose(f);
    }

    std::string ini() const { return engine.at("kz8pc.ini"); }
    std::wstring setting(const wchar_t* section, const wchar_t* key) const {
        wchar_t value[256] = {};
        GetPrivateProfileStringW(section, key, L"<absent>", value, 256, utf8_to_wide(ini()).c_str());
        return value;
    }

    HWND window() const { return ui::main_window(); }
    HWND item(int id) const {
        HWND page = ui::state().pages[5];
        if (HWND h = GetDlgItem(page, id)) return h;
        return GetDlgItem(GetDlgItem(page, 1410), id);
    }
    void command(int id, int code = BN_CLICKED) const {
        SendMessageW(window(), WM_COMMAND, MAKEWPARAM(id, code), LPARAM(item(id)));
    }
    void choose(int id, int index) const {
        SendMessageW(item(id), CB_SETCURSEL, WPARAM(index), 0);
        command(id, CBN_SELCHANGE);
    }
    std::wstring text_of(int id) const { return ui::window_text(item(id)); }

    bool pump_until(const std::function<bool()>& done, int ms = 20000) {
        const ULONGLONG until = GetTickCount64() + ULONGLONG(ms);
        while (!done()) {
            if (GetTickCount64() > until) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message != WM_QUIT) ui::dispatch_launcher_message(message);
            }
        }
        return true;
    }
    void pump_for(int ms) {
        pump_until([] { return false; }, ms);
    }
    // A key pressed and released on a control, through the window's message loop.
    void press(int id, int vk) {
        PostMessageW(item(id), WM_KEYDOWN, WPARAM(vk), 1);
        PostMessageW(item(id), WM_KEYUP, WPARAM(vk), LPARAM(0xC0000001));
        pump_for(60);
    }
    void click(int id, UINT down, UINT up) {
        PostMessageW(item(id), down, 0, MAKELPARAM(5, 5));
        PostMessageW(item(id), up, 0, MAKELPARAM(5, 5));
        pump_for(60);
    }
    bool devices(size_t n) {
        return pump_until([&] { return controls::copy_snapshot().devices.size() == n; });
    }
    InputBindingSet game_set(int set) const {
        InputBindingSet out;
        EXPECT_TRUE(input_map_load_set(ini().c_str(), set, &out));
        return out;
    }
    static std::string text(const InputBinding& b) {
        char t[300];
        input_binding_text(b, t, sizeof t);
        return t;
    }
};

constexpr int k_cross = 4, k_up = 0;
int binding_id(int row, int column) { return 1530 + 2 * row + column; }

TEST_F(ControlsPage, KeyAndPadBindingsReachTheGamesReader) {
    script("add 1 gamepad Stand-in Pad\n");
    command(1105);
    ASSERT_TRUE(IsWindowVisible(item(binding_id(k_cross, 1))));
    EXPECT_EQ(text_of(1405), L"Gamepad");
    EXPECT_EQ(text_of(binding_id(k_cross, 0)), L"South (A / Cross)");
    ASSERT_TRUE(devices(1));

    // A key, in the keyboard column.
    command(binding_id(k_cross, 1));
    EXPECT_EQ(text_of(binding_id(k_cross, 1)), L"Press a key or click... (Esc)");
    press(binding_id(k_cross, 1), 'B');
    EXPECT_EQ(text_of(binding_id(k_cross, 1)), L"B");
    EXPECT_EQ(setting(L"Controller1", L"Cross"), L"button:south;key:B");
    EXPECT_EQ(text(game_set(0).bindings[k_cross][1]), "key:B");

    // A pad's button, in the device column: any gamepad.
    command(binding_id(k_cross, 0));
    EXPECT_EQ(text_of(binding_id(k_cross, 0)), L"Press or move, on any device... (Esc)");
    script("button 1 1 1\n");
    ASSERT_TRUE(pump_until([&] { return text_of(binding_id(k_cross, 0)) == L"East (B / Circle)"; }));
    EXPECT_EQ(setting(L"Controller1", L"Cross"), L"button:east;key:B");
    EXPECT_EQ(text(game_set(0).bindings[k_cross][0]), "button:east");

    // The readout follows the pad.
    command(1402);
    script("axis 1 0 32767\n");
    ASSERT_TRUE(pump_until([&] { return text_of(1442).rfind(L"Stand-in Pad\nLeft stick +1.00 +0.00", 0) == 0; }))
        << wide_to_utf8(text_of(1442));
    command(1401);

    // A wheel: its own button binds without a name, the pad's by the pad's name.
    choose(1400, 2);
    script("add 2 wheel Test Wheel\n");
    ASSERT_TRUE(devices(2));
    EXPECT_EQ(text_of(1405), L"Wheel");
    const int gas = 2, brake = 3;
    command(binding_id(gas, 0));
    script("button 2 3 1\n");
    ASSERT_TRUE(pump_until([&] { return text_of(binding_id(gas, 0)) == L"Button 3"; }));
    command(binding_id(brake, 0));
    script("button 1 0 1\n");
    ASSERT_TRUE(pump_until([&] { return text_of(binding_id(brake, 0)) == L"South (A / Cross) on Stand-in Pad"; }));
    EXPECT_EQ(setting(L"Wheel1", L"Gas"), L"joy:button3;");
    EXPECT_EQ(setting(L"Wheel1", L"Brake"), L"button:south@Stand-in Pad;");
    const InputBindingSet wheel = game_set(2);
    EXPECT_EQ(text(wheel.bindings[gas][0]), "joy:button3");
    EXPECT_EQ(text(wheel.bindings[brake][0]), "button:south@Stand-in Pad");
    EXPECT_STREQ(input_device_name(wheel.bindings[brake][0].device), "Stand-in Pad");

    // Leaving the page lets go of the devices.
    command(1100);
    EXPECT_TRUE(controls::copy_snapshot().devices.empty());
}

TEST_F(ControlsPage, ClicksEscapeAndTheDeadline) {
    command(1105);
    // A left click binds the left button in the keyboard column...
    command(binding_id(k_up, 1));
    click(binding_id(k_up, 1), WM_LBUTTONDOWN, WM_LBUTTONUP);
    EXPECT_EQ(text_of(binding_id(k_up, 1)), L"Mouse left");
    EXPECT_EQ(setting(L"Controller1", L"Up"), L"button:dpup;mouse:left");
    // ...and cancels in the device column.
    command(binding_id(k_up, 0));
    click(binding_id(k_up, 0), WM_LBUTTONDOWN, WM_LBUTTONUP);
    EXPECT_EQ(text_of(binding_id(k_up, 0)), L"D-pad up");
    // Esc cancels; a hotkey's own key is refused and the capture goes on until its deadline.
    command(binding_id(k_up, 1));
    press(binding_id(k_up, 1), VK_ESCAPE);
    EXPECT_EQ(text_of(binding_id(k_up, 1)), L"Mouse left");
    EXPECT_TRUE(IsWindow(window()));
    command(binding_id(k_up, 1));
    press(binding_id(k_up, 1), VK_F2);
    EXPECT_EQ(text_of(binding_id(k_up, 1)), L"The hotkey Settings menu's (Esc)");
    pump_for(5200);
    EXPECT_EQ(text_of(binding_id(k_up, 1)), L"Mouse left");
    EXPECT_EQ(setting(L"Controller1", L"Up"), L"button:dpup;mouse:left");
    // Right-click clears.
    click(binding_id(k_up, 1), WM_RBUTTONDOWN, WM_RBUTTONUP);
    EXPECT_EQ(text_of(binding_id(k_up, 1)), L"-");
    EXPECT_EQ(setting(L"Controller1", L"Up"), L"button:dpup;");
    // H-shifter: one wide column that takes keys.
    choose(1400, 5);
    EXPECT_FALSE(IsWindowVisible(item(binding_id(0, 1))));
    EXPECT_FALSE(IsWindowVisible(item(1406)));
    command(binding_id(1, 0));
    press(binding_id(1, 0), '1');
    EXPECT_EQ(setting(L"HShifter1", L"Gear1"), L"key:1;");
}

TEST_F(ControlsPage, HotkeysCapturedRefusedAndCleared) {
    script("add 1 gamepad Stand-in Pad\n");
    command(1105);
    command(1450);
    ASSERT_TRUE(devices(1));
    const int settings_menu = 1622, frame_monitor_key = 1622 + 2, system_menu_key = 1622 + 1, resume_key = 1622 + 5,
              song_menu_device = 1654 + 9;
    EXPECT_EQ(text_of(settings_menu), L"F2");
    command(settings_menu);
    EXPECT_EQ(text_of(settings_menu), L"Press the key... (click: cancel)");
    press(settings_menu, VK_F5);
    EXPECT_EQ(text_of(settings_menu), L"Taken by Pause / next tick (click: cancel)");
    press(settings_menu, 'K');
    EXPECT_EQ(text_of(settings_menu), L"Taken by Controller 1, Right stick down (click: cancel)");
    press(settings_menu, 'P');
    EXPECT_EQ(text_of(settings_menu), L"P");
    EXPECT_EQ(setting(L"Hotkeys", L"SettingsMenu"), L"P;");

    // Esc becomes a key once the Esc menu gives it up (Delete clears a hotkey).
    press(system_menu_key, VK_DELETE);
    EXPECT_EQ(text_of(system_menu_key), L"-");
    command(resume_key);
    press(resume_key, VK_ESCAPE);
    EXPECT_EQ(text_of(resume_key), L"Esc");
    click(frame_monitor_key, WM_RBUTTONDOWN, WM_RBUTTONUP);
    EXPECT_EQ(text_of(frame_monitor_key), L"-");
    EXPECT_EQ(setting(L"Hotkeys", L"FrameMonitor"), L"none;");

    // A controller button: another hotkey's is refused, a free one is taken.
    command(song_menu_device);
    script("button 1 11 1\n");
    ASSERT_TRUE(pump_until([&] { return text_of(song_menu_device) == L"Taken by Previous song (song changer) (Esc)"; }));
    script("button 1 2 1\n");
    ASSERT_TRUE(pump_until([&] { return text_of(song_menu_device) == L"West (X / Square)"; }));
    EXPECT_EQ(setting(L"Hotkeys", L"SongMenu"), L"M;button:west");

    // The game's reader: the system menu never goes without a key, so it takes its Esc back and
    // the resume hotkey, which had it, goes back to its own default (F6).
    hotkeys_read(ini().c_str());
    EXPECT_EQ(hotkey_binding(0).code, 'P');
    EXPECT_EQ(hotkey_binding(1).code, VK_ESCAPE);
    EXPECT_EQ(hotkey_binding(5).code, VK_F6);
    EXPECT_EQ(hotkey_binding(2).code, 0);
    EXPECT_EQ(text(hotkey_pad_binding(9)), "button:west");

    // Reset to defaults rewrites all 24.
    command(1451);
    EXPECT_EQ(text_of(settings_menu), L"F2");
    EXPECT_EQ(setting(L"Hotkeys", L"SettingsMenu"), L"F2;");
    EXPECT_EQ(setting(L"Hotkeys", L"SongMenu"), L"M;button:back");
}

}  // namespace

namespace {

// A dead-zone slider moved to a position and told so with a scroll code, as the trackbar tells
// its parent.
void slide(HWND main, HWND slider, int position, int code) {
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
    SendMessageW(main, WM_HSCROLL, MAKEWPARAM(code, position), LPARAM(slider));
}

}  // namespace

// Calibration's dead-zone sliders show their value at once and write it to the set's section
// when the thumb is let go or stepped, not while it is dragged; a slider beyond the set's dead
// zones does nothing.
TEST_F(ControlsPage, DeadZoneSlidersWriteWhenLetGo) {
    command(1105);
    command(1402);  // Calibration
    struct Step {
        int set, slider, position, code;
        const wchar_t *label, *key, *written;
    } steps[] = {
        {0, 0, 20, TB_THUMBTRACK, L"20%", L"LeftStickDeadzone", L"<absent>"},
        {0, 0, 20, TB_THUMBPOSITION, L"20%", L"LeftStickDeadzone", L"20"},
        {0, 1, 33, TB_ENDTRACK, L"33%", L"RightStickDeadzone", L"33"},
        {0, 2, 7, TB_LINEDOWN, L"7%", L"TriggerDeadzone", L"7"},
        {2, 3, 50, TB_PAGEUP, L"50%", L"ClutchDeadzone", L"50"},
        {2, 0, 0, TB_TOP, L"0%", L"SteeringDeadzone", L"0"},
    };
    const wchar_t* sections[] = {L"Controller1", L"Controller2", L"Wheel1"};
    for (const Step& s : steps) {
        SCOPED_TRACE(wide_to_utf8(s.key));
        choose(1400, s.set);
        slide(window(), item(1420 + s.slider), s.position, s.code);
        EXPECT_EQ(text_of(1480 + s.slider), s.label);
        EXPECT_EQ(setting(sections[s.set], s.key), s.written);
    }
    // The controller sets have three dead zones: the fourth slider is not theirs.
    choose(1400, 0);
    const std::wstring before = text_of(1483);
    slide(window(), item(1423), 40, TB_ENDTRACK);
    EXPECT_EQ(text_of(1483), before);
    EXPECT_EQ(setting(L"Controller1", L"ClutchDeadzone"), L"<absent>");
    EXPECT_EQ(setting(L"Controller1", L"LeftStickDeadzone"), L"20");
}
