// The game window's presentation: vsync and the frames queued, the display modes with exclusive
// fullscreen and its fall-backs, the per-frame preparation and the presents.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "base/log/log.h"
#include "base/text/util.h"
#include "devices/gpu/gpu.h"
#include "devices/gpu/gpu_state.h"
#include "devices/window/window.h"
#include "devices/window/window_services.h"
#include "files/settings/settings.h"
#include "kernel/sched.h"
#include "kernel/vblank.h"

namespace {

// The hook is optional. It comes before any call on the device or the swap chain in
// gpu_begin_present, gpu_present_frame and gpu_suspend_for_box.
void run_access_hook() {
    if (g_gpu.access_hook) g_gpu.access_hook();
}

// QueryInterface adds a reference, so the caller must Release the result. Null when the interface
// is not there.
IDXGIDevice1* dxgi_device() {
    IDXGIDevice1* device = nullptr;
    g_gpu.device->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void**>(&device));
    return device;
}

bool resize_buffers(UINT width, UINT height, UINT buffers) {
    // ResizeBuffers fails while anything still refers to the old back buffer, so the view is
    // unbound from the context and released first.
    g_gpu.context->OMSetRenderTargets(0, nullptr, nullptr);
    gpu_release(g_gpu.back_buffer_view);
    // ResizeBuffers replaces the chain's flags with those passed, so the current ones are handed
    // over again; DXGI_FORMAT_UNKNOWN keeps the format.
    HRESULT hr = g_gpu.swap_chain->ResizeBuffers(buffers, width, height, DXGI_FORMAT_UNKNOWN, g_gpu.swap_chain_flags);
    if (FAILED(hr)) {
        char text[80];
        std::snprintf(text, sizeof text, "gpu: the buffers could not be resized (0x%08lX)",
                      static_cast<unsigned long>(hr));
        if (log_once("gpu", text)) log_printf("%s", text);
    }
    // The view is made first, even after a failed resize: the old one is gone and the next frame
    // still needs something to draw to. Swapping the two operands would skip it on failure.
    return gpu_make_back_buffer_view() && SUCCEEDED(hr);
}

// Buffer count 0 keeps the count; the flags are the current ones.
void resize_to(UINT width, UINT height) { resize_buffers(width, height, 0); }

// Runs at every gpu_begin_present, so an unchanged setting returns at once. Setting 3 on the flip
// model gives interval 1, latency 3 and four buffers.
void apply_vsync() {
    int vsync = settings_vsync();
    if (vsync == g_gpu.applied_vsync && g_gpu.swap_chain) return;
    g_gpu.applied_vsync = vsync;
    GpuVsyncPlan plan = gpu_vsync_plan(vsync, g_gpu.flip_model);
    g_gpu.sync_interval = plan.sync_interval;
    // Going from off to 1 changes the interval alone: both ask for a latency of 1, so the buffers
    // are left as they are.
    if (plan.frame_latency != g_gpu.applied_latency) {
        if (IDXGIDevice1* device = dxgi_device()) {
            device->SetMaximumFrameLatency(UINT(plan.frame_latency));
            device->Release();
        }
        // The size stays; only the number of buffers follows the queue.
        if (g_gpu.flip_model) {
            resize_buffers(UINT(g_gpu.back_buffer_width), UINT(g_gpu.back_buffer_height), UINT(plan.buffers));
        }
        // wait_for_queue_room and open_screen work from this value, so it is updated together with
        // the queue.
        g_gpu.applied_latency = plan.frame_latency;
    }
    if (vsync > 0) log_printf("gpu: vsync, %d frame(s) queued at most", vsync);
    else log_printf("gpu: no vsync%s", g_gpu.tearing_supported ? ", tearing allowed" : "");
}

// Asks the swap chain instead of trusting device_mode, because Windows can end fullscreen by
// itself. A failed query counts as windowed.
bool swap_chain_fullscreen() {
    BOOL fullscreen = FALSE;
    if (FAILED(g_gpu.swap_chain->GetFullscreenState(&fullscreen, nullptr))) return false;
    return fullscreen != FALSE;
}

