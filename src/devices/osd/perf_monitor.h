// The frame time monitor: each presented frame's time and its split into seven timed parts in a
// ring of the last 300 frames, fed by the game's frame loop, the renderer and the present step,
// and drawn as statistics, bar graphs and breakdowns of CPU work, GPU work and thread waits. The
// FrameMonitor hotkey cycles it through off and three levels of detail.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/osd/osd_panel.h"

// The timed parts: 0 UPDATE, 1 RECORD, 2 EXECUTE, 3 GPU WAIT, 4 OUTPUT, 5 PRESENT, 6 PACE.
enum : int { k_perf_parts = 7, k_perf_ring = 300, k_perf_gpu_sections = 14, k_perf_execute = 20, k_perf_counters = 80 };

void perf_add_time(int part, double milliseconds);
// At the start of each drawn frame: whether a game tick ran before it, and whether ticks and
// frames run apart.
void perf_note_tick(bool after_tick, bool decoupled);
void perf_present_begin();
void perf_present_end();
// Closes the open frame (once per present, after the present call's time went to part 5).
void perf_frame_end();
int32_t perf_frame_index();
void perf_set_gpu_time(int32_t frame, double milliseconds);
void perf_gpu_section_times(int32_t frame, const double* times, int count);
// The names are the caller's strings, kept by pointer.
void perf_gpu_section_names(const char* const* names, int count);
void perf_overlay_names(const char* const* names, int count, const char* const* counter_names, int counter_count);
void perf_overlay_stage_times(const double* times, int count, const double* counters, int counter_count);
// A negative busy time: not reported.
void perf_overlay_d3d_times(double busy_ms, double wait_ms);
void perf_overlay_submit_times(double busy_ms, double wait_ms);
void perf_add_exec_thread(double milliseconds);

// 0 off, 1 simple, 2 detailed, 3 verbose.
int perf_overlay_mode();
void perf_overlay_cycle();
void perf_overlay_set_mode(int mode);

// The same, at a time of the steady clock in nanoseconds (the calls above take now).
void perf_present_begin_at(int64_t now_ns);
void perf_present_end_at(int64_t now_ns);
void perf_frame_end_at(int64_t now_ns);
// Forgets every frame, name and note (the graph's top too).
void perf_monitor_reset();

// The frame times of a stretch of play (a race), for its log line: kept from perf_span_begin
// (which forgets an earlier stretch) to perf_span_end, which sums them up and stops keeping. The
// stretch's first frame counts from its begin, not from the frame before it: what came between
// (a race's loading, with no frame shown) is not a frame of the stretch. The median and the 99th
// percentile are nearest-rank figures: times the stretch held. Past k_perf_span_max frames (an
// hour at 60 a second) the later frames are not kept.
enum : int { k_perf_span_max = 216000 };
struct PerfSpan {
    int frames = 0;
    double median_ms = 0, percentile99_ms = 0, worst_ms = 0;
    int worst_frame = 0;  // the worst frame's place in the stretch, from 1 (the first of equals)
    float worst_parts[k_perf_parts] = {};  // its split into the timed parts, in milliseconds
};
void perf_span_begin();
void perf_span_begin_at(int64_t now_ns);
PerfSpan perf_span_end();

// What the third line of the detailed modes shows about the display.
struct PerfDisplayInfo {
    double refresh_hz = 0;
    int vsync = 0;  // the interval, 0 when vertical sync is off
    double frame_cap_ms = 0;
    bool tearing = false;
    bool fullscreen = false;
};

// The graph's top for a 99th percentile, from the top it had.
double perf_graph_top(double current_top, double percentile99);
// The monitor's panels in the mode given, in a frame of that size (the graph's top adapts).
std::vector<OsdPiece> perf_monitor_panel(int mode, int width, int height, const PerfDisplayInfo& info,
                                         OsdTextCells cells);
