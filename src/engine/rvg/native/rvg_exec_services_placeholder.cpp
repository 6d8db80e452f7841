// Stand-ins for what the executor calls in units not built yet: the texture cache's profile, the
// resolved runs' palette-load path.
#include "engine/rvg/native/rvg_exec_services.h"

// Loads inside replayed runs are not deferred yet: they load at once.
void rvg_run_clut_load(uint32_t tex0_low, uint32_t tex0_high) { rvg_clut_load(tex0_low, tex0_high); }

void rvg_texture_profile_report(int) {}
