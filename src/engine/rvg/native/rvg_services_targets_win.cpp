// The frame hand-off's calls into the targets unit and the present step.
#include "engine/rvg/native/rvg_present.h"
#include "engine/rvg/native/rvg_queue.h"
#include "engine/rvg/native/rvg_services.h"
#include "engine/rvg/native/rvg_targets.h"

// The targets' share of the renderer's texture set-up: the output scale of the game window.
void rvg_targets_start() { rvg_targets_init(); }

void rvg_texture_object_release(void* object) {
    if (object) rvg_release_deferred(static_cast<IUnknown*>(object));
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
