// Host builds have no Direct3D side: its flush, the device access hook, the profiler's thread
// list, the targets, the texture objects and present do nothing there; no target is read (no
// view, no readback source), objects are made and copied as nothing, and no frame is timed on a
// GPU.
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/textures/rvg_planes.h"
#include "engine/rvg/textures/rvg_readback.h"
#include "engine/rvg/textures/rvg_texture_direct.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"

void rvg_d3d_flush() {}
bool rvg_gpu_queries_make(int) { return false; }
void rvg_gpu_queries_begin(int) {}
void rvg_gpu_queries_end(int) {}
bool rvg_gpu_queries_read(int, double*) { return false; }
void rvg_context_flush() {}
void gpu_set_access_hook(void (*)()) {}
void sample_prof_add_thread(const char*) {}
void rvg_targets_start() {}
void rvg_texture_object_release(void*) {}
void rvg_thread_releases_objects_directly() {}
bool rvg_texture_objects_make(uint32_t, uint32_t, const uint32_t*, void** texture, void** view) {
    *texture = *view = nullptr;
    return true;
}
float rvg_output_scale_vertical() { return 1.0f; }
void rvg_output_ratio_set(float, uint8_t) {}
void rvg_multisample_update() {}
void rvg_present_shown() {}
void rvg_present_hidden() {}
void rvg_present_plain() {}
void rvg_present_display_set(uint32_t, uint32_t, uint32_t, const int32_t*) {}
void* rvg_target_texture_view(void*, bool) { return nullptr; }
void rvg_texture_object_update(void*, const void*, int32_t, int32_t, int32_t, int32_t) {}
void* rvg_plane_texture(VramOwner*, uint32_t, const uint32_t*, uint32_t) { return nullptr; }
void rvg_texture_object_retain(void*) {}
bool rvg_readback_describe(void*, RvgReadbackTarget*) { return false; }
void* rvg_readback_last_used(uint32_t) { return nullptr; }
bool rvg_readback_read(const RvgReadbackTarget&, uint64_t, int32_t, int32_t, int32_t, int32_t, uint32_t*) {
    return false;
}
bool rvg_texture_objects_make_empty(uint32_t, uint32_t, void** texture, void** view) {
    *texture = *view = nullptr;
    return true;
}
bool rvg_target_copy_box(void*, void*, int32_t, int32_t, int32_t, int32_t) { return true; }
