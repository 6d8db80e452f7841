// Stand-ins for the services of rvg_d3d_services.h whose units are not built yet: the sampling
// profiler and frame capture.
#include <windows.h>

#include <cstdio>

#include "engine/rvg/native/rvg_d3d_services.h"

void sample_prof_add_thread(const char*) {}
void rvg_capture_call_begin(uint32_t) {}
void rvg_capture_call_end(uint32_t) {}
void rvg_capture_bind_mark(uint32_t) {}
