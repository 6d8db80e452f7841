// Stand-ins for the crash reports' address formatting and thread report until that unit is
// built: without symbols an address is told as its offset into the program.
#include <windows.h>

#include <cstdio>

#include "platform/startup.h"

void crash_symbol(uintptr_t address, char* buffer, int size) {
    if (size <= 0) return;
    auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    std::snprintf(buffer, size_t(size), "kz8pc+0x%X", unsigned(address - base));
}

void crash_thread_report(void*, const char*) {}
