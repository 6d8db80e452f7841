// What the call queues and the pipeline unit use of other units: the settings, crash symbols,
// the sampling profiler (sample_prof_win.cpp) and frame capture (rvg_capture.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/settings/settings.h"  // settings_sync_log
#include "kernel/crash.h"  // crash_symbol

void sample_prof_add_thread(const char* name);
void rvg_capture_call_begin(uint32_t slot);
void rvg_capture_call_end(uint32_t slot);
// A binding the bound-state cache makes, reported to frame capture by its bit.
void rvg_capture_bind_mark(uint32_t bits);