// Takes the monitor the window is on, finds the nearest mode it supports, sizes window and buffers
// to it, switches, and sizes them again. On false the caller decides what follows:
// enter_or_fall_back settles for borderless, while gpu_begin_present tries again later.
bool enter_exclusive() {
    IDXGIOutput* output = nullptr;
    // The output comes with a reference of its own, which every path below has to release.
    if (FAILED(g_gpu.swap_chain->GetContainingOutput(&output)) || !output) {
        log_printf("gpu: no monitor for fullscreen");
        return false;
    }
    DXGI_OUTPUT_DESC output_desc{};
    output->GetDesc(&output_desc);
    const display_settings* display = settings_display();
    // The desktop's size is the difference of its edges: a monitor from 1920 to 4480 with a width
    // setting of 0 asks for 2560.
    GpuModeRequest request = gpu_mode_request(
        display->width, display->height, display->refresh,
        UINT(output_desc.DesktopCoordinates.right - output_desc.DesktopCoordinates.left),
        UINT(output_desc.DesktopCoordinates.bottom - output_desc.DesktopCoordinates.top));
    DXGI_MODE_DESC desired{};
    desired.Width = request.width;
    desired.Height = request.height;
    desired.RefreshRate.Numerator = request.refresh_numerator;
    desired.RefreshRate.Denominator = request.refresh_denominator;
    desired.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    DXGI_MODE_DESC mode{};
    // When no match can be found, the wish itself is tried and SetFullscreenState has the last
    // word.
    if (FAILED(output->FindClosestMatchingMode(&desired, &mode, g_gpu.device))) mode = desired;
    // The switch takes its display mode from the swap chain's size, so window and buffers get the
    // wanted size beforehand.
    g_gpu.swap_chain->ResizeTarget(&mode);
    resize_to(mode.Width, mode.Height);
    HRESULT hr = g_gpu.swap_chain->SetFullscreenState(TRUE, output);
    if (FAILED(hr)) {
        output->Release();
        log_printf("gpu: fullscreen %ux%u refused (0x%08lX)", request.width, request.height,
                   static_cast<unsigned long>(hr));
        return false;
    }
    // Once fullscreen, ResizeTarget changes the display mode itself, and a flip-model chain needs
    // its buffers resized after the transition before it can present again.
    g_gpu.swap_chain->ResizeTarget(&mode);
    resize_to(mode.Width, mode.Height);
    // gpu_begin_present keeps the buffers at this size while fullscreen lasts, and
    // gpu_refresh_rate reports the refresh below.
    g_gpu.fullscreen_width = mode.Width;
    g_gpu.fullscreen_height = mode.Height;
    // 60000/1001 becomes 59.94. A zero denominator gives 0.0, which gpu_choose_refresh passes
    // over.
    g_gpu.fullscreen_refresh =
        mode.RefreshRate.Denominator ? double(mode.RefreshRate.Numerator) / mode.RefreshRate.Denominator : 0.0;
    std::string name = wide_to_utf8(output_desc.DeviceName);
    DEVMODEW current{};
    current.dmSize = sizeof current;
    // Reads back what the display really runs. The comparison serves the log line alone; a
    // different mode is kept.
    if (EnumDisplaySettingsW(output_desc.DeviceName, ENUM_CURRENT_SETTINGS, &current)) {
        bool other = current.dmPelsWidth != mode.Width || current.dmPelsHeight != mode.Height;
        log_printf("gpu: fullscreen on %s: %ux%u, %.2f Hz (the display runs %lux%lu, %lu Hz)%s", name.c_str(),
                   mode.Width, mode.Height, g_gpu.fullscreen_refresh,
                   static_cast<unsigned long>(current.dmPelsWidth), static_cast<unsigned long>(current.dmPelsHeight),
                   static_cast<unsigned long>(current.dmDisplayFrequency), other ? ": NOT THE MODE ASKED" : "");
    } else {
        log_printf("gpu: fullscreen on %s: %ux%u, %.2f Hz", name.c_str(), mode.Width, mode.Height,
                   g_gpu.fullscreen_refresh);
    }
    output->Release();
    return true;
}

