// The game window under Wine: its class, style and size for the display settings, and the
// messages reaching their handlers.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "devices/osd/frame_step.h"
#include "devices/osd/perf_monitor.h"
#include "devices/osd/song_osd.h"
#include "devices/screenshot/screenshot.h"
#include "devices/window/window.h"
#include "devices/window/window_services.h"
#include "files/settings/settings.h"
#include "pc/menus/settings_menu.h"
#include "pc/menus/system_menu.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

namespace {

// The window's menu hooks before any wiring: the stand-ins it starts with (constant-initialised,
// so they are in place before this copy is made).
const window_menu_hooks g_unwired = window_menus();

// The memory card as the tests want it: busy or idle.
std::atomic<bool> g_card_busy{false};
bool card_busy() { return g_card_busy; }

// Dispatches this thread's messages until the condition holds (at most ten seconds).
template <class F>
bool pump_until(F done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return done();
}

// Dispatches this thread's messages for a while (the close timer ticks every 100 ms).
void pump_for(DWORD milliseconds) {
    DWORD start = GetTickCount();
    pump_until([&] { return GetTickCount() - start >= milliseconds; });
}

class WindowTest : public ::testing::Test {
protected:
    settings_fixture files{"window"};

    void open(const char* ini, bool wired = true) {
        files.read_settings(ini);
        // The window reaches the menus as the program's wiring hands them in, the card as the test wants it.
        if (wired)
            window_menus_set({settings_menu_is_open, settings_menu_toggle, settings_menu_close, settings_menu_key,
                              system_menu_is_open, system_menu_toggle, system_menu_close, system_menu_key, card_busy});
        else
            window_menus_set(g_unwired);
        ASSERT_TRUE(window_create("Veloran 3 Q-Line"));
        ASSERT_NE(window_hwnd(), nullptr);
    }
    void TearDown() override {
        HWND window = window_hwnd();
        if (window) DestroyWindow(window);
        // The quit message that destroying posts ends here, not in a later test.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        g_card_busy = false;
    }
    HWND hwnd() const { return window_hwnd(); }
};

TEST_F(WindowTest, ClassStyleAndClientSizeFollowTheDisplaySettings) {
    struct Case {
        const char* ini;
        int mode;
        bool popup;
        int client_width, client_height;  // 0: the screen's
        int left, top;                    // -1: not checked
    } cases[] = {
        {"[Display]\r\nMode=windowed\r\nWindowWidth=800\r\nWindowHeight=600\r\nWindowX=40\r\nWindowY=30\r\n", 0, false,
         800, 600, 40, 30},
        {"[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n", 0, false, 640, 480, -1, -1},
        {"[Display]\r\nMode=borderless\r\nWindowWidth=640\r\nWindowHeight=480\r\n", 1, true, 0, 0, 0, 0},
    };
    int screen_width = GetSystemMetrics(SM_CXSCREEN), screen_height = GetSystemMetrics(SM_CYSCREEN);
    for (const Case& c : cases) {
        LogCapture log;
        open(c.ini);
        HWND window = hwnd();
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        EXPECT_STREQ(name, L"KZ8PCWindow") << c.ini;
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"KZ8PCWindow", &info));
        EXPECT_EQ(info.style, UINT(CS_HREDRAW | CS_VREDRAW));
        EXPECT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"KZ8PCScreen", &info));
        LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
        if (c.popup) {
            EXPECT_TRUE(style & WS_POPUP) << c.ini;
            EXPECT_FALSE(style & WS_CAPTION) << c.ini;
        } else {
            EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, LONG_PTR(WS_OVERLAPPEDWINDOW)) << c.ini;
        }
        EXPECT_EQ(window_mode(), c.mode);
        RECT client{}, outer{};
        GetClientRect(window, &client);
        GetWindowRect(window, &outer);
        int want_width = c.client_width ? c.client_width : screen_width;
        int want_height = c.client_height ? c.client_height : screen_height;
        EXPECT_EQ(client.right, want_width) << c.ini;
        EXPECT_EQ(client.bottom, want_height) << c.ini;
        int32_t width, height;
        window_client_size(&width, &height);
        EXPECT_EQ(width, want_width);
        EXPECT_EQ(height, want_height);
        if (c.left >= 0) {
            EXPECT_EQ(outer.left, c.left);
            EXPECT_EQ(outer.top, c.top);
        }
        char line[96];
        std::snprintf(line, sizeof line, "window: %s, client %dx%d", settings_display_mode_name(c.mode), want_width,
                      want_height);
        EXPECT_TRUE(log.contains(line)) << log.text();
        TearDown();
    }
}

