/*
 * Runs the game's main window: it creates it, pumps its messages, routes keys and mouse to
 * hotkeys, menus or the game's input, and switches between a framed window and a borderless one
 * that fills a monitor. The window is created first and the loop then runs on the same thread,
 * since Windows delivers messages to the thread that made the window. Requests such as hotkeys,
 * closing and extra screen windows are sent or posted to that window, so they are carried out on
 * its thread. A close may first wait for a memory card; destroying the window then posts the quit
 * message that ends the loop.
 */
#include "devices/window/window.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "base/log/log.h"
#include "base/text/util.h"
#include "base/ui_text/ui_text.h"
#include "devices/screenshot/screenshot.h"
#include "devices/window/window_layout.h"
#include "devices/window/window_services.h"
#include "files/settings/hotkeys.h"
#include "files/settings/settings.h"

namespace {

// wParam picks the job: 1 creates a screen window from a ScreenRequest, 2 destroys one, 3 brings
// the focus back to the main window.
constexpr UINT kScreenMessage = WM_APP + 1;
constexpr UINT kHotkeyMessage = WM_APP + 2;
constexpr UINT_PTR kCloseTimer = 1;
constexpr DWORD kOverlappedStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kPopupStyle = WS_POPUP;

// Lives on the caller's stack, which works because SendMessageW returns only after the window's
// thread has filled in the result.
struct ScreenRequest {
    int x, y, width, height;
    HWND result;
};

struct WindowState {
    std::atomic<HWND> window{nullptr};
    // 0 is the framed window; other values are a borderless popup over a whole monitor.
    std::atomic<int> mode{0};
    // The outer rectangle, frame included, that a return to mode 0 puts back.
    RECT windowed{0, 0, 640, 480};
    std::atomic<HMONITOR> target_monitor{nullptr};
    bool clipped = false;
    bool close_waiting = false;
    // The client size the program last gave the window in windowed mode; a window still of that
    // size was not resized by the user.
    SIZE placed_client{-1, -1};
} g_state;

// Hotkeys tried before the menus see the key, so they also work while a menu is open. The order
// matters when two share a key: the earlier entry wins.
const int kFirstPass[] = {0, 4, 5, 3, 2, 8, 6, 7, 12, 20, 21, 22, 23};

const char* mode_name(int mode) { return settings_display_mode_name(mode); }

bool minimised_or_maximised(HWND window) { return IsIconic(window) || IsZoomed(window); }

// Per-monitor DPI awareness: the system must not stretch the picture, and client sizes are
// real pixels. Older systems get the system-wide awareness.
void declare_dpi_awareness() {
    // Looked up at run time, because a direct import would keep the program from starting on a
    // Windows without this function.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using SetContext = BOOL(WINAPI*)(HANDLE);
    auto set_context = user32 ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                                    GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                              : nullptr;
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (set_context && set_context(reinterpret_cast<HANDLE>(intptr_t(-4)))) return;
    SetProcessDPIAware();
}

void save_windowed_rect() {
    HWND window = g_state.window;
    // A full-screen, minimised or maximised rectangle is not a place the user chose for the framed
    // window, so it must not replace the remembered one.
    if (!window || g_state.mode != 0 || minimised_or_maximised(window)) return;
    RECT outer, client;
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return;
    g_state.windowed = outer;
    int width = client.right - client.left, height = client.bottom - client.top;
    // The frame may leave a placed window's client a few pixels off the size asked for: only a
    // size the user dragged replaces the one in the settings.
    if (width == g_state.placed_client.cx && height == g_state.placed_client.cy) {
        width = settings_display()->window_width;
        height = settings_display()->window_height;
    }
    // The position is the frame's and the size is the client's. initial_windowed_rect relies on
    // this pairing when it adds the frame to the size from the settings.
    settings_set_window_rect(outer.left, outer.top, width, height);
}

// Notes the size that really came out of a placement, which save_windowed_rect compares with to
// tell a drag from the program's own sizing. Outside mode 0 the earlier value stays.
void note_placed_client(HWND window) {
    RECT client{};
    if (g_state.mode == 0 && GetClientRect(window, &client)) {
        g_state.placed_client = {client.right - client.left, client.bottom - client.top};
    }
}

// Keeps the pointer inside the client area while the debug camera takes input, and frees it
// otherwise. ClipCursor works in screen coordinates, so a window that moves or changes size while
// clipped needs force to replace the stale rectangle; without force an existing clip is left
// alone.
void update_clip(bool force) {
    HWND window = g_state.window;
    if (window && window_focused() && debug_camera_takes_input() && !IsIconic(window)) {
        if (!g_state.clipped || force) {
            RECT client;
            GetClientRect(window, &client);
            MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
            ClipCursor(&client);
            g_state.clipped = true;
        }
    } else if (g_state.clipped) {
        ClipCursor(nullptr);
        g_state.clipped = false;
    }
}

void clear_keys() { window_input_clear_keys(); }

void run_hotkey(int n, bool repeat) {
    if (n < 0 || n > 23) return;
    // A held key repeats only these three; a held toggle would otherwise flip back and forth at
    // the keyboard's repeat rate.
    bool acts_on_repeat = n == 4 || n == 15 || n == 16;
    if (repeat && !acts_on_repeat) return;
    switch (n) {
    case 0:
        // The other two menus are closed before the settings are toggled, so they do not stay open
        // together with them. Hotkey 20 does the same for the texture menu.
        texture_menu_close();
        window_menus().system_close();
        window_menus().settings_toggle();
        clear_keys();
        break;
    case 1:
        window_menus().system_toggle();
        clear_keys();
        break;
    case 2: perf_overlay_cycle(); break;
    case 3: {
        // The settings themselves stay: the key only switches this run.
        int mode = g_state.mode;
        if (mode == 0) {
            // From the framed window the key asks for the mode in the settings, or for 1 when the
            // settings say windowed too; from any other mode it asks for 0. With 2 in the settings
            // it goes 0, 2, 0.
            int wanted = settings_display()->mode;
            window_set_pending(wanted == 0 ? 1 : wanted);
        } else {
            window_set_pending(0);
        }
        break;
    }
    case 4: frame_step_pause(); break;
    case 5: frame_step_resume(); break;
    case 6:
    case 7:
    case 12: window_input_set_hotkey(n); break;
    case 8:
        debug_camera_toggle();
        // The toggle can change whether the camera takes input, so the pointer's clip follows at
        // once.
        update_clip(false);
        break;
    case 9: song_osd_toggle(); break;
    case 10: song_osd_step(-1); break;
    case 11: song_osd_step(1); break;
    case 13: cockpit_osd_cycle_row(-1); break;
    case 14: cockpit_osd_cycle_row(1); break;
    case 15: cockpit_osd_step(-1); break;
    case 16: cockpit_osd_step(1); break;
    case 17: cockpit_osd_save(); break;
    case 18: cockpit_osd_cancel(); break;
    case 19: cockpit_osd_zero_axis(); break;
    case 20:
        window_menus().system_close();
        window_menus().settings_close();
        texture_menu_toggle();
        break;
    case 21: texture_menu_refresh(); break;
    case 22: texture_menu_toggle_replacement(); break;
    case 23: screenshot_hotkey(); break;
    }
}

bool second_pass_hotkey(int n) { return n == 9 || n == 10 || n == 11 || hotkey_panel_only(n); }

// Offers the key in a fixed order, and the first taker ends it: the first-pass hotkeys, the
// texture menu, the settings, hotkey 1, the system menu, the second-pass hotkeys and last the
// game's input. Hotkey 1 comes before the system menu, so the key that opened that menu can close
// it again. Keys pressed with Alt arrive as system keys and pass the open menus by.
LRESULT key_down(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    int key = int(wparam);
    // Bit 30 of lParam is set when the key was already down before this message, which marks an
    // automatic repeat.
    bool repeat = (lparam & (1 << 30)) != 0;
    bool system = message == WM_SYSKEYDOWN;
    // GetKeyState answers as of the message being handled, so a modifier let go since then does
    // not spoil the match. A negative value means down.
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    bool alt = GetKeyState(VK_MENU) < 0;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    for (int n : kFirstPass) {
        if (hotkey_matches(n, key, ctrl, alt, shift)) {
            run_hotkey(n, repeat);
            return 0;
        }
    }
    // The texture menu may decline a key, which then goes on down the chain; the settings and the
    // system menu below keep what they are given.
    if (texture_menu_is_open() && !system && texture_menu_key(key, repeat)) return 0;
    if (window_menus().settings_is_open() && !system) {
        window_menus().settings_key(key, repeat);
        return 0;
    }
    if (hotkey_matches(1, key, ctrl, alt, shift)) {
        run_hotkey(1, repeat);
        return 0;
    }
    if (window_menus().system_is_open() && !system) {
        window_menus().system_key(key, repeat);
        return 0;
    }
    for (int n = 9; n < 24; ++n) {
        if (!second_pass_hotkey(n) || !hotkey_matches(n, key, ctrl, alt, shift)) continue;
        // Panel keys are ordinary keys (arrows, digits) while the panel is down.
        if (hotkey_panel_only(n) && !cockpit_osd_active()) break;
        run_hotkey(n, repeat);
        return 0;
    }
    window_input_key(key, true);
    // Alt+F4 closes the window; any other key, a lone Alt among them, must not enter the
    // window's menu mode.
    if (system && key == VK_F4) return DefWindowProcW(window, message, wparam, lparam);
    return 0;
}

// The codes equal the virtual-key numbers: 1 left, 2 right, 4 middle, 5 and 6 the side buttons.
// Capture is taken on a press so that the release still arrives here when the pointer has left the
// window; on a release, the result of window_input_button decides whether the capture ends.
void mouse_button(HWND window, int code, bool down) {
    if (down) {
        window_input_button(code, true);
        SetCapture(window);
    } else if (window_input_button(code, false)) {
        ReleaseCapture();
    }
}

void raw_input(LPARAM lparam) {
    // The buffer holds a whole mouse record at either pointer width.
    RAWINPUT input;
    UINT size = sizeof input;
    if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)) ==
        UINT(-1)) {
        return;
    }
    // Devices that report absolute positions are left out, because lLastX and lLastY would then be
    // places and not movement.
    if (input.header.dwType == RIM_TYPEMOUSE && !(input.data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE) &&
        window_focused()) {
        window_input_raw_mouse(input.data.mouse.lLastX, input.data.mouse.lLastY);
    }
}

