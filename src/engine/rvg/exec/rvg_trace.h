// The executor's debug aids: the lines of a traced frame (F9), which share one running trace
// number with every "rvg trace %u" line of the frame; the probes that read chosen pixels back
// after each draw of a traced frame (KZ8PC_RVG_PROBE); and the stale-target log
// (KZ8PC_RVG_STALE_LOG). The texts and their bookkeeping are portable; reading pixels back is
// rvg_trace_win.cpp's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/d3d/rvg_flare_math.h"

// The running trace number: `rvg_trace_start` (a traced frame opens) sets it to 0, each trace line
// takes the next value, and `rvg_trace_last` is the last value given (the line count).
void rvg_trace_start();
uint32_t rvg_trace_next();
uint32_t rvg_trace_last();

// Where a textured draw's texture came from, for the texture text.
struct RvgTraceSource {
    bool from_target = false;
    uint32_t target_block = 0;  // the target's base block, when from a target
    bool mean_known = false;
    uint32_t mean = 0;              // RGBA8, red in the low byte
    const char* owners = nullptr;  // who owns its blocks (an upload or plane), or none
};
// "tex 0x%X tbw %u %s %ux%u tfx %u tcc %u cbp 0x%X csa %u" and the source when one is given;
// returns the text's length.
size_t rvg_texture_text(char* out, size_t size, uint32_t tex0_low, uint32_t tex0_high,
                        const RvgTraceSource* source);

// A draw as its trace line shows it: the decoded registers and the pieces that are known.
struct RvgTraceDraw {
    bool part = false;  // a model part (vu1), else a GS draw
    uint32_t count = 0;
    int32_t program = -1;  // a part's lighting program, -1 none
    // A GS draw's pending vertices' bounds in GS pixels and of their texture coordinates.
    bool has_bounds = false;
    float gs[4] = {}, uv[4] = {};
    // A part's drawn rectangle in GS pixels.
    bool has_rect = false;
    float rect[4] = {};
    float scissor[4] = {};  // in GS pixels
    int32_t native_width = 0, native_height = 0;
    int32_t depth_mode = -1;  // a part's: 2 from w (a matrix), 0 from clip z, else nothing
    bool has_mean = false;    // a part's batch's mean vertex colour, R, G, B, A
    float mean[4] = {};
    bool fog = false;
    uint8_t fog_rgb[3] = {};
    uint32_t frame_block = 0, frame_psm = 0, gs_width = 0, gs_height = 0, fbmsk = 0;
    bool has_zbuf = false;
    uint32_t zbuf_block = 0;
    uint32_t prim = 0;
    uint8_t alpha = 0, fix = 0;
    bool blend_off = false;
    int32_t atst = 0, aref = 0, afail = 0, date = 0, datm = 0, ztst = 0, zfunc = 0, zwrite = 0, passes = 0;
    bool textured = false;
    const char* texture = nullptr;  // the texture text of a textured draw
};
// The draw's line, taking the next trace number.
std::string rvg_trace_draw_line(const RvgTraceDraw& draw);
// The line of a draw left out: FRAME and TEX0 as the registers hold them.
std::string rvg_trace_skipped_line(const char* reason, uint32_t frame_low, uint32_t frame_high, uint32_t fbmsk,
                                   uint32_t prim, bool textured, const char* texture);

// Probes: up to four GS points read back after each draw of a traced frame.
struct RvgProbePoints {
    int32_t count = 0;
    int32_t x[4] = {}, y[4] = {};
};
// The points a value of KZ8PC_RVG_PROBE names: " %d , %d" items separated by spaces, "/" or ";",
// up to the first item that is not two numbers.
RvgProbePoints rvg_probe_parse(const char* value);
// Reads KZ8PC_RVG_PROBE on the first call (logging the points); true while the probes are on.
bool rvg_probe_init();
const RvgProbePoints& rvg_probe_points();
// The probes turned off for the rest of the process.
void rvg_probe_off();
// A probe's value read from a target (its key, base block and GS size): the line to log when it
// differs from the value last read there (empty when it does not), the value then kept.
std::string rvg_probe_value(const void* target, uint32_t block, int32_t gs_width, int32_t gs_height, int point,
                            uint32_t rgba);

// The centres of the first traced frame's flare queries (`rvg_flare_probe_note`); at the second
// traced frame, when the environment named no probe points, they become the probe points (one
// line each); after it the points are dropped again.
RvgFlareProbeNotes& rvg_trace_flare_notes();
void rvg_probe_from_flare_notes();
void rvg_probe_flare_points_end();

// Stale-target log: KZ8PC_RVG_STALE_LOG read once (the line logged when on).
bool rvg_stale_log_on();
// A draw's state names texture target `target` and `alive` says whether it is still one of the
// live targets: a gone one is logged, the first 20 only.
void rvg_stale_note_checked(const void* target, bool alive, const char* label, uint64_t frame, int32_t program,
                            bool run_work);

// For tests: everything read again and forgotten.
void rvg_trace_reset();