TEST_F(WindowTest, KeysMouseAndSizeReachTheirHandlers) {
    open("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n");
    HWND window = hwnd();
    SendMessageW(window, WM_SETFOCUS, 0, 0);
    SendMessageW(window, WM_KEYDOWN, 'A', 1);
    EXPECT_TRUE(window_key_down('A'));
    EXPECT_TRUE(window_take_key('A'));
    EXPECT_FALSE(window_take_key('A'));
    SendMessageW(window, WM_KEYUP, 'A', LPARAM(0xC0000001));
    EXPECT_FALSE(window_key_down('A'));

    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_TRUE(window_key_down(1));
    EXPECT_EQ(GetCapture(), window);
    SendMessageW(window, WM_LBUTTONUP, 0, 0);
    EXPECT_FALSE(window_key_down(1));
    SendMessageW(window, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), 0);
    EXPECT_TRUE(window_key_down(6));
    SendMessageW(window, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), 0);

    int32_t up0, down0, up1, down1;
    window_mouse_wheel(&up0, &down0);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * 3), 0);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-WHEEL_DELTA)), 0);
    window_mouse_wheel(&up1, &down1);
    EXPECT_EQ(up1 - up0, 1);
    EXPECT_EQ(down1 - down0, 1);

    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(321, 123));
    int32_t width, height;
    window_client_size(&width, &height);
    EXPECT_EQ(width, 321);
    EXPECT_EQ(height, 123);
    // Minimised: 0 by 0, which the device skips.
    SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
    window_client_size(&width, &height);
    EXPECT_EQ(width, 0);

    // Losing the activation clears held keys, so nothing stays stuck.
    SendMessageW(window, WM_KEYDOWN, 'B', 1);
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(window_is_active());
    SendMessageW(window, WM_SETFOCUS, 0, 0);
    EXPECT_FALSE(window_key_down('B'));
    EXPECT_FALSE(window_take_key('B'));
    SendMessageW(window, WM_KEYDOWN, 'C', 1);
    SendMessageW(window, WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(window_take_key('C'));
    SendMessageW(window, WM_SETFOCUS, 0, 0);
}

TEST_F(WindowTest, HotkeysRunTheirActions) {
    open("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n");
    HWND window = hwnd();
    SendMessageW(window, WM_SETFOCUS, 0, 0);
    // F1: the screenshot request, not an ordinary key.
    SendMessageW(window, WM_KEYDOWN, VK_F1, 1);
    EXPECT_EQ(screenshot_busy(), 1);
    EXPECT_FALSE(window_take_key(VK_F1));
    EXPECT_TRUE(screenshot_pending());
    screenshot_not_taken("NO PICTURE SHOWN");
    // F8: the flicker capture's flag; its auto-repeat does nothing.
    SendMessageW(window, WM_KEYDOWN, VK_F8, 1);
    EXPECT_TRUE(window_take_hotkey(6));
    SendMessageW(window, WM_KEYDOWN, VK_F8, LPARAM(1 | (1 << 30)));
    EXPECT_FALSE(window_take_hotkey(6));
    // Arrow keys are ordinary keys while the adjustment panel is down.
    SendMessageW(window, WM_KEYDOWN, VK_UP, 1);
    EXPECT_TRUE(window_take_key(VK_UP));
    // The Fullscreen hotkey posted by the pad thread asks for borderless from windowed (the
    // settings say windowed) and for windowed from there.
    window_post_hotkey(3);
    // Taking the pending mode empties it: the condition remembers what it took.
    int mode = -1;
    bool taken = false;
    auto take = [&] { return taken = taken || window_take_pending(&mode); };
    ASSERT_TRUE(pump_until(take));
    EXPECT_EQ(mode, 1);
    window_apply_mode(1);
    EXPECT_EQ(window_mode(), 1);
    window_post_hotkey(3);
    taken = false;
    ASSERT_TRUE(pump_until(take));
    EXPECT_EQ(mode, 0);
    window_apply_mode(0);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, LONG_PTR(WS_OVERLAPPEDWINDOW));
}

