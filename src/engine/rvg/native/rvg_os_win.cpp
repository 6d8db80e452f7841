/*
 * Provides the counter, cycle-time and thread services on Windows. Starting a thread passes a
 * heap-allocated Start to thread_body, which names the thread and then runs the caller's entry
 * function.
 */
#include <windows.h>

#include "engine/rvg/native/rvg_os.h"

namespace {

struct Start {
    void (*entry)(void*);
    void* argument;
    wchar_t name[32];
};

using SetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

DWORD WINAPI thread_body(LPVOID raw) {
    // The new thread owns the block; copying it first lets it be freed before entry, which may run
    // for long.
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
    if (!QueryThreadCycleTime(GetCurrentThread(), &value)) return false;
    *cycles = value;
    return true;
}

bool rvg_os_thread_start(void (*entry)(void*), void* argument, const char* name) {
    auto* start = new Start{entry, argument, {}};
    // The limit of 31 leaves the last character at its initial zero.
    MultiByteToWideChar(CP_UTF8, 0, name, -1, start->name, 31);
    // Created suspended so that the priority is set before any of its code runs. If creation
    // fails, the block is still ours to delete.
    HANDLE thread = CreateThread(nullptr, 0, thread_body, start, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
    ResumeThread(thread);
    // Closing the handle does not stop the thread.
    CloseHandle(thread);
    return true;
}
