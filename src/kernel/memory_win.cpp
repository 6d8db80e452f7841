// The process's memory figures read from the system.
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include "kernel/memory_line.h"

// Each have flag is set only when its own system call succeeds, so a failed call leaves that group
// as the caller passed it.
void memory_process_figures(memory_figures& figures) {
    MEMORYSTATUSEX status{};
    // The call fails unless the size is filled in first.
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) {
        figures.have_virtual = true;
        figures.virtual_used = status.ullTotalVirtual - status.ullAvailVirtual;
        figures.virtual_total = status.ullTotalVirtual;
    }
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    // The larger structure starts with the smaller one's fields, and the size passed tells the
    // system to fill PrivateUsage too.
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        figures.have_process = true;
        figures.private_bytes = counters.PrivateUsage;
        figures.working_set = counters.WorkingSetSize;
    }
}
