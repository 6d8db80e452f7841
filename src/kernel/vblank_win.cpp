// Windows half of the timer thread: the performance counter, a high-resolution waitable timer
// and an auto-reset wake event.
#include <windows.h>
#include <process.h>

#include "kernel/vblank_os.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Gives the timer thread its clock from the performance counter, and a sleep that ends at a
// timer's due time or at a wake event, whichever comes first. timer_os_init has to run before the
// thread is spawned, and the thread creates its own timer in timer_os_thread_setup before its
// first wait.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

extern "C" __declspec(dllimport) unsigned int __stdcall timeBeginPeriod(unsigned int period);

namespace {
HANDLE g_wake_event = nullptr;
HANDLE g_timer = nullptr;

unsigned __stdcall timer_routine(void* routine) {
    reinterpret_cast<void (*)()>(routine)();
    return 0;
}
}  // namespace

int64_t clock_os_counter() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

int64_t clock_os_frequency() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value.QuadPart;
}

void timer_os_init() {
    timeBeginPeriod(1);
    g_wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

bool timer_os_spawn(void (*routine)()) {
    uintptr_t thread = _beginthreadex(nullptr, 262144, timer_routine, reinterpret_cast<void*>(routine), 0, nullptr);
    if (thread == 0) return false;
    // Closing the handle does not end the thread; it only gives up this reference to it.
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}

void timer_os_thread_setup() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    using describe_fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    auto describe = reinterpret_cast<describe_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (describe) describe(GetCurrentThread(), L"vblank timer");
    g_timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    // Systems that do not know the high-resolution flag refuse it, and an ordinary auto-reset
    // timer is used there.
    if (!g_timer) g_timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
}

void timer_os_wait(double seconds) {
    LARGE_INTEGER due;
    // A negative due time is relative, in units of 100 ns: 0.005 s becomes -50000. Less than one
    // unit truncates to 0, which would no longer be relative, so the next line makes it -1.
    due.QuadPart = static_cast<LONGLONG>(seconds * -10000000.0);
    if (due.QuadPart == 0) due.QuadPart = -1;
    SetWaitableTimer(g_timer, &due, 0, nullptr, nullptr, FALSE);
    HANDLE handles[2] = {g_timer, g_wake_event};
    WaitForMultipleObjects(2, handles, FALSE, INFINITE);
}

void timer_os_wake() {
    if (g_wake_event) SetEvent(g_wake_event);
}
