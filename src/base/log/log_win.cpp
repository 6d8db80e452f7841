// Windows half of the log: the debugger, the fatal message box and the debug console.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/log/log.h"
#include "base/log/log_os.h"
#include "base/text/util.h"

// The text goes to the debugger unchanged, so any line feed must already be in it.
void log_os_debugger(const char* text) { OutputDebugStringA(text); }

bool log_os_stdout_redirected() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    DWORD type = GetFileType(out);
    // A console is a character device too, so it counts here just as a file or a pipe does.
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

void log_os_message_box(const char* utf8_text) {
    MessageBoxW(nullptr, utf8_to_wide(utf8_text ? utf8_text : "").c_str(), L"Veloran 3", MB_OK | MB_ICONERROR);
}

void log_os_exit(int code) { ExitProcess(UINT(code)); }

namespace {
BOOL WINAPI console_control(DWORD event) {
    // Ctrl+C and Ctrl+Break must not end the game; closing and log-off keep their default.
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}
}  // namespace

void log_open_console() {
    log_state& s = log_state_get();
    std::lock_guard lock(s.mutex);
    // The flag is tested first, so no second console is asked for once to_stdout is set;
    // AllocConsole itself fails when the process already has one.
    if (s.to_stdout || !AllocConsole()) return;
    SetConsoleTitleW(L"Veloran 3 Q-Line - debug output");
    SetConsoleOutputCP(65001);
    SetConsoleCtrlHandler(console_control, TRUE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(out, &info) && info.dwSize.Y < 9999) {
        COORD size = {info.dwSize.X, 9999};
        SetConsoleScreenBufferSize(out, size);
    }
    if (HWND console = GetConsoleWindow()) {
        // Closing a console window ends the process attached to it, and console_control does not
        // prevent that, so the close item is removed.
        if (HMENU menu = GetSystemMenu(console, FALSE)) DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
    }
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // In Quick Edit mode a selection in the window holds up writes to it; clearing the mode needs
    // ENABLE_EXTENDED_FLAGS set in the same call.
    if (GetConsoleMode(in, &mode)) SetConsoleMode(in, (mode | ENABLE_EXTENDED_FLAGS) & ~DWORD(ENABLE_QUICK_EDIT_MODE));
    if (!std::freopen("CONOUT$", "w", stdout)) return;
    if (s.file) {
        // The copy below reads the log through a second stream, so buffered text must reach the
        // file first.
        std::fflush(s.file);
        if (std::FILE* back = std::fopen(s.path, "rb")) {
            char block[4096];
            size_t n;
            while ((n = std::fread(block, 1, sizeof block, back)) > 0) std::fwrite(block, 1, n, stdout);
            std::fclose(back);
        }
        std::fflush(stdout);
    }
    // Set last, so the flag stays false when stdout could not be reopened on the console.
    s.to_stdout = true;
}
