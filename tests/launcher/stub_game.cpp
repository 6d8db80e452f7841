// A stand-in for the game program in the launcher's window tests: it records the command line it
// was started with, and the folder it runs in, into "started.txt" of that folder (written under
// another name first, so that the test never reads half a file), and ends.
#include <windows.h>

#include <string>

int main() {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    const std::wstring text = std::wstring(GetCommandLineW()) + L"\n" + folder;
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), bytes.data(), n, nullptr, nullptr);
    HANDLE file = CreateFileW(L"started.part", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(L"started.part", L"started.txt", MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
