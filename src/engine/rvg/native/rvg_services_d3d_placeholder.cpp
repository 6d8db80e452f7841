// Host builds have no Direct3D side: its flush, the device access hook and the profiler's
// thread list do nothing there.
#include "engine/rvg/native/rvg_services.h"

void rvg_d3d_flush() {}
void gpu_set_access_hook(void (*)()) {}
void sample_prof_add_thread(const char*) {}
void rvg_frame_show() {}
