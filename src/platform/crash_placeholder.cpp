// Stand-ins for the crash reports' address formatting and thread report until that unit is
// built.
#include <cstdio>

#include "platform/startup.h"

void crash_symbol(uintptr_t address, char* buffer, int size) {
    std::snprintf(buffer, size_t(size), "0x%08llX", static_cast<unsigned long long>(address));
}

void crash_thread_report(void*, const char*) {}