// exclusive_now is cleared here and not at the next present, so that gpu_present_state is right in
// between.
void leave_exclusive() {
    g_gpu.swap_chain->SetFullscreenState(FALSE, nullptr);
    g_gpu.exclusive_now = false;
}

// device_mode drops to 1 as well, which ends the retries in gpu_begin_present: they need mode 2. A
// later request for mode 2 then counts as a change and tries again.
void enter_or_fall_back() {
    if (enter_exclusive()) return;
    window_apply_mode(1);
    g_gpu.device_mode = 1;
}

// The order matters: exclusive fullscreen is left before the window is restyled, and device_mode
// is set before enter_or_fall_back, which may put it back to 1.
void switch_mode(int mode) {
    if (mode == g_gpu.device_mode) return;
    g_gpu.exclusive_suspended = false;
    if (g_gpu.device_mode == 2) {
        leave_exclusive();
        // The buffers have to follow the transition even if the new client size happens to equal
        // the old one.
        g_gpu.resize_needed = true;
    }
    // Called for its side effect: it sets the window's target monitor, which has to be known
    // before the mode is applied.
    gpu_screens_wanted(mode);
    window_apply_mode(mode);
    g_gpu.device_mode = mode;
    if (mode == 2) enter_or_fall_back();
}

// Steps out of exclusive fullscreen for a while without giving up the mode: device_mode stays 2,
// so the next call with false can return to it. gpu_begin_present calls this on each frame in mode
// 2, hence the early return when nothing changes.
void suspend_exclusive(bool suspend) {
    if (suspend == g_gpu.exclusive_suspended) return;
    g_gpu.exclusive_suspended = suspend;
    if (suspend) {
        leave_exclusive();
        window_apply_mode(1);
        g_gpu.resize_needed = true;
        log_printf("gpu: exclusive fullscreen suspended: borderless for now");
    } else {
        window_apply_mode(2);
        // A failure here is no fall-back to mode 1; the timed retry in gpu_begin_present takes
        // over.
        if (enter_exclusive()) log_printf("gpu: exclusive fullscreen again");
    }
}

