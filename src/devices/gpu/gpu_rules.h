// The graphics device's decisions that need no Direct3D: vsync and the frames queued, tearing,
// the refresh rate reported, the fullscreen mode asked for, the monitors a picture spans and
// their layout, and which present failures are logged. gpu.cpp applies them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a VSync setting (0 off, 1..3 the most frames queued) asks of the swap chain.
struct GpuVsyncPlan {
    int sync_interval;  // 1 with vsync, else 0
    int frame_latency;  // the setting, at least 1
    int buffers;        // flip model: latency + 1; discard model: 1
};
GpuVsyncPlan gpu_vsync_plan(int vsync, bool flip_model);

// The frames whose end can be waited for before a present: more than the most frames queued.
constexpr int kGpuFrameQueries = 4;
// Where Present waits busily for the frames queued (Wine's), the present of frame `frame` (counted
// from 0) first waits, asleep, for the end of the frame that leaves the queue room for it: the one
// frame_latency - 1 back, this frame itself with a queue of one. -1: none (no such frame yet).
int64_t gpu_frame_waited_for(uint64_t frame, int frame_latency);

// Whether a present may tear: only without vsync, on a display path that allows it, and never
// in exclusive fullscreen (where the runtime refuses the flag).
bool gpu_present_allows_tearing(int sync_interval, bool tearing_supported, bool exclusive);

// The refresh rate reported to the game's pacing.
double gpu_choose_refresh(int device_mode, double fullscreen_refresh, bool exclusive_now, int display_frequency);

// The exclusive mode asked for: Width and Height, or the desktop's where one is below 1; the
// refresh as a fraction, 60/1 when the setting is below 1.
struct GpuModeRequest {
    uint32_t width, height, refresh_numerator, refresh_denominator;
};
GpuModeRequest gpu_mode_request(int width, int height, int refresh, uint32_t desktop_width, uint32_t desktop_height);

struct GpuMonitor {
    int32_t left, top, right, bottom;
    std::string name;  // the device name, e.g. \\.\DISPLAY2
};

// The SpanMonitors list as indices into the monitors, sorted by left edge; fewer than two
// monitors count as none.
std::vector<int> gpu_span_list(const char* text, const std::vector<GpuMonitor>& monitors);

// The monitor the game window covers when spanning: its own monitor when listed, else the
// middle entry. -1 in windowed mode or without a list.
int gpu_span_target(int mode, const std::vector<int>& span, int window_monitor);

// The monitors that want a screen window. split_age_ms < 0 means no split-screen mark.
struct GpuWanted {
    std::vector<int> monitors;
    bool span = false;
};
GpuWanted gpu_wanted_screens(int mode, const std::vector<int>& span, int window_monitor, int64_t split_age_ms,
                             const std::vector<GpuMonitor>& monitors, const char* split_monitor);

// Left-to-right layout of the game window (entry 0) and the screens: each entry's width scaled
// to the back buffer's height, offsets as running sums.
struct GpuSpanEntry {
    int32_t width, height, monitor_left;
};
struct GpuSpanLayout {
    std::vector<int> order;
    std::vector<int32_t> offsets;  // by entry index
    std::vector<int32_t> widths;   // by entry index
    int32_t total = 0;
};
GpuSpanLayout gpu_span_layout(const std::vector<GpuSpanEntry>& entries, bool spanning, int32_t back_buffer_height);

// Present failures: each distinct text logged once, in eight slots of 48 characters; once all
// are taken every new text is logged.
class GpuFailureLog {
public:
    // True when the failure (name and error) should be logged now.
    bool shouldLog(const char* name, uint32_t error);

private:
    char seen_[8][48] = {};
};
