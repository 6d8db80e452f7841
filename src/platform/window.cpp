// The game window: the least the start-up needs until the full window unit exists.
#include <windows.h>

#include "platform/startup.h"

namespace {
HWND g_window = nullptr;

// Closing runs in steps: WM_CLOSE destroys the window, which brings WM_DESTROY, whose quit message
// ends window_run_loop with code 0.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}
}  // namespace

bool window_create(const wchar_t* title) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = L"KZ8PCWindow";
    // Registering a class name twice fails, so a second window_create in the same process returns
    // false here.
    if (!RegisterClassExW(&window_class)) return false;
    // 640 by 448 is the client area. AdjustWindowRect grows the rectangle outwards by the frame
    // and title bar, which can make left and top negative, so the window size is taken as
    // differences.
    RECT rect = {0, 0, 640, 448};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    g_window = CreateWindowExW(0, L"KZ8PCWindow", title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                               rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
    if (!g_window) return false;
    ShowWindow(g_window, SW_SHOW);
    return true;
}

HWND__* window_hwnd() { return g_window; }

int window_run_loop() {
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; comparing with 0 ends the loop on
    // both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return message.message == WM_QUIT ? int(message.wParam) : 0;
}

void window_request_close() {
    // Posted, not sent: the call returns at once, and DestroyWindow runs on the window's own
    // thread, as Windows requires.
    if (g_window) PostMessageW(g_window, WM_CLOSE, 0, 0);
}
