// A first copy of the game for the second-copy tests: claims the run, shows a minimised window of
// the game's class, and keeps both until the named event is set (or, with "for MS", that long).
// Arguments: "until EVENT" or "for MS".
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "devices/window/running_game.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    if (!running_game_claim()) return 3;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KZ8PCWindow";
    RegisterClassExW(&window_class);
    HWND window = CreateWindowExW(0, L"KZ8PCWindow", L"Veloran 3 Q-Line", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
    if (!window) return 4;
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    HANDLE event = nullptr;
    DWORD until = INFINITE;
    if (std::wcscmp(argv[1], L"until") == 0) {
        event = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
        if (!event) return 5;
    } else {
        until = GetTickCount() + DWORD(std::wcstoul(argv[2], nullptr, 10));
    }
    // The window's messages are pumped meanwhile: the refused copy restores it from its thread.
    for (;;) {
        DWORD wait = INFINITE;
        if (!event) {
            DWORD now = GetTickCount();
            if (int(until - now) <= 0) break;
            wait = until - now;
        }
        DWORD woke = MsgWaitForMultipleObjects(event ? 1 : 0, event ? &event : nullptr, FALSE, wait, QS_ALLINPUT);
        if (event && woke == WAIT_OBJECT_0) break;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    // Whether the window is shown restored at the end is the exit code's low bit.
    return IsIconic(window) ? 0 : 1;
}
