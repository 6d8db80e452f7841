#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

#include "kernel/process_end.h"
#include "support/test_exit.h"

// An ordinary exit under Wine also runs the exit handlers of the Unix libraries behind
// Direct3D (Mesa, LLVM), and Wine kills a process that has not ended half a second after it
// asked to: on a busy machine that made finished test programs end with status 137. Every
// test has torn down its own threads and objects by now, so the program ends here with its
// own exit code and nothing left to run.
void test_exit(int code) {
    std::fflush(nullptr);
    process_end(code);
}

namespace {
// The thread's description, as UTF-8; empty without one (or on systems without descriptions).
std::string description(HANDLE thread) {
    using describe_fn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    static const describe_fn get = reinterpret_cast<describe_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR wide = nullptr;
    if (!get || FAILED(get(thread, &wide)) || !wide) return "";
    char text[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text - 1, nullptr, nullptr);
    LocalFree(wide);
    return text;
}

// Where the thread started: its start routine's symbol or module.
std::string start_place(HANDLE thread) {
    using query_fn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const query_fn query = reinterpret_cast<query_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    const int start_address_class = 9;  // ThreadQuerySetWin32StartAddress
    void* start = nullptr;
    if (!query || query(thread, start_address_class, &start, sizeof start, nullptr) != 0 || !start) return "";
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(start), &module) ||
        !GetModuleFileNameW(module, path, MAX_PATH))
        return "";
    const wchar_t* file = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') file = p + 1;
    char place[320];
    std::snprintf(place, sizeof place, "%ls+0x%llX", file,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(start) - reinterpret_cast<uintptr_t>(module)));
    return place;
}
}  // namespace

namespace {
LONG WINAPI report_crash(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    HANDLE thread = GetCurrentThread();
    const std::string name = description(thread);
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(record.ExceptionAddress), &module) ||
        !GetModuleFileNameW(module, path, MAX_PATH))
        path[0] = 0;
    char text[768];
    std::snprintf(text, sizeof text, "test program crashed: exception 0x%08lX at %ls+0x%llX on thread %lu \"%s\"\n",
                  static_cast<unsigned long>(record.ExceptionCode), path[0] ? path : L"?",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress) -
                                                  reinterpret_cast<uintptr_t>(module)),
                  static_cast<unsigned long>(GetCurrentThreadId()), name.c_str());
    test_exit_failed(text, 3);
}
}  // namespace

void test_report_crashes() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SetUnhandledExceptionFilter(report_crash);
}

std::string test_thread_names() {
    std::string text;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return "the threads cannot be listed\n";
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
        std::string name, place;
        if (HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID)) {
            name = description(thread);
            place = start_place(thread);
            CloseHandle(thread);
        }
        char line[640];
        std::snprintf(line, sizeof line, "thread %lu \"%s\"%s%s\n", static_cast<unsigned long>(entry.th32ThreadID),
                      name.c_str(), place.empty() ? "" : ", started at ", place.c_str());
        text += line;
    }
    CloseHandle(snapshot);
    return text;
}

void test_exit_failed(const std::string& report, int code) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (error && error != INVALID_HANDLE_VALUE) WriteFile(error, report.data(), DWORD(report.size()), &written, nullptr);
    process_end(code);
}