// Every close (the close box, Alt+F4, the system menu, the game's main returning) ends here.
// A memory card being written is never cut off: the window waits for it, as the system menu
// does, checking ten times a second.
void close_when_card_idle(HWND window) {
    if (window_menus().memcard_busy()) {
        // The timer comes back here on each tick. The flag keeps further close requests from
        // logging again and from restarting the timer.
        if (!g_state.close_waiting) {
            g_state.close_waiting = true;
            log_printf("window: a memory card is being written: the window closes when it is done");
            SetTimer(window, kCloseTimer, 100, nullptr);
        }
        return;
    }
    if (g_state.close_waiting) KillTimer(window, kCloseTimer);
    g_state.close_waiting = false;
    // Sends WM_DESTROY, whose handler forgets the window and ends the message loop.
    DestroyWindow(window);
}

// Has to run on the main window's thread: a window belongs to the thread that created it, and
// DestroyWindow works only from there.
void screen_message(WPARAM what, LPARAM argument) {
    if (what == 1) {
        auto* request = reinterpret_cast<ScreenRequest*>(argument);
        request->result = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"KZ8PCScreen", L"Veloran 3 Q-Line",
                                          WS_POPUP, request->x, request->y, request->width, request->height,
                                          g_state.window, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (request->result) ShowWindow(request->result, SW_SHOWNOACTIVATE);
    } else if (what == 2) {
        DestroyWindow(reinterpret_cast<HWND>(argument));
    } else if (what == 3) {
        HWND foreground = GetForegroundWindow();
        DWORD process = 0;
        if (foreground) GetWindowThreadProcessId(foreground, &process);
        // The focus is fetched back only while the foreground window belongs to this process, so a
        // player who has switched to another program is not pulled back.
        if (!window_focused() && process == GetCurrentProcessId()) SetForegroundWindow(g_state.window);
    }
}

