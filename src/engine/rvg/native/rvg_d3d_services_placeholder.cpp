// Stand-ins for the services of rvg_d3d_services.h whose units are not built yet: the sampling
// profiler, frame capture and the rings' upload.
#include <windows.h>

#include <cstdio>

#include "engine/rvg/native/rvg_d3d_services.h"

void sample_prof_add_thread(const char*) {}
void rvg_capture_call_begin(uint32_t) {}
void rvg_capture_call_end(uint32_t) {}
void rvg_inst_ring_map(void*, uint32_t) {}
void rvg_light_ring_map(void*, int32_t) {}
