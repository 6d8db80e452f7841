#include <windows.h>

#include <cstdint>

#include "kernel/process_end.h"

namespace {
DWORD WINAPI end_thread(void* code) {
    TerminateProcess(GetCurrentProcess(), UINT(reinterpret_cast<uintptr_t>(code)));
    return 0;
}
}  // namespace

void process_end(int code) {
    void* argument = reinterpret_cast<void*>(uintptr_t(UINT(code)));
    if (HANDLE thread = CreateThread(nullptr, 0, end_thread, argument, 0, nullptr)) WaitForSingleObject(thread, INFINITE);
    TerminateProcess(GetCurrentProcess(), UINT(code));
    ExitProcess(UINT(code));
}
