// The one line of memory figures that the crash report and the renderer's diagnostics log.
#pragma once

#include <cstdint>

struct memory_figures {
    bool have_virtual = false;
    uint64_t virtual_used = 0, virtual_total = 0;
    bool have_process = false;
    uint64_t private_bytes = 0, working_set = 0;
    bool have_gpu = false;
    uint64_t gpu_local_used = 0, gpu_local_budget = 0, gpu_non_local_used = 0;
};

// Fills the buffer with the figures that were read, in order, cut to the buffer and always
// terminated; "not known" when there are none. A size of 0 does nothing.
void memory_line_format(const memory_figures& figures, char* buffer, int size);


// The process's figures read from the system (Windows).
void memory_process_figures(memory_figures& figures);
// The memory line (above) of the process's figures and, with graphics figures asked, the
// graphics adapter's; a size of 0 does nothing. Runs on any thread, a crashing one too.
void memory_report(char* buffer, int size, bool with_graphics);
