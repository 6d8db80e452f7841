// A program that installs the crash filter and then crashes on purpose: a null-pointer read on
// a thread of its own, whose Windows thread id it prints first. The crash tests run it.
#include <windows.h>

#include <cstdio>

#include "kernel/crash.h"

namespace {

DWORD WINAPI crash_here(void*) {
    std::printf("crashing thread %u\n", unsigned(GetCurrentThreadId()));
    std::fflush(stdout);
    volatile int* nothing = nullptr;
    return DWORD(*nothing);
}

}  // namespace

int main() {
    crash_install();
    HANDLE thread = CreateThread(nullptr, 0, crash_here, nullptr, 0, nullptr);
    if (!thread) return 2;
    // The crash ends the process; how long its report takes is the test's to bound (a loaded
    // machine took over a minute), so the wait here has no limit of its own.
    WaitForSingleObject(thread, INFINITE);
    // Reached only when the crash did not end the process.
    return 3;
}
