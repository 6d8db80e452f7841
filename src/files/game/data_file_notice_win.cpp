/*
 * Shows the notice as a system message box on a thread of its own, which ends when the box is
 * closed. The other threads reach the box by searching that thread's windows for the dialog, so
 * the thread's id is published first. A start has to be followed by notice_box_close before the
 * next start, because one handle and one text serve the box.
 */
#include <windows.h>

#include <atomic>

#include "base/text/util.h"
#include "files/game/data_file_notice.h"

namespace {

// Stays set after the player closes the box, until notice_box_close releases it.
HANDLE g_thread = nullptr;
std::atomic<DWORD> g_thread_id{0};
std::wstring g_text;

DWORD WINAPI box_thread(void*) {
    g_thread_id.store(GetCurrentThreadId());
    MessageBoxW(nullptr, g_text.c_str(), L"Veloran 3", MB_OK | MB_TOPMOST | MB_SETFOREGROUND | MB_ICONWARNING);
    return 0;
}

BOOL CALLBACK take_dialog(HWND window, LPARAM found) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpA(name, "#32770") != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The system dialog among the box thread's windows; none before the thread has started.
HWND box_window() {
    DWORD id = g_thread_id.load();
    if (id == 0) return nullptr;
    HWND found = nullptr;
    EnumThreadWindows(id, take_dialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool thread_ended() { return !g_thread || WaitForSingleObject(g_thread, 0) == WAIT_OBJECT_0; }

}  // namespace

void notice_box_start(const std::string& text) {
    g_text = utf8_to_wide(text);
    // Cleared before the new thread exists, so box_window cannot search under the previous
    // thread's id.
    g_thread_id.store(0);
    g_thread = CreateThread(nullptr, 0, box_thread, nullptr, 0, nullptr);
}

bool notice_box_set_text(const std::string& text) {
    HWND window = thread_ended() ? nullptr : box_window();
    if (!window) return false;
    g_text = utf8_to_wide(text);
    SetDlgItemTextW(window, 0xFFFF, g_text.c_str());
    return true;
}

void notice_box_close() {
    if (!g_thread) return;
    // The close message is posted again every 5 ms because the dialog may not exist yet just after
    // a start. That is 400 rounds, about 2 s, with up to 1 s more in the wait below.
    for (int i = 0; i < 400 && !thread_ended(); ++i) {
        if (HWND window = box_window()) PostMessageW(window, WM_CLOSE, 0, 0);
        Sleep(5);
    }
    WaitForSingleObject(g_thread, 1000);
    CloseHandle(g_thread);
    g_thread = nullptr;
}

bool notice_box_running() { return !thread_ended(); }
