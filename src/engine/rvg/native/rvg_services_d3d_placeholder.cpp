// Host builds have no Direct3D side: its flush, the device access hook, the profiler's thread
// list and the performance monitor's buckets do nothing there (on Windows the platform layer
// stands in for the monitor).
#include "engine/rvg/native/rvg_services.h"

void rvg_d3d_flush() {}
void gpu_set_access_hook(void (*)()) {}
void sample_prof_add_thread(const char*) {}
void perf_add_time(int, double) {}
void rvg_frame_show() {}
