// The renderer's switches: environment variables read once (most at the executor's set-up, a few
// at the first frame's open or close), each logged once when it takes effect. A switch on by
// default is turned off only by the exact value "0"; one off by default is turned on by a
// decimal value above 0.
#pragma once

#include <cstdint>

struct RvgSwitches {
    // Read first, before the pipeline.
    bool clip_all = false;
    bool merge = true;
    bool texstate = true;
    bool ad_inst = true;
    bool date_pair = true;
    bool ad_once = false;
    bool mirror_lazy = true;
    uint32_t mirror_drop_px = 0;
    bool ad_double = true;
    bool fast_clear = true;
    bool mirror_sync_copy = false;
    bool mirror_pass = true;
    // After the pipeline.
    int date_copy = 0;  // 0 the GS's own, 1 a copy before every DATE draw, 2 the target's old copy
    bool date_stencil = true;
    bool runs = true;
    bool run_tex = true;
    bool run_work = true;
    bool run_walk = true;
    bool run_regs = true;
    int run_damage = 0;
    bool run_check = true;
    // Last, after the threads.
    bool alpha_log = false;
    bool bound_log = false;
    bool flare_batch = true;
    bool mirror_fold = false;
    bool mirror_log = false;
    bool alpha_bound = true;
    // At the first frame's open.
    bool mirror_resync = false;
    int aniso = 0;  // 0: the settings decide; else 1..16
    int aniso_zero = 0;
    bool trace = true;
    // At the first frame's close.
    int stats = 0;
    // The CPU profile's frame count (0 off).
    int profile = 0;
};

enum RvgSwitchGroup {
    RVG_SWITCHES_FIRST,        // down to KZ8PC_RVG_MIRROR_PASS
    RVG_SWITCHES_DATE_RUNS,    // KZ8PC_RVG_DATE_COPY to the runs line
    RVG_SWITCHES_LAST,         // KZ8PC_RVG_ALPHA_LOG to KZ8PC_RVG_ALPHA_BOUND
    RVG_SWITCHES_FRAME_OPEN,   // the first frame's open
    RVG_SWITCHES_FRAME_CLOSE,  // the first frame's close
};

// Reads one group into `s` and logs the lines of the switches that take effect.
void rvg_switches_read(RvgSwitches* s, RvgSwitchGroup group);

// The process's switches (written at set-up and the first frame, read afterwards).
RvgSwitches& rvg_switches();
