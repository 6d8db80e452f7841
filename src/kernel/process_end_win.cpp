/*
 * Starts a thread that ends the process while the caller waits on it; when no thread can be made,
 * the caller ends the process itself.
 */
#include <windows.h>

#include <cstdint>

#include "kernel/process_end.h"

#ifdef KZ8_COVERAGE
extern "C" void __gcov_dump();
#endif

namespace {
DWORD WINAPI end_thread(void* code) {
    TerminateProcess(GetCurrentProcess(), UINT(reinterpret_cast<uintptr_t>(code)));
    return 0;
}
}  // namespace

void process_end(int code) {
#ifdef KZ8_COVERAGE
    __gcov_dump();  // an instrumented build's counts: no exit handler runs below
#endif
    // The code travels inside the pointer: -1 goes as 0xFFFFFFFF.
    void* argument = reinterpret_cast<void*>(uintptr_t(UINT(code)));
    if (HANDLE thread = CreateThread(nullptr, 0, end_thread, argument, 0, nullptr)) WaitForSingleObject(thread, INFINITE);
    TerminateProcess(GetCurrentProcess(), UINT(code));
    ExitProcess(UINT(code));
}
