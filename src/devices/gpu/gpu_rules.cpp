/*
 * Works out the graphics device's decisions from plain values, so that the callers only have to
 * carry them out. For several monitors the functions form a chain: the span text becomes a list of
 * monitor indices, the list decides which monitor the game window takes and which others need a
 * screen, and the layout then places window and screens side by side. Those indices are valid only
 * for the monitor vector they were made from. Apart from the failure log, which remembers what it
 * has seen, nothing here keeps state.
 */
#include "devices/gpu/gpu_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

GpuVsyncPlan gpu_vsync_plan(int vsync, bool flip_model) {
    GpuVsyncPlan plan;
    // Values 2 and 3 only deepen the queue: the interval stays one vertical blank.
    plan.sync_interval = vsync > 0 ? 1 : 0;
    plan.frame_latency = std::max(1, vsync);
    // Vsync off on the flip model still gives 1 + 1 = 2 buffers, the fewest that model accepts.
    plan.buffers = flip_model ? plan.frame_latency + 1 : 1;
    return plan;
}

int64_t gpu_frame_waited_for(uint64_t frame, int frame_latency) {
    // Latency 3 looks back 2, so frame 5 waits for frame 3. The upper clamp keeps the look-back
    // inside the ring of queries.
    const uint64_t back = uint64_t(std::clamp(frame_latency, 1, kGpuFrameQueries - 1) - 1);
    // Compared before subtracting, as the unsigned difference would wrap for the first frames.
    return frame >= back ? int64_t(frame - back) : -1;
}

bool gpu_present_allows_tearing(int sync_interval, bool tearing_supported, bool exclusive) {
    return sync_interval == 0 && tearing_supported && !exclusive;
}

double gpu_choose_refresh(int device_mode, double fullscreen_refresh, bool exclusive_now, int display_frequency) {
    if (device_mode == 2 && fullscreen_refresh > 1.0 && exclusive_now) return fullscreen_refresh;
    // Windows reports 0 or 1 for a display's default rate, which is no real frequency.
    if (display_frequency > 1) return double(display_frequency);
    return 60.0;
}

GpuModeRequest gpu_mode_request(int width, int height, int refresh, uint32_t desktop_width, uint32_t desktop_height) {
    GpuModeRequest request;
    // Width and height fall back separately: 0 by 720 on a 1920x1080 desktop asks for 1920x720.
    request.width = width < 1 ? desktop_width : uint32_t(width);
    request.height = height < 1 ? desktop_height : uint32_t(height);
    request.refresh_numerator = refresh < 1 ? 60u : uint32_t(refresh);
    request.refresh_denominator = 1;
    return request;
}

namespace {

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The squared distance is enough to compare by. Two 1920-wide monitors side by side are 1920 *
// 1920 = 3686400 apart; 64 bits keep such squares from overflowing.
int64_t centre_distance(const GpuMonitor& a, const GpuMonitor& b) {
    int64_t ax = (int64_t(a.left) + a.right) / 2, ay = (int64_t(a.top) + a.bottom) / 2;
    int64_t bx = (int64_t(b.left) + b.right) / 2, by = (int64_t(b.top) + b.bottom) / 2;
    return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

}  // namespace

// Names are separated by commas and compared without regard to case; unknown ones are skipped and
// null text gives an empty list. With A at left 0 and B at 1920, "B, A" yields A, then B.
std::vector<int> gpu_span_list(const char* text, const std::vector<GpuMonitor>& monitors) {
    std::vector<int> list;
    const char* p = text ? text : "";
    while (*p) {
        while (*p == ' ' || *p == ',') ++p;
        if (!*p) break;
        std::string name;
        while (*p && *p != ',' && name.size() < 63) name += *p++;
        // A name longer than 63 characters ends there; the rest up to the comma is dropped.
        while (*p && *p != ',') ++p;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        for (size_t i = 0; i < monitors.size(); ++i) {
            if (!same_name(monitors[i].name, name)) continue;
            // A monitor named twice is listed once.
            if (std::find(list.begin(), list.end(), int(i)) == list.end()) list.push_back(int(i));
            break;
        }
    }
    std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return monitors[a].left < monitors[b].left; });
    if (list.size() < 2) list.clear();
    return list;
}