// The frame step and the race's song list from their keys: F5 pauses and, pressed again or held,
// grants a tick; F6 runs again. M opens the song list only while a race's song changer polls it;
// the full stop and the comma queue a step forward and back, which the changer takes one a poll.
TEST_F(WindowTest, FrameStepAndSongListKeysReachTheirDisplays) {
    open("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n");
    HWND window = hwnd();
    SendMessageW(window, WM_SETFOCUS, 0, 0);
    auto press = [&](WPARAM key) {
        SendMessageW(window, WM_KEYDOWN, key, 1);
        SendMessageW(window, WM_KEYUP, key, LPARAM(0xC0000001u));
    };
    LogCapture log;
    frame_step_reset();
    press(VK_F5);
    EXPECT_TRUE(frame_step_paused());
    EXPECT_EQ(frame_step_granted(), 0);
    EXPECT_TRUE(log.contains("frame step: paused (F5 one tick, F6 run)")) << log.text();
    press(VK_F5);
    SendMessageW(window, WM_KEYDOWN, VK_F5, LPARAM(1 | (1 << 30)));  // held: the repeat grants too
    EXPECT_EQ(frame_step_granted(), 2);
    EXPECT_TRUE(frame_step_take_tick());
    press(VK_F6);
    EXPECT_FALSE(frame_step_paused());
    EXPECT_TRUE(log.contains("frame step: running again after 1 stepped tick(s)")) << log.text();

    song_osd_reset();
    press('M');
    EXPECT_FALSE(song_osd_open()) << "no race's song changer polls";
    EXPECT_EQ(song_osd_take_step(), 0);
    press('M');
    EXPECT_TRUE(song_osd_open());
    press(VK_OEM_PERIOD);
    press(VK_OEM_PERIOD);
    press(VK_OEM_COMMA);
    EXPECT_EQ(song_osd_take_step(), 1);
    EXPECT_EQ(song_osd_take_step(), 0);
    press(VK_OEM_COMMA);
    EXPECT_EQ(song_osd_take_step(), -1);
    press('M');
    EXPECT_FALSE(song_osd_open());
    song_osd_reset();
}

// Before the program's wiring hands the menus in, no menu opens or takes keys: every key reaches
// the game, and a close asked for (as the game's end and the system menu ask) needs no card to
// be done first.
TEST_F(WindowTest, BeforeTheWiringNoMenuTakesKeysAndAnAskedCloseIsDoneAtOnce) {
    open("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n", false);
    HWND window = hwnd();
    SendMessageW(window, WM_SETFOCUS, 0, 0);
    for (WPARAM key : {WPARAM(VK_F2), WPARAM(VK_ESCAPE)}) {
        SendMessageW(window, WM_KEYDOWN, key, 1);
        SendMessageW(window, WM_KEYUP, key, LPARAM(0xC0000001u));
    }
    EXPECT_FALSE(window_menus().settings_is_open());
    EXPECT_FALSE(window_menus().system_is_open());
    g_unwired.settings_key('A', false);
    g_unwired.system_key('A', false);
    SendMessageW(window, WM_KEYDOWN, 'A', 1);
    EXPECT_TRUE(window_take_key('A'));
    window_request_close();
    EXPECT_TRUE(pump_until([&] { return !IsWindow(window); }));
    EXPECT_EQ(window_hwnd(), nullptr);
}

