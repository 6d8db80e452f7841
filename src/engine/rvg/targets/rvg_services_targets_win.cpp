// The frame hand-off's calls into the targets unit and the present step, and the targets' owners
// in the VRAM owner registry.
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/targets/rvg_present.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/targets/rvg_targets_services.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"
#include "engine/rvg/textures/rvg_vram.h"

// The targets' share of the renderer's texture set-up: the output scale of the game window.
void rvg_targets_start() { rvg_targets_init(); }

void rvg_texture_object_release(void* object) {
    // Released now where no release can be deferred (no D3D thread, or on it).
    if (object) rvg_holder_release_object(static_cast<IUnknown*>(object));
}
void rvg_thread_releases_objects_directly() { rvg_thread_releases_directly(); }
bool rvg_texture_objects_make(uint32_t width, uint32_t height, const uint32_t* texels, void** texture, void** view) {
    RvgHolder<ID3D11Texture2D> made_texture;
    RvgHolder<ID3D11ShaderResourceView> made_view;
    *texture = *view = nullptr;
    // Without a device (the cache's own tests; the game stops at start when it has none) the
    // entry holds no objects, as on the host.
    if (!rvg_device()) return true;
    if (!rvg_make_texture_rgba8(width, height, texels, made_texture, made_view)) return false;
    // The entry holds them from now on and releases them through the deferred release.
    *texture = made_texture.object;
    *view = made_view.object;
    made_texture.object = nullptr;
    made_view.object = nullptr;
    return true;
}
float rvg_output_scale_vertical() { return rvg_output_scale_y(); }
void rvg_output_ratio_set(float display_ratio, uint8_t span) { rvg_fit_ratio_set(display_ratio, span); }
void rvg_multisample_update() { rvg_antialiasing_update(); }
void rvg_targets_report() { rvg_targets_frame_end(); }
void rvg_present_shown() { rvg_present_show(true); }
void rvg_present_hidden() { rvg_present_show(false); }
void rvg_present_plain() { rvg_present(false); }
void rvg_present_display_set(uint32_t block, uint32_t psm, uint32_t fbw, const int32_t display[4]) {
    rvg_present_set_display(block, int32_t(psm), int32_t(fbw), display);
}

void rvg_vram_forget_target(NativeTarget* t) { rvg_vram_forget_target(&t->vramOwnerId); }
void rvg_vram_mark_target(NativeTarget* t, bool wrote_rgb, bool wrote_top) {
    const RvgTargetBlocks blocks{t->block, t->isDepth != 0, t->psm, t->fbw, t->gsWidth, t->gsHeight};
    rvg_vram_mark_target(t, &t->vramOwnerId, blocks, wrote_rgb, wrote_top);
}