// Wine's Present waits for its Direct3D thread to catch up with the frames queued in a busy loop,
// taking a core from the threads it waits for (the software rasteriser's on a machine without a
// graphics card, all the more on a busy one). There the frame first waits asleep for the frame that
// leaves the queue room; whatever remains is Present's own wait, as is anything past two seconds.
bool present_waits_busily() {
    // Wine's ntdll exports this function and Windows' does not. The static makes the lookup happen
    // once.
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// Marks the end of this frame's commands with an event query, then sleeps until an earlier frame's
// event has passed. With a latency of 2, frame 5 ends the query in slot 1 and waits for frame 4 in
// slot 0.
void wait_for_queue_room() {
    if (!present_waits_busily()) return;
    const uint64_t frame = g_gpu.frames_ended;
    // A reference to the slot, so that a query made on first use stays in the ring. If creation
    // fails the frame is not counted and the same slot is tried next time.
    ID3D11Query*& ended = g_gpu.frame_end[frame % kGpuFrameQueries];
    if (!ended) {
        const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
        if (FAILED(g_gpu.device->CreateQuery(&desc, &ended))) ended = nullptr;
    }
    if (!ended) return;
    g_gpu.context->End(ended);
    ++g_gpu.frames_ended;
    const int64_t waited = gpu_frame_waited_for(frame, g_gpu.applied_latency);
    if (waited < 0) return;
    // The frame waited for is at most two back, so with four slots its query has not been reused
    // yet.
    ID3D11Query* query = g_gpu.frame_end[uint64_t(waited) % kGpuFrameQueries];
    // The unsigned difference stays right when the tick count wraps. GetData without flags also
    // flushes the commands, so the event does reach the graphics card while this sleeps.
    const DWORD start = GetTickCount();
    while (g_gpu.context->GetData(query, nullptr, 0, 0) == S_FALSE && GetTickCount() - start < 2000) Sleep(1);
}

// Carries the answer back through the untyped argument of sched_run_native_call.
struct PresentWork {
    bool exclusive;
};

// Waits for room in the queue, then presents the screens and the game window last. The presents
// can block, so gpu_present_frame runs this through sched_run_native_call.
void present_all(void* argument) {
    auto* work = static_cast<PresentWork*>(argument);
    wait_for_queue_room();
    // Determined before the presents, because the game window's tearing flag depends on it.
    work->exclusive = g_gpu.device_mode == 2 && swap_chain_fullscreen();
    for (GpuScreen& screen : g_gpu.screens) {
        // The screens are plain borderless windows, so exclusive is false for them whatever the
        // game window does.
        UINT flags = gpu_present_allows_tearing(g_gpu.sync_interval, g_gpu.tearing_supported, false)
                         ? DXGI_PRESENT_ALLOW_TEARING
                         : 0;
        HRESULT hr = screen.swap_chain->Present(UINT(g_gpu.sync_interval), flags);
        if (FAILED(hr)) {
            // Makes the next gpu_begin_present resize the game window's buffers even though its
            // size is unchanged.
            g_gpu.resize_needed = true;
            // The screens share one name, so the same error on two of them is logged once.
            if (g_gpu.failures.shouldLog("a screen", uint32_t(hr))) {
                log_printf("gpu: present to %s failed (0x%08lX)", "a screen", static_cast<unsigned long>(hr));
            }
        }
    }
    UINT flags = gpu_present_allows_tearing(g_gpu.sync_interval, g_gpu.tearing_supported, work->exclusive)
                     ? DXGI_PRESENT_ALLOW_TEARING
                     : 0;
    HRESULT hr = g_gpu.swap_chain->Present(UINT(g_gpu.sync_interval), flags);
    if (FAILED(hr)) {
        g_gpu.resize_needed = true;
        if (g_gpu.failures.shouldLog("the game window", uint32_t(hr))) {
            log_printf("gpu: present to %s failed (0x%08lX)", "the game window", static_cast<unsigned long>(hr));
        }
    }
}

}  // namespace

// Applies vsync and the window mode from scratch. The vsync value of -1 differs from the settings'
// 0 to 3 and so forces apply_vsync through its early return.
void gpu_apply_display_settings() {
    g_gpu.applied_vsync = -1;
    apply_vsync();
    g_gpu.device_mode = window_mode();
    bool target_chosen = false;
    gpu_screens_wanted(g_gpu.device_mode, &target_chosen);
    if (target_chosen) {
        // Spanning starts borderless; the first frame's preparation opens the screens.
        if (g_gpu.device_mode == 2) g_gpu.exclusive_suspended = true;
        // Moves the window to the target monitor just chosen; mode 2 is shown as borderless until
        // spanning ends.
        window_apply_mode(g_gpu.device_mode == 2 ? 1 : g_gpu.device_mode);
    }
    if (g_gpu.device_mode == 2 && !g_gpu.exclusive_suspended) enter_or_fall_back();
}

