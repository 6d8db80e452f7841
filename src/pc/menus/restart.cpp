/*
 * Links one run of the program to the next: restart_process starts the same executable with the
 * old arguments and its own process id, and wait_previous_process in the new run uses such an id
 * to wait for the old one to end.
 */
#include "pc/menus/restart.h"

#include <windows.h>
#include <shellapi.h>

#include "files/settings/command_line.h"

void wait_previous_process(int argc, char** argv) {
    unsigned long id = 0;
    if (!restart_after_process_id(argc, argv, id)) return;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(id));
    if (!process) return;  // it has ended already
    // The wait is limited to 15 s, and the new run goes on either way.
    WaitForSingleObject(process, 15000);
    CloseHandle(process);
}

std::vector<std::wstring> split_command_line(const std::wstring& line) {
    std::vector<std::wstring> out;
    int count = 0;
    // For an empty line, CommandLineToArgvW returns the current executable's path.
    LPWSTR* args = CommandLineToArgvW(line.c_str(), &count);
    if (!args) return out;
    for (int i = 0; i < count; ++i) out.emplace_back(args[i]);
    // The strings share one allocation with the array, so they are copied out before this single
    // free.
    LocalFree(args);
    return out;
}

void restart_process(bool as_new_game) {
    wchar_t program[520];
    DWORD n = GetModuleFileNameW(nullptr, program, 520);
    // A result of 520 means the path was cut off, so no restart is tried with it.
    if (n == 0 || n >= 520) return;
    std::vector<std::wstring> old = split_command_line(GetCommandLineW());
    // The first argument is the program's name, which is passed on separately.
    if (!old.empty()) old.erase(old.begin());
    std::wstring line = restart_command_line(program, old, as_new_game, GetCurrentProcessId());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own writable buffer.
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return;
    // Lets the new process bring its window to the front.
    AllowSetForegroundWindow(info.dwProcessId);
    // Closing the handles does not end the new process.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}
