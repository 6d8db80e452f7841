// A stand-in for another program holding a game file: opens it sharing nothing, waits until the
// named event is set or the longest hold has passed, then lets it go ("delete": removes it then).
// Usage: kz8_hold_file PATH keep|delete EVENT MILLISECONDS
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    const bool remove = std::wcscmp(argv[2], L"delete") == 0;
    DWORD longest = DWORD(std::wcstoul(argv[4], nullptr, 10));
    // The test looks for the hold by opening the file itself: an open of ours that meets its
    // look is tried again.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (ULONGLONG until = GetTickCount64() + longest; file == INVALID_HANDLE_VALUE; Sleep(2)) {
        file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE | (remove ? DELETE : 0), 0, nullptr, OPEN_EXISTING,
                           remove ? FILE_FLAG_DELETE_ON_CLOSE : 0, nullptr);
        if (file == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_SHARING_VIOLATION || GetTickCount64() > until)) return 1;
    }
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (release) {
        WaitForSingleObject(release, longest);
        CloseHandle(release);
    } else {
        Sleep(longest);
    }
    CloseHandle(file);
    return 0;
}
