// The one running game: a named mutex held by the main thread for the whole run, and beside it a
// small shared block that names the holder's process, so that a refused copy finds its window.
#include "devices/window/running_game.h"

#include <windows.h>

#include <cstdint>

namespace {

// Per session: every copy of the game of this user, whichever folder it was started from, shares
// the settings file, and copies started from one folder share the log and the saves as well.
const wchar_t k_mutex_name[] = L"Local\\KZ8PC.Game.Run";
const wchar_t k_holder_name[] = L"Local\\KZ8PC.Game.Holder";

HANDLE g_mutex = nullptr;
HANDLE g_holder = nullptr;

// The holder's block: its process id, written once the run is claimed.
void publish_holder() {
    g_holder = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(uint32_t), k_holder_name);
    if (!g_holder) return;
    if (void* view = MapViewOfFile(g_holder, FILE_MAP_WRITE, 0, 0, sizeof(uint32_t))) {
        *static_cast<volatile uint32_t*>(view) = uint32_t(GetCurrentProcessId());
        UnmapViewOfFile(view);
    }
}

struct WindowSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK find_game_window(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process) return TRUE;
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    if (lstrcmpW(name, L"KZ8PCWindow") != 0) return TRUE;
    search->found = window;
    return FALSE;
}

HWND holder_window() {
    WindowSearch search{DWORD(running_game_holder()), nullptr};
    if (search.process == 0 || search.process == GetCurrentProcessId()) return nullptr;
    EnumWindows(find_game_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

bool running_game_claim() {
    if (g_mutex) return true;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, k_mutex_name);
    if (!mutex) return true;  // no named objects at all: nothing can be told apart, the run goes on
    // An abandoned mutex is one whose holder ended without letting go (a crash, or the run a
    // restart waited for): the run is this one's now.
    DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return false;
    }
    g_mutex = mutex;
    publish_holder();
    return true;
}

unsigned long running_game_holder() {
    HANDLE block = OpenFileMappingW(FILE_MAP_READ, FALSE, k_holder_name);
    if (!block) return 0;
    unsigned long id = 0;
    if (const void* view = MapViewOfFile(block, FILE_MAP_READ, 0, 0, sizeof(uint32_t))) {
        id = *static_cast<const volatile uint32_t*>(view);
        UnmapViewOfFile(view);
    }
    CloseHandle(block);
    return id;
}

std::wstring running_game_refusal_text(bool window_found) {
    std::wstring text = L"Veloran 3 Q-Line is already running.\n\n";
    text += window_found ? L"Its window comes to the front when you close this message. This second copy ends here "
                           L"and changes nothing: not the log, the settings nor the saves."
                         : L"Its window is not open yet or is closing. This second copy ends here and changes "
                           L"nothing: not the log, the settings nor the saves.";
    return text;
}

void running_game_refuse() {
    HWND other = holder_window();
    MessageBoxW(nullptr, running_game_refusal_text(other != nullptr).c_str(), L"Veloran 3",
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    other = holder_window();  // it may have opened, or closed, meanwhile
    if (!other) return;
    if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
    SetForegroundWindow(other);
}
