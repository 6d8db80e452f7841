// Stand-ins for what the executor calls in units not built yet: the texture cache's readbacks
// and its profile, the model store, the
// resolved runs' palette-load path. Each logs once what it does not do.
#include "engine/rvg/native/rvg_exec_services.h"
#include "engine/rvg/native/rvg_util.h"

// Loads inside replayed runs are not deferred yet: they load at once.
void rvg_run_clut_load(uint32_t tex0_low, uint32_t tex0_high) { rvg_clut_load(tex0_low, tex0_high); }

void rvg_readback(const RvgReadbackPayload&) {
    rvg_log_once("rvg-readback-standin", "rvg: readbacks are not copied yet (no texture cache)");
}

void rvg_models_frame() {}
void rvg_texture_profile_report(int) {}
void rvg_vram_owners_dump() {}
