// What a drawing thread believes is bound on the device context. Portable so that its cost is
// measured on the host; the setters that use it are in rvg_bound_state.
#pragma once

#include <cstdint>

struct RvgBoundRecord {
    uint8_t targets_known = 0;
    const void* pixel_program = nullptr;
    const void* render_target = nullptr;
    const void* depth_view = nullptr;
    int32_t viewport_width = 0, viewport_height = 0;
    int32_t scissor[4] = {-1, -1, -1, -1};
    const void* raster = nullptr;
    const void* blend = nullptr;
    const void* depth_state = nullptr;
    uint8_t stencil_flag = 0;
    const void* texture0 = nullptr;
    const void* texture1 = nullptr;
    const void* depth_texture = nullptr;
    const void* sampler0 = nullptr;
    uint32_t topology = 0;
    const void* vertex_buffer = nullptr;
    uint32_t vertex_stride = 0;
    const void* index_buffer = nullptr;
    uint8_t rings_bound = 0;
    const void* batch_stream = nullptr;
    uint32_t vs_constants_size = 0;
    uint32_t ps_constants_size = 0;
    alignas(16) uint8_t vs_constants[464];
    alignas(16) uint8_t ps_constants[256];
};

// A slot whose contents the cache does not know: the next bind, of a view or of none, is made.
inline const void* const kRvgBoundUnknown = reinterpret_cast<const void*>(uintptr_t(1));

// Every field but the two constant copies goes back to its reset value. t1 is not known: a
// target's copy another job or a call outside the cache left there stays bound until a draw that
// reads none unbinds it (left there, the later draws' states were ones the warm-up had not drawn).
inline void rvg_bound_record_reset(RvgBoundRecord& r) {
    r.targets_known = 0;
    r.pixel_program = r.render_target = r.depth_view = nullptr;
    r.viewport_width = r.viewport_height = 0;
    for (int32_t& s : r.scissor) s = -1;
    r.raster = r.blend = r.depth_state = nullptr;
    r.stencil_flag = 0;
    r.texture0 = r.depth_texture = r.sampler0 = nullptr;
    r.texture1 = kRvgBoundUnknown;
    r.topology = 0;
    r.vertex_buffer = nullptr;
    r.vertex_stride = 0;
    r.index_buffer = nullptr;
    r.rings_bound = 0;
    r.batch_stream = nullptr;
    r.vs_constants_size = r.ps_constants_size = 0;
}

// Stores `value` and says whether it differed from what was cached.
template <class T>
inline bool rvg_bound_take(T& cached, T value) {
    if (cached == value) return false;
    cached = value;
    return true;
}
