// The flicker analysis: with KZ8PC_FLICKER on, the renderer keeps the last N presented pictures
// (at 640 x 448) and, for each frame, the description of every draw and a list of event lines;
// the FlickerCapture hotkey (F8) writes a report of the pictures that differ from both
// neighbours where those agree (a one-frame glitch): a table of all kept pictures, three
// bitmaps per flickering picture and, in the log, how the flickering frame's draws differ from
// its neighbours'. This is the portable half; rvg_flicker_win.cpp keeps the pictures on the GPU
// and reads them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kFlickerWidth = 640, kFlickerHeight = 448;

struct FlickerDraw {
    uint8_t kind = 0;  // 0 gs, 1 vu1, 2 skipped gs, 3 skipped vu1
    uint8_t skip = 0;  // 0 none, 1 nothing passes, 2 no target, 3 no texture, 4 scissor, 5 other
    uint16_t prim = 0;
    uint32_t vertices = 0;
    int32_t frame = -1;
    uint32_t texture = 0;  // block in bits 0-13, pixel storage mode in bits 16-21; 0 untextured
    uint32_t mean = 0;     // RGBA8, red in the low byte
    uint32_t state = 0, data = 0;
    int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t texture_view = 0, ps = 0;
    uint32_t v0_colour = 0;
    float v0_u = 0, v0_v = 0;
    uint32_t bound_wrong = 0;
    uint32_t frame_view = 0;
    int32_t gpu_verts = -1;
    uint32_t gpu_prims = 0, gpu_pixels = 0;
    int32_t passed = -1;
    uint32_t held_other = 0;
};
bool operator==(const FlickerDraw& a, const FlickerDraw& b);

struct FlickerPictureInfo {
    uint64_t frame = 0;
    uint32_t buffer = 0xFFFFFFFFu;
    float rect[4] = {0, 0, 1, 1};
    int32_t width = 1, height = 1;
};

struct FlickerEvent {
    int32_t picture, pixels, x0, y0, x1, y1;
};

bool rvg_flicker_enabled();
void rvg_flicker_note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void rvg_flicker_add_draw(const FlickerDraw& draw);
void rvg_flicker_frame_end(uint64_t frame);

// The GPU's checks of each draw (the Direct3D side installs them when the device is made): told
// of each frame's end, and asked to collect every outstanding check before a report.
struct FlickerChecks {
    void (*frame_end)(uint64_t frame);
    void (*collect_all)();
};
void rvg_flicker_checks_install(const FlickerChecks& checks);
// The draws in the current frame's list so far: the position the next draw's record takes.
uint32_t rvg_flicker_draw_count();
// Draw `index` of kept frame `frame`, or null when the frame has left the ring or has no such draw.
FlickerDraw* rvg_flicker_kept_draw(uint64_t frame, uint32_t index);

// The pictures: N slots filled in turn. `rvg_flicker_next_slot` names the slot the next picture
// goes to; `rvg_flicker_picture_kept` records what it shows and moves on.
int rvg_flicker_pictures();  // N (0 off)
int rvg_flicker_next_slot();
void rvg_flicker_picture_kept(const FlickerPictureInfo& info);

// The report: `read` copies slot `slot`'s picture (640 x 448 RGBA8, rows top first) into
// `pixels`; false when it cannot. Runs on the presenting thread.
using FlickerRead = bool (*)(int slot, uint32_t* pixels, void* context);
void rvg_flicker_report(FlickerRead read, void* context);

// The draw line of the report.
std::string rvg_flicker_draw_line(const FlickerDraw& draw);

// For tests: everything forgotten, the settings read again.
void rvg_flicker_reset();
