// Windows half of the scheduler: game threads through the C runtime, handles for the dump.
#include <windows.h>
#include <process.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "kernel/crash.h"
#include "kernel/sched_os.h"

namespace {
// Maps the scheduler's thread needs onto Windows. Game threads start and end through the C
// runtime, so that its per-thread data is set up and freed, and the handle from a spawn stays open
// until sched_os_close. Stack reports and symbol names are passed on to the crash code.
unsigned __stdcall windows_routine(void* block) {
    sched_host_thread_main(block);
    return 0;
}
}  // namespace

bool sched_os_spawn(void* block, uint32_t stack_size, void** handle, int* error) {
    uintptr_t thread = _beginthreadex(nullptr, stack_size, windows_routine, block, 0, nullptr);
    if (thread == 0) {
        *error = errno;
        *handle = nullptr;
        return false;
    }
    *handle = reinterpret_cast<void*>(thread);
    return true;
}

void sched_os_close(void* handle) {
    if (handle) CloseHandle(handle);
}

void sched_os_end_thread() { _endthreadex(0); }

void sched_os_name_thread(int id) {
    // Looked up at run time: older systems have no thread descriptions.
    using describe_fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const describe_fn describe = reinterpret_cast<describe_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!describe) return;
    wchar_t name[32];
    _snwprintf(name, 32, L"game thread %d", id);
    // _snwprintf writes no terminator when the text fills the buffer.
    name[31] = 0;
    describe(GetCurrentThread(), name);
}

// The copy stays valid after the original is closed and needs its own sched_os_close. Null comes
// back for a null handle or a failed copy.
void* sched_os_duplicate(void* handle) {
    if (!handle) return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// Compares ids because two handles to one thread can differ in value. A null handle counts as the
// calling thread.
bool sched_os_is_current(void* handle) { return !handle || GetThreadId(handle) == GetCurrentThreadId(); }

void sched_os_threads_report(void* const* handles, int count, const char* prefix, void (*heading)(int, void*),
                             void* context) {
    crash_threads_report(handles, count, prefix, heading, context);
}

void sched_os_symbol(sched_entry_fn entry, char* buffer, int size) {
    crash_symbol(reinterpret_cast<uintptr_t>(entry), buffer, size);
}
