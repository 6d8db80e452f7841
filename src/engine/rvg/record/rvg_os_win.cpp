/*
 * Serves the frame hand-off through Win32 calls. Both start functions go through one helper, which
 * passes a heap record to the new thread; that thread frees the record, names itself and runs the
 * entry. Counter values are raw ticks and give seconds only when divided by the frequency.
 */
#include <windows.h>
#include <psapi.h>

#include <cstdio>

#include "engine/rvg/record/rvg_os.h"

namespace {

struct Start {
    void (*entry)(void*);
    void* argument;
    wchar_t name[32];
};

using SetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

DWORD WINAPI thread_body(LPVOID raw) {
    // The thread owns the record from here on; its own copy lives on the stack for as long as the
    // entry runs.
    Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    // Looked up at run time: older systems have no thread descriptions.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto describe = kernel ? reinterpret_cast<SetDescriptionFn>(
                                 reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                           : nullptr;
    if (describe) describe(GetCurrentThread(), start.name);
    start.entry(start.argument);
    return 0;
}

}  // namespace

uint64_t rvg_os_counter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return uint64_t(now.QuadPart);
}

double rvg_os_counter_frequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(frequency.QuadPart);
}

bool rvg_os_thread_cycles(uint64_t* cycles) {
    ULONG64 value = 0;
    // On failure the caller's value stays untouched.
    if (!QueryThreadCycleTime(GetCurrentThread(), &value)) return false;
    *cycles = value;
    return true;
}

namespace {

bool start_thread(void (*entry)(void*), void* argument, const char* name, int priority) {
    auto* start = new Start{entry, argument, {}};
    // At most 31 characters are written, so the zeroed last element still ends the name.
    MultiByteToWideChar(CP_UTF8, 0, name, -1, start->name, 31);
    // Created suspended, so that the priority is set before any of the entry runs.
    HANDLE thread = CreateThread(nullptr, 0, thread_body, start, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    SetThreadPriority(thread, priority);
    ResumeThread(thread);
    // Closing the handle does not stop the thread; it only gives up this side's hold on it.
    CloseHandle(thread);
    return true;
}

}  // namespace

bool rvg_os_thread_start(void (*entry)(void*), void* argument, const char* name) {
    return start_thread(entry, argument, name, THREAD_PRIORITY_ABOVE_NORMAL);
}

bool rvg_os_thread_start_low(void (*entry)(void*), void* argument, const char* name) {
    return start_thread(entry, argument, name, THREAD_PRIORITY_BELOW_NORMAL);
}

void rvg_os_memory_line(char* buffer, int size) {
    if (size <= 0) return;
    PROCESS_MEMORY_COUNTERS_EX m{};
    // The size tells the system that the longer structure, with its private usage field, was
    // passed.
    m.cb = sizeof m;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m)) {
        std::snprintf(buffer, size_t(size), "not known");
        return;
    }
    // The shift by 20 turns bytes into whole megabytes, rounding down: 157286400 bytes print as
    // 150 MB.
    std::snprintf(buffer, size_t(size), "working set %u MB (peak %u MB), private %u MB",
                  unsigned(m.WorkingSetSize >> 20), unsigned(m.PeakWorkingSetSize >> 20), unsigned(m.PrivateUsage >> 20));
}
