/*
 * Keeps the captured frame behind each afterimage split and the three plane owners that draw from
 * it. A split fills a capture record, then rvg_planes_register gives each owner its geometry and
 * channel and a counted reference to the same view. Later draws take their cache key and shader
 * constants from the functions here. The two hooks set by rvg_planes_wire let the owner registry
 * log lost planes and drop captures that no block names. State lives in one unlocked static, so
 * calls must stay on one thread.
 */
#include "engine/rvg/textures/rvg_planes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "base/log/log.h"
#include "engine/gs/rvg_gs.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/textures/rvg_textures.h"

namespace {

constexpr uint32_t kAfterimageLines = 400;

struct Planes {
    std::unordered_map<uint32_t, RvgPlaneCapture> captures;
    int log = -1;  // -1 not read yet
    uint32_t lines = 0;
};

Planes& plane_state() {
    static Planes p;
    return p;
}

// Gives up just the capture's own references; a plane owner that retained the view still holds it.
void drop_capture(RvgPlaneCapture& c) {
    rvg_texture_object_release(c.view);
    rvg_texture_object_release(c.texture);
    c.view = c.texture = nullptr;
    c.width = c.height = 0;
}

void plane_bytes_lost(const VramOwner& target, uint32_t plane_block) {
    if (!rvg_afterimage_log_line()) return;
    const RvgTargetBlocks& t = target.targetBlocks;
    // Depth targets get 0x30 added to the format's low four bits, so a depth target with low bits
    // 1 is logged as 0x31.
    const uint32_t psm = (uint32_t(t.psm) & 0xF) | (t.is_depth ? 0x30u : 0u);
    log_printf("rvg afterimage: frame %llu: the plane at block 0x%X loses its bytes to a write of the target at block "
               "0x%X (created as psm 0x%02X, GS %dx%d, FBW %u)",
               static_cast<unsigned long long>(rvg_targets_frame_number()), plane_block, t.block & 0x3FFF, psm,
               t.gs_width, t.gs_height, uint32_t(t.fbw ? t.fbw : (t.gs_width + 63) / 64));
}

// Captures whose block no plane owner names any more go.
void plane_captures_sweep() {
    const RvgVram& v = rvg_vram();
    auto& captures = plane_state().captures;
    for (auto it = captures.begin(); it != captures.end();) {
        // Captures are filed under the first plane's block alone, so the other two planes do not
        // keep one in the table.
        if (v.planes.count(it->first)) {
            ++it;
            continue;
        }
        drop_capture(it->second);
        it = captures.erase(it);
    }
}

}  // namespace

// Adding other captures does not move this record, so the reference holds until the sweep or a
// reset erases it.
RvgPlaneCapture& rvg_plane_capture(uint32_t first_block) { return plane_state().captures[first_block & 0x3FFF]; }
uint32_t rvg_plane_capture_count() { return uint32_t(plane_state().captures.size()); }

// A width of 333 at scale 1.5 is 499.5 and becomes 500. The native size is applied last, so it
// wins even over the minimum of 1.
void rvg_plane_capture_size(int32_t width, int32_t height, float scale_x, float scale_y, int32_t native_width,
                            int32_t native_height, int32_t* capture_width, int32_t* capture_height) {
    *capture_width = std::min(std::max(1, int32_t(std::lround(double(width) * scale_x))), native_width);
    *capture_height = std::min(std::max(1, int32_t(std::lround(double(height) * scale_y))), native_height);
}

void rvg_planes_register(const uint32_t blocks[3], int32_t width, int32_t height, const RvgPlaneCapture& capture) {
    RvgVram& v = rvg_vram();
    // Buffer width counts units of 64 pixels, rounded up: 640 gives 10 and 641 gives 11.
    const int32_t fbw = (width + 63) / 64;
    for (int i = 0; i < 3; ++i) {
        const uint32_t b = blocks[i] & 0x3FFF;
        auto found = v.planes.find(b);
        VramOwner* o = found != v.planes.end() ? rvg_vram_owner_find(found->second) : nullptr;
        // The map may name an owner that is gone or of another kind; a new plane owner then takes
        // over the entry.
        if (!o || o->kind != RVG_OWNER_PLANE) {
            o = rvg_vram_owner_create(RVG_OWNER_PLANE);
            v.planes[b] = o->id;
        }
        o->planeBlock = b;
        o->planeHeight = height;
        o->planeFbw = fbw;
        o->planeWidth = width;
        o->planeChannel = i;
        // Each owner holds its own reference, so the capture can be remade while a plane still
        // draws the old view.
        if (o->captureView != capture.view) {
            rvg_texture_object_retain(capture.view);
            rvg_texture_object_release(o->captureView);
            o->captureView = capture.view;
        }
        o->nativeWidth = capture.width;
        o->nativeHeight = capture.height;
        rvg_vram_mark(o, GS_PSM_CT32, b, uint32_t(fbw), 0, 0, width, height, 2, nullptr);
        o->writeSerial = rvg_vram_next_write_serial();
        o->frame = rvg_textures().frameCount;
    }
}

// The serial changes the key after a new split even when the palette and format stay the same.
uint64_t rvg_plane_key(const uint32_t* palette, uint32_t count, uint32_t psm, uint64_t write_serial) {
    return rvg_vram_combine(rvg_vram_combine(rvg_content_hash(palette, size_t(count) * 4, kRvgHashSeed), psm),
                            write_serial);
}

// For a top byte of 0xA7, PSMT8H keeps 0xA7, PSMT4HH shifts and masks it to 0xA, and the remaining
// case masks it to 7.
void rvg_plane_constants(const VramOwner& plane, uint32_t psm, int32_t out[4]) {
    out[0] = plane.planeChannel;
    out[1] = psm == GS_PSM_T4HH ? 4 : 0;
    out[2] = psm == GS_PSM_T8H ? 255 : 15;
    out[3] = 0;
}

// A true answer uses up one of the 400 lines, so ask only when a line will be printed.
bool rvg_afterimage_log_line() {
    Planes& p = plane_state();
    if (p.log < 0) {
        const char* text = std::getenv("KZ8PC_AFTERIMAGE_LOG");
        p.log = text && std::atoi(text) > 0 ? 1 : 0;
        if (p.log) log_printf("rvg: logging the afterimage planes and the top-byte textures (KZ8PC_AFTERIMAGE_LOG, 400 lines)");
    }
    if (!p.log || p.lines >= kAfterimageLines) return false;
    ++p.lines;
    return true;
}

void rvg_planes_wire() {
    rvg_vram_set_plane_loss(plane_bytes_lost);
    rvg_vram_set_plane_captures_sweep(plane_captures_sweep);
}

void rvg_planes_reset() {
    Planes& p = plane_state();
    for (auto& [block, capture] : p.captures) drop_capture(capture);
    p.captures.clear();
    p.log = -1;
    p.lines = 0;
}