void posted_hotkey(int n) {
    if (n < 0 || n > 23) return;
    // Matches the keyboard's order, in which an open settings or system menu takes an ordinary key
    // before the second-pass hotkeys are tried.
    if (second_pass_hotkey(n) && (window_menus().settings_is_open() || window_menus().system_is_open())) return;
    // The settings are closed first so that the system menu does not open on top of them. From the
    // keyboard, open settings take an ordinary key before hotkey 1 is reached.
    if (n == 1) window_menus().settings_close();
    run_hotkey(n, false);
}

// A case that returns has dealt with the message; one that breaks leaves the rest to
// DefWindowProcW.
LRESULT CALLBACK game_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so that later calls find no window and give up instead of using a dead
        // handle.
        if (g_state.window == window) g_state.window = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_MOVE:
        if (g_state.clipped) update_clip(true);
        break;
    case WM_SIZE:
        window_input_set_client_size(LOWORD(lparam), HIWORD(lparam));
        if (g_state.clipped) update_clip(true);
        return 0;
    case WM_ACTIVATE:
        window_input_set_focus(LOWORD(wparam) != WA_INACTIVE);
        if (!window_focused()) clear_keys();
        update_clip(false);
        break;
    case WM_SETFOCUS:
        window_input_set_focus(true);
        return 0;
    case WM_KILLFOCUS:
        window_input_set_focus(false);
        // Key releases go to whichever window has the focus, so a key held at this moment would
        // otherwise stay down for the game.
        clear_keys();
        update_clip(false);
        return 0;
    case WM_CLOSE:
        // Saved now, while the window still exists and its rectangle can be read.
        save_windowed_rect();
        close_when_card_idle(window);
        return 0;
    case WM_TIMER:
        if (wparam == kCloseTimer) {
            close_when_card_idle(window);
            return 0;
        }
        break;
    case WM_SETCURSOR:
        // The pointer is hidden over the picture in full screen and while the debug camera uses
        // the mouse; returning TRUE stops Windows from setting the class arrow again.
        if (LOWORD(lparam) == HTCLIENT && (g_state.mode != 0 || debug_camera_takes_input())) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_ERASEBKGND:
        // Reporting the background as erased keeps the class's black brush from flashing over the
        // picture.
        return TRUE;
    case WM_MOUSEACTIVATE:
        // The click that activates the window is swallowed, so it does not also reach the game as
        // a button press.
        if (LOWORD(lparam) == HTCLIENT && GetFocus() != window) return MA_ACTIVATEANDEAT;
        break;
    case WM_INPUT:
        raw_input(lparam);
        update_clip(false);
        // WM_INPUT has to go on to DefWindowProcW, which does the system's clean-up for it.
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        return key_down(window, message, wparam, lparam);
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // Releases skip the hotkeys and menus, so a key that went down before a menu opened still
        // comes up for the game.
        if (wparam < 256) window_input_key(int(wparam), false);
        return 0;
    case WM_SYSCHAR:
        // No beep on Alt+Enter.
        if (wparam == VK_RETURN) return 0;
        break;
    case WM_LBUTTONDOWN: mouse_button(window, 1, true); return 0;
    case WM_LBUTTONUP: mouse_button(window, 1, false); return 0;
    case WM_RBUTTONDOWN: mouse_button(window, 2, true); return 0;
    case WM_RBUTTONUP: mouse_button(window, 2, false); return 0;
    case WM_MBUTTONDOWN: mouse_button(window, 4, true); return 0;
    case WM_MBUTTONUP: mouse_button(window, 4, false); return 0;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
        mouse_button(window, HIWORD(wparam) == XBUTTON1 ? 5 : 6, message == WM_XBUTTONDOWN);
        return TRUE;
    case WM_MOUSEWHEEL:
        window_input_wheel(GET_WHEEL_DELTA_WPARAM(wparam));
        return 0;
    case WM_CAPTURECHANGED:
        // With the capture gone to another window the button releases may not arrive here, so the
        // buttons are let go now.
        if (reinterpret_cast<HWND>(lparam) != window) window_input_release_buttons();
        return 0;
    case WM_EXITSIZEMOVE:
        // Comes once when a drag ends, so the settings are not rewritten at every step of it.
        save_windowed_rect();
        return 0;
    case 0x02E0: {  // WM_DPICHANGED: a windowed window takes the size the system suggests
        if (g_state.mode == 0) {
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    }
    case kScreenMessage:
        screen_message(wparam, lparam);
        return 0;
    case kHotkeyMessage:
        posted_hotkey(int(wparam));
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Keeps a screen window from holding the focus: clicks do not activate it, close requests are
// ignored, and an activation that happens anyway is answered with a request to the main window.
// That request is posted and not sent, so the activation finishes first.
LRESULT CALLBACK screen_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && g_state.window) PostMessageW(g_state.window, kScreenMessage, 3, 0);
        return 0;
    case WM_CLOSE:
        return 0;
    case WM_ERASEBKGND:
        return TRUE;
    case WM_SETCURSOR:
        if (LOWORD(lparam) == HTCLIENT) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool register_class(const wchar_t* name, WNDPROC procedure, UINT style) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = style;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(101), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(101), IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), 0));
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = name;
    // A class that is already registered counts as success, so a second call does no harm.
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