int gpu_span_target(int mode, const std::vector<int>& span, int window_monitor) {
    if (mode == 0 || span.empty()) return -1;
    if (std::find(span.begin(), span.end(), window_monitor) != span.end()) return window_monitor;
    // The lower middle for an even count: entry 1 of four, entry 0 of two.
    return span[(span.size() - 1) / 2];
}

// Spanning wins over split screen. An empty span, or a window on a monitor outside it, goes on to
// the split-screen part.
GpuWanted gpu_wanted_screens(int mode, const std::vector<int>& span, int window_monitor, int64_t split_age_ms,
                             const std::vector<GpuMonitor>& monitors, const char* split_monitor) {
    GpuWanted wanted;
    if (mode != 0 && std::find(span.begin(), span.end(), window_monitor) != span.end()) {
        for (int m : span) {
            if (m != window_monitor) wanted.monitors.push_back(m);
        }
        wanted.span = true;
        return wanted;
    }
    // The mark expires after four seconds, so it has to be renewed for the screen to stay wanted.
    if (split_age_ms < 0 || split_age_ms >= 4000 || monitors.size() < 2) return wanted;
    int chosen = -1;
    if (split_monitor && *split_monitor) {
        for (size_t i = 0; i < monitors.size(); ++i) {
            // The window's own monitor cannot be picked; naming it leads to the nearest one below.
            if (same_name(monitors[i].name, split_monitor) && int(i) != window_monitor) chosen = int(i);
        }
    }
    if (chosen < 0 && window_monitor >= 0 && window_monitor < int(monitors.size())) {
        int64_t best = 0;
        for (size_t i = 0; i < monitors.size(); ++i) {
            if (int(i) == window_monitor) continue;
            int64_t d = centre_distance(monitors[i], monitors[window_monitor]);
            // Strictly less, so the lower index wins a tie.
            if (chosen < 0 || d < best) {
                chosen = int(i);
                best = d;
            }
        }
    }
    if (chosen >= 0) wanted.monitors.push_back(chosen);
    return wanted;
}

GpuSpanLayout gpu_span_layout(const std::vector<GpuSpanEntry>& entries, bool spanning, int32_t back_buffer_height) {
    GpuSpanLayout layout;
    size_t n = entries.size();
    for (size_t i = 0; i < n; ++i) layout.order.push_back(int(i));
    if (spanning) {
        std::stable_sort(layout.order.begin(), layout.order.end(),
                         [&](int a, int b) { return entries[a].monitor_left < entries[b].monitor_left; });
    }
    layout.offsets.assign(n, 0);
    layout.widths.assign(n, 0);
    for (int i : layout.order) {
        // Keeps a height of 0 from dividing by zero.
        double height = entries[i].height < 2 ? 1.0 : double(entries[i].height);
        // A 2560x1440 entry beside a back buffer 1080 high becomes 2560 * 1080 / 1440 = 1920 wide.
        int32_t width = int32_t(std::lround(double(entries[i].width) * back_buffer_height / height));
        layout.widths[i] = std::max(1, width);
        layout.offsets[i] = layout.total;
        layout.total += layout.widths[i];
    }
    return layout;
}

bool GpuFailureLog::shouldLog(const char* name, uint32_t error) {
    char text[48];
    std::snprintf(text, sizeof text, "%s %08lX", name, static_cast<unsigned long>(error));
    for (auto& slot : seen_) {
        // Slots fill from the front and are not cleared, so the first empty one proves that the
        // text is new.
        if (slot[0] == 0) {
            std::memcpy(slot, text, sizeof text);
            return true;
        }
        if (std::strcmp(slot, text) == 0) return false;
    }
    return true;
}
