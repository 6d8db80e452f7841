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