WindowRect to_rect(const RECT& r) { return {int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)}; }

RECT initial_windowed_rect() {
    const display_settings* display = settings_display();
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRectEx(&frame, kOverlappedStyle, FALSE, 0);
    // An empty client rectangle grows by the borders alone: {-8, -31, 8, 8} gives a frame 16 wide
    // and 39 high.
    int32_t frame_width = frame.right - frame.left, frame_height = frame.bottom - frame.top;
    HMONITOR monitor = nullptr;
    if (display->window_given) {
        RECT at = {display->window_x, display->window_y, display->window_x + display->window_width + frame_width,
                   display->window_y + display->window_height + frame_height};
        // Null when the saved place touches no monitor, for instance after a screen was unplugged.
        // With that frame, a saved 640x480 at 100,50 is tested as 100,50 to 756,569.
        monitor = MonitorFromRect(&at, MONITOR_DEFAULTTONULL);
    }
    bool found = monitor != nullptr;
    if (!found) monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Used when the monitor cannot be queried: just enough room for a framed 640x480 client.
    WindowRect work = {0, 0, 640 + frame_width, 480 + frame_height};
    if (GetMonitorInfoW(monitor, &info)) work = to_rect(info.rcWork);
    WindowRect r = window_initial_rect(display->window_width, display->window_height, frame_width, frame_height, found,
                                       display->window_x, display->window_y, work);
    return RECT{r.left, r.top, r.right, r.bottom};
}