// Prepares a frame and returns the view to draw to, null without a swap chain. Fetch it anew for
// each frame, since a resize replaces it. Settings and mode changes come first, then the buffers'
// size, then the screens, as each step uses the result of the one before.
ID3D11RenderTargetView* gpu_begin_present() {
    if (!g_gpu.swap_chain) return nullptr;
    run_access_hook();
    apply_vsync();
    int pending;
    if (window_take_pending(&pending)) switch_mode(pending);
    GpuWanted wanted = gpu_screens_wanted(g_gpu.device_mode);
    // Exclusive fullscreen gives way as soon as one further monitor is wanted, and returns when
    // the list is empty again.
    if (g_gpu.device_mode == 2) suspend_exclusive(!wanted.monitors.empty());
    int32_t width = 0, height = 0;
    bool fullscreen_size = false;
    if (g_gpu.device_mode == 2 && !g_gpu.exclusive_suspended) {
        bool fullscreen = swap_chain_fullscreen();
        DWORD now = GetTickCount();
        // Alt+Tab leaves the swap chain windowed; it comes back once the window is active again.
        if (!fullscreen && window_is_active() && now - g_gpu.last_fullscreen_retry >= 1000) {
            // Noted before the attempt, so that failed attempts are a second apart too.
            g_gpu.last_fullscreen_retry = now;
            fullscreen = enter_exclusive();
        }
        // The buffers follow the mode that was entered, not the client area.
        if (fullscreen && g_gpu.fullscreen_width > 0 && g_gpu.fullscreen_height > 0) {
            width = int32_t(g_gpu.fullscreen_width);
            height = int32_t(g_gpu.fullscreen_height);
            fullscreen_size = true;
        }
    }
    if (!fullscreen_size) window_client_size(&width, &height);
    // A minimised window has no size: the buffers keep theirs.
    if (width > 0 && height > 0 &&
        (g_gpu.resize_needed || width != g_gpu.back_buffer_width || height != g_gpu.back_buffer_height)) {
        resize_to(UINT(width), UINT(height));
        // Still set while the window is minimised, so the resize happens once it has a size again.
        g_gpu.resize_needed = false;
    }
    // Comes last because the layout scales to the back buffer's height, which may just have
    // changed.
    gpu_screens_align(wanted);
    return g_gpu.back_buffer_view;
}

// The time taken covers the wait for the queue and the presents of all windows. The work record
// lives on this stack and is read straight after the call, so the call must not return before
// present_all is done.
void gpu_present_frame() {
    run_access_hook();
    perf_present_end();
    double start = clock_seconds();
    PresentWork work{false};
    sched_run_native_call(present_all, &work);
    double end = clock_seconds();
    g_gpu.exclusive_now = work.exclusive;
    g_gpu.last_present_time = end;
    g_gpu.present_time_total += end - start;
    // Seconds become milliseconds: 0.004 is added as 4.0.
    perf_add_time(5, (end - start) * 1000.0);
    perf_frame_end();
}

// Lasts until the next gpu_begin_present, which goes back to exclusive unless further screens are
// wanted.
void gpu_suspend_for_box() {
    run_access_hook();
    if (g_gpu.device_mode == 2 && g_gpu.swap_chain) suspend_exclusive(true);
}

// The answer is kept for two seconds, or until device_mode changes, so asking often costs no
// system query.
double gpu_refresh_rate() {
    DWORD now = GetTickCount();
    if (g_gpu.refresh_mode == g_gpu.device_mode && now - g_gpu.refresh_checked < 2000) return g_gpu.refresh;
    g_gpu.refresh_checked = now;
    g_gpu.refresh_mode = g_gpu.device_mode;
    // Stays 0 without a window or when a query fails; gpu_choose_refresh then falls back to 60.
    int frequency = 0;
    HWND window = window_hwnd();
    MONITORINFOEXW info{};
    // The size of the extended structure is what makes GetMonitorInfoW fill in the device name
    // used below.
    info.cbSize = sizeof info;
    if (window && GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
        DEVMODEW current{};
        current.dmSize = sizeof current;
        if (EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &current)) {
            frequency = int(current.dmDisplayFrequency);
        }
    }
    bool exclusive = g_gpu.swap_chain && g_gpu.device_mode == 2 && swap_chain_fullscreen();
    g_gpu.refresh = gpu_choose_refresh(g_gpu.device_mode, g_gpu.fullscreen_refresh, exclusive, frequency);
    return g_gpu.refresh;
}

// The margin over 60 keeps rates such as 59.94 and 60 out; 75 counts as high.
bool gpu_high_refresh() { return gpu_refresh_rate() > 61.0; }

// In exclusive fullscreen an interval of 0 counts as tearing although present_all passes no
// tearing flag there.
void gpu_present_state(bool* vsync, bool* tearing, bool* exclusive) {
    *vsync = g_gpu.sync_interval > 0;
    *tearing = g_gpu.sync_interval == 0 && (g_gpu.tearing_supported || g_gpu.exclusive_now);
    *exclusive = g_gpu.exclusive_now;
}

double present_end_time() { return g_gpu.last_present_time; }
double present_wait_total() { return g_gpu.present_time_total; }