TEST_F(WindowTest, DpiChangeTakesTheSuggestedRectangleWhenWindowed) {
    open("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\nWindowX=10\r\nWindowY=10\r\n");
    RECT suggested = {50, 60, 50 + 900, 60 + 700};
    SendMessageW(hwnd(), 0x02E0, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT outer{};
    GetWindowRect(hwnd(), &outer);
    EXPECT_EQ(outer.left, 50);
    EXPECT_EQ(outer.top, 60);
    EXPECT_EQ(outer.right - outer.left, 900);
    EXPECT_EQ(outer.bottom - outer.top, 700);
}

TEST_F(WindowTest, CloseSavesTheRectangleAndWaitsForTheMemoryCard) {
    open("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\nWindowX=20\r\nWindowY=25\r\n");
    HWND window = hwnd();
    SetWindowPos(window, nullptr, 70, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    LogCapture log;
    g_card_busy = true;
    // The close box and Alt+F4 both arrive as the close message.
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(log.contains("window: a memory card is being written: the window closes when it is done"));
    EXPECT_EQ(files.ini_value("Display", "WindowX"), "70");
    EXPECT_EQ(files.ini_value("Display", "WindowY"), "80");
    EXPECT_EQ(files.ini_value("Display", "WindowWidth"), "640");
    // Still busy a while: the window stays.
    pump_for(400);
    EXPECT_TRUE(IsWindow(window));
    g_card_busy = false;
    EXPECT_TRUE(pump_until([&] { return !IsWindow(window); }));
    EXPECT_EQ(window_hwnd(), nullptr);
}

// The size the settings ask for stays in the file when the window got a little less (its frame
// does not fit the screen); a size the user drags replaces it.
TEST_F(WindowTest, OnlyAUserResizeReplacesTheSizeInTheSettings) {
    open("[Display]\r\nMode=windowed\r\nWindowWidth=1280\r\nWindowHeight=1010\r\nWindowX=0\r\nWindowY=0\r\n");
    HWND window = hwnd();
    SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(files.ini_value("Display", "WindowWidth"), "1280");
    EXPECT_EQ(files.ini_value("Display", "WindowHeight"), "1010");

    SetWindowPos(window, nullptr, 30, 40, 700, 520, SWP_NOZORDER);
    SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(files.ini_value("Display", "WindowWidth"), std::to_string(client.right));
    EXPECT_EQ(files.ini_value("Display", "WindowHeight"), std::to_string(client.bottom));
    EXPECT_LT(client.right, 700);
}

// Hotkeys whose function is not built say so once in the log; the system and texture menus and
// the debug camera are built and say nothing of the kind.
TEST_F(WindowTest, HotkeysWithoutTheirFunctionLogItOnce) {
    open("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n");
    LogCapture log;
    const struct {
        WPARAM key;
        const char* line;  // null: none of the kind
    } cases[] = {
        {VK_F2, nullptr},  // the settings menu, opened and closed
        {VK_F3, nullptr},  // the frame time monitor, two levels on
        {VK_F7, nullptr},  // the debug camera, outside a race
        {VK_F10, nullptr},  // the texture menu, opened and closed
        {VK_ESCAPE, nullptr},
    };
    for (const auto& c : cases) {
        for (int press = 0; press < 2; ++press) {
            SendMessageW(hwnd(), WM_KEYDOWN, c.key, 1);
            SendMessageW(hwnd(), WM_KEYUP, c.key, LPARAM(0xC0000001u));
        }
        if (c.line) {
            int count = 0;
            for (const std::string& line : log.lines()) count += line == c.line;
            EXPECT_EQ(count, 1) << c.line;
        }
    }
    for (const std::string& line : log.lines()) {
        EXPECT_FALSE(line.find("Esc") != std::string::npos || line.find("system menu is not") != std::string::npos ||
                     line.find("texture replacement menu") != std::string::npos ||
                     line.find("frame time monitor") != std::string::npos ||
                     line.find("debug camera is not") != std::string::npos)
            << line;
    }
    EXPECT_EQ(perf_overlay_mode(), 2);
    perf_overlay_set_mode(0);
}

TEST_F(WindowTest, ScreenWindowsAreMadeOnTheWindowThread) {
    open("[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n");
    HWND screen = window_create_screen(0, 0, 320, 200);
    ASSERT_NE(screen, nullptr);
    wchar_t name[64] = {};
    GetClassNameW(screen, name, 64);
    EXPECT_STREQ(name, L"KZ8PCScreen");
    EXPECT_EQ(GetWindowThreadProcessId(screen, nullptr), GetCurrentThreadId());
    EXPECT_TRUE(GetWindowLongPtrW(screen, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    EXPECT_EQ(GetWindow(screen, GW_OWNER), hwnd());
    // A screen window cannot be closed by the user.
    SendMessageW(screen, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(screen));
    window_destroy_screen(screen);
    EXPECT_FALSE(IsWindow(screen));
}

}  // namespace