// Gives the whole monitor, taskbar area included; without a usable monitor it falls back to the
// primary screen's size at 0,0.
RECT monitor_rect(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcMonitor;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace

bool window_create(const char* title) {
    // Has to come before the first window and the frame measurements, because the awareness
    // decides which pixels they are counted in.
    declare_dpi_awareness();
    if (!register_class(L"KZ8PCWindow", game_procedure, CS_HREDRAW | CS_VREDRAW)) return false;
    register_class(L"KZ8PCScreen", screen_procedure, 0);
    // CreateWindowExW already calls game_procedure, which reads the mode, so it is set beforehand.
    // g_state.window is still null during those messages.
    g_state.mode = settings_display()->mode;
    g_state.windowed = initial_windowed_rect();
    RECT place = g_state.windowed;
    DWORD style = kOverlappedStyle;
    if (g_state.mode != 0) {
        place = monitor_rect(MonitorFromRect(&g_state.windowed, MONITOR_DEFAULTTOPRIMARY));
        style = kPopupStyle;
    }
    std::wstring wide = utf8_to_wide(title ? title : "");
    if (wide.size() > 256) wide.resize(256);
    HWND window = CreateWindowExW(0, L"KZ8PCWindow", wide.c_str(), style, place.left, place.top,
                                  place.right - place.left, place.bottom - place.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) return false;
    g_state.window = window;
    RECT client{};
    GetClientRect(window, &client);
    window_input_set_client_size(client.right - client.left, client.bottom - client.top);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    note_placed_client(window);
    SetForegroundWindow(window);
    SetFocus(window);

    RAWINPUTDEVICE mouse{};
    // Page 1, usage 2 is the mouse in the HID standard. No flag turns the ordinary mouse messages
    // off, so buttons and wheel still arrive through them.
    mouse.usUsagePage = 1;
    mouse.usUsage = 2;
    mouse.hwndTarget = window;
    if (!RegisterRawInputDevices(&mouse, 1, sizeof mouse)) {
        log_printf("window: no raw mouse input (%lu): the debug camera cannot look with the mouse",
                   static_cast<unsigned long>(GetLastError()));
    }
    int32_t width, height;
    window_client_size(&width, &height);
    log_printf("window: %s, client %dx%d", mode_name(g_state.mode), int(width), int(height));
    return true;
}

int window_run_loop() {
    MSG message{};
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop, and only a quit
    // passes on its exit code.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return message.message == WM_QUIT ? int(message.wParam) : 0;
}

HWND__* window_hwnd() { return g_state.window; }

int window_mode() { return g_state.mode; }

void window_apply_mode(int mode) {
    HWND window = g_state.window;
    if (!window) return;
    RECT place;
    DWORD style;
    if (mode == 0) {
        place = g_state.windowed;
        style = kOverlappedStyle;
    } else {
        // Has to happen before the mode changes, because save_windowed_rect does nothing outside
        // mode 0 and the way back would be lost. Going from one full-screen mode to another keeps
        // the rectangle saved earlier.
        if (g_state.mode == 0) save_windowed_rect();
        HMONITOR monitor = g_state.target_monitor;
        MONITORINFO info{};
        info.cbSize = sizeof info;
        // A target monitor that is unset or has since gone is replaced by the one nearest the
        // window.
        if (!monitor || !GetMonitorInfoW(monitor, &info)) monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        place = monitor_rect(monitor);
        style = kPopupStyle;
    }
    // Set before the calls below, since they send messages whose handlers read the mode.
    g_state.mode = mode;
    if (minimised_or_maximised(window)) ShowWindow(window, SW_RESTORE);
    SetWindowLongPtrW(window, GWL_STYLE, LONG_PTR(style | WS_VISIBLE));
    // SWP_FRAMECHANGED makes Windows work the frame out again; without it the new style would not
    // show in the borders.
    SetWindowPos(window, HWND_TOP, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    note_placed_client(window);
    log_printf("window: %s", mode_name(mode));
}

bool window_is_active() {
    HWND window = g_state.window;
    return window && window_focused() && !IsIconic(window);
}

// Just remembered: it takes effect at the next window_apply_mode with a mode other than 0.
void window_set_target_monitor(HMONITOR__* monitor) { g_state.target_monitor = monitor; }

HWND__* window_create_screen(int x, int y, int width, int height) {
    HWND window = g_state.window;
    if (!window) return nullptr;
    ScreenRequest request{x, y, width, height, nullptr};
    // Waits until the window's thread has handled the message, so that thread must be pumping
    // messages and must not be waiting for the caller. The result is null when the creation
    // failed.
    SendMessageW(window, kScreenMessage, 1, reinterpret_cast<LPARAM>(&request));
    return request.result;
}

void window_destroy_screen(HWND__* screen) {
    HWND window = g_state.window;
    if (screen && window) SendMessageW(window, kScreenMessage, 2, reinterpret_cast<LPARAM>(screen));
}

void window_post_hotkey(int n) {
    HWND window = g_state.window;
    // Posted, so the caller does not wait; the hotkey runs when the window's thread reaches the
    // message.
    if (window && n >= 0 && n <= 23) PostMessageW(window, kHotkeyMessage, WPARAM(n), 0);
}

void window_request_close() {
    HWND window = g_state.window;
    // Takes the same way as the close box, so the window's place is saved and a memory card being
    // written is waited for.
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
}
