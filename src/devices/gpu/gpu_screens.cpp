// Screens: borderless windows with swap chains of their own on further monitors, for a picture
// spread over several monitors or the second half of a side-by-side split-screen race.
#include <windows.h>

#include <algorithm>

#include "base/log/log.h"
#include "base/text/util.h"
#include "devices/gpu/gpu.h"
#include "devices/gpu/gpu_state.h"
#include "devices/window/window.h"
#include "files/settings/settings.h"

namespace {

// The two vectors run in parallel: one index names the same monitor in both, and GpuWanted carries
// such indices. They go stale when refresh_monitors lists the monitors again.
struct Monitors {
    std::vector<HMONITOR> handles;
    std::vector<GpuMonitor> records;
    DWORD taken = 0;
    bool known = false;
    DWORD last_open_failure = 0;
    bool open_failed = false;
} g_monitors;

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    // A monitor that cannot be queried is left out of both vectors, which keeps their indices
    // matched. Returning TRUE continues the enumeration.
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    std::wstring name(info.szDevice);
    if (name.size() > 31) name.resize(31);
    g_monitors.handles.push_back(monitor);
    g_monitors.records.push_back(
        {int32_t(info.rcMonitor.left), int32_t(info.rcMonitor.top), int32_t(info.rcMonitor.right),
         int32_t(info.rcMonitor.bottom), wide_to_utf8(name)});
    return TRUE;
}

// Enumerated at most once a second, so that a steady frame costs no system query.
void refresh_monitors() {
    DWORD now = GetTickCount();
    // The known flag makes the first call enumerate whatever the tick count is; the unsigned
    // difference also survives its wrap.
    if (g_monitors.known && now - g_monitors.taken < 1000) return;
    g_monitors.handles.clear();
    g_monitors.records.clear();
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, 0);
    g_monitors.taken = now;
    g_monitors.known = true;
}

// -1 for a monitor that is gone. No wanted list contains it, so gpu_screens_align closes that
// screen.
int monitor_index(HMONITOR monitor) {
    auto it = std::find(g_monitors.handles.begin(), g_monitors.handles.end(), monitor);
    return it == g_monitors.handles.end() ? -1 : int(it - g_monitors.handles.begin());
}

// The view is unbound before its release, and the swap chain goes before the window it presents
// to. The erase shifts later screens down by one, which callers looping over them must allow for.
void close_screen(size_t i) {
    GpuScreen& screen = g_gpu.screens[i];
    g_gpu.context->OMSetRenderTargets(0, nullptr, nullptr);
    gpu_release(screen.view);
    gpu_release(screen.swap_chain);
    window_destroy_screen(screen.window);
    log_printf("gpu: screen at %ld,%ld closed", static_cast<long>(screen.rect.left),
               static_cast<long>(screen.rect.top));
    g_gpu.screens.erase(g_gpu.screens.begin() + std::ptrdiff_t(i));
}

// Builds the screen in a local record that joins g_gpu.screens only when complete. On a failure,
// whatever was made so far is given back and false is returned. The index must come from the
// current monitor list.
bool open_screen(int index) {
    GpuScreen screen;
    screen.monitor = g_monitors.handles[size_t(index)];
    const GpuMonitor& m = g_monitors.records[size_t(index)];
    screen.rect = RECT{m.left, m.top, m.right, m.bottom};
    int width = m.right - m.left, height = m.bottom - m.top;
    screen.window = window_create_screen(m.left, m.top, width, height);
    if (!screen.window) {
        log_printf("gpu: no window for the screen at %ld,%ld", static_cast<long>(m.left), static_cast<long>(m.top));
        return false;
    }
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = UINT(std::max(1, width));
    desc.Height = UINT(std::max(1, height));
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // The same count that gpu_vsync_plan gives the game window: a latency of 2 on the flip model
    // means three buffers.
    desc.BufferCount = g_gpu.flip_model ? UINT(g_gpu.applied_latency + 1) : 1;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = g_gpu.flip_model ? DXGI_SWAP_EFFECT_FLIP_DISCARD : DXGI_SWAP_EFFECT_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    // Shares the game window's flags, since present_all applies the same tearing rule to both and
    // DXGI ties the present flag to the chain's own.
    desc.Flags = g_gpu.swap_chain_flags;
    HRESULT hr = g_gpu.factory->CreateSwapChainForHwnd(g_gpu.device, screen.window, &desc, nullptr, nullptr,
                                                       &screen.swap_chain);
    ID3D11Texture2D* buffer = nullptr;
    // hr carries the first failure along: the steps after it are skipped and the one clean-up
    // below handles them all.
    if (SUCCEEDED(hr)) {
        hr = screen.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer));
    }
    if (SUCCEEDED(hr)) {
        D3D11_TEXTURE2D_DESC texture{};
        buffer->GetDesc(&texture);
        // Taken from the buffer actually made, not from the size requested.
        screen.width = int(texture.Width);
        screen.height = int(texture.Height);
        hr = g_gpu.device->CreateRenderTargetView(buffer, nullptr, &screen.view);
        // The view holds its own reference to the texture, so this one can go.
        buffer->Release();
    }
    if (FAILED(hr)) {
        log_printf("gpu: no swap chain for the screen at %ld,%ld (0x%08lX)", static_cast<long>(m.left),
                   static_cast<long>(m.top), static_cast<unsigned long>(hr));
        gpu_release(screen.view);
        gpu_release(screen.swap_chain);
        window_destroy_screen(screen.window);
        return false;
    }
    // Keeps DXGI from acting on Alt+Enter and window changes, which could turn the screen's window
    // fullscreen.
    g_gpu.factory->MakeWindowAssociation(screen.window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
    log_printf("gpu: screen on %s (%dx%d at %ld,%ld), borderless", m.name.c_str(), screen.width, screen.height,
               static_cast<long>(m.left), static_cast<long>(m.top));
    // The copy in the list now owns the window, swap chain and view; close_screen gives them back.
    g_gpu.screens.push_back(screen);
    return true;
}

}  // namespace

// Besides answering which monitors need a screen, this sets the window's target monitor, or clears
// it when there is none. Call it before window_apply_mode when the mode changes.
GpuWanted gpu_screens_wanted(int mode, bool* target_chosen) {
    refresh_monitors();
    HWND window = window_hwnd();
    int window_monitor = window ? monitor_index(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)) : -1;
    const display_settings* display = settings_display();
    std::vector<int> span = gpu_span_list(display->span_monitors, g_monitors.records);
    int target = gpu_span_target(mode, span, window_monitor);
    window_set_target_monitor(target >= 0 ? g_monitors.handles[size_t(target)] : nullptr);
    if (target_chosen) *target_chosen = target >= 0;
    // A mark at tick 1000 read at 4500 is 3500 ms old and still counts; -1 stands for no mark.
    int64_t split_age = g_gpu.split_mark ? int64_t(GetTickCount() - g_gpu.split_mark) : -1;
    return gpu_wanted_screens(mode, span, window_monitor, split_age, g_monitors.records, display->split_monitor);
}

// Closes the screens no longer wanted, opens the missing ones, then recomputes the layout. Pass a
// list made from the present monitor enumeration, as its indices are used directly.
void gpu_screens_align(const GpuWanted& wanted) {
    // Runs backwards because close_screen erases the entry and moves the later ones.
    for (size_t i = g_gpu.screens.size(); i-- > 0;) {
        // Screens are matched by monitor handle, since a new enumeration can give the same monitor
        // another index.
        int index = monitor_index(g_gpu.screens[i].monitor);
        if (std::find(wanted.monitors.begin(), wanted.monitors.end(), index) == wanted.monitors.end()) close_screen(i);
    }
    DWORD now = GetTickCount();
    // After a failed opening no screen is tried for three seconds, which spares a window creation
    // and a log line on every frame.
    if (!g_monitors.open_failed || now - g_monitors.last_open_failure >= 3000) {
        for (int index : wanted.monitors) {
            HMONITOR monitor = g_monitors.handles[size_t(index)];
            bool open = std::any_of(g_gpu.screens.begin(), g_gpu.screens.end(),
                                    [&](const GpuScreen& s) { return s.monitor == monitor; });
            if (open || open_screen(index)) continue;
            g_monitors.open_failed = true;
            g_monitors.last_open_failure = now;
        }
    }
    // A span with no screen open is shown as an ordinary single window.
    g_gpu.spanning = wanted.span && !g_gpu.screens.empty();
    std::vector<GpuSpanEntry> entries;
    HWND window = window_hwnd();
    RECT window_monitor = {0, 0, 0, 0};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (window && GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
        window_monitor = info.rcMonitor;
    }
    // The game window must go in first: index 0 means the window and index i means screens[i - 1]
    // throughout the functions below.
    entries.push_back({g_gpu.back_buffer_width, g_gpu.back_buffer_height, int32_t(window_monitor.left)});
    for (const GpuScreen& s : g_gpu.screens) entries.push_back({s.width, s.height, int32_t(s.rect.left)});
    g_gpu.span = gpu_span_layout(entries, g_gpu.spanning, g_gpu.back_buffer_height);
}

// The game window counts as one, so this is at least 1.
int gpu_screen_count() { return int(g_gpu.screens.size()) + 1; }

// With two screens, index 2 is the second screen and 3 gives null; 0 and below mean the game
// window.
ID3D11RenderTargetView* gpu_screen_view(int index) {
    if (g_gpu.access_hook) g_gpu.access_hook();
    if (index < 1) return g_gpu.back_buffer_view;
    if (index > int(g_gpu.screens.size())) return nullptr;
    return g_gpu.screens[size_t(index - 1)].view;
}

void gpu_screen_size(int index, int* width, int* height) {
    // Unlike gpu_screen_view, an index past the end gets the game window's size.
    if (index < 1 || index > int(g_gpu.screens.size())) {
        *width = g_gpu.back_buffer_width;
        *height = g_gpu.back_buffer_height;
        return;
    }
    *width = g_gpu.screens[size_t(index - 1)].width;
    *height = g_gpu.screens[size_t(index - 1)].height;
}

// The total sums window and screens: two entries of 1920 give 3840. It is 0 until the first
// layout, when the back buffer's width stands in.
void gpu_span_size(int* width, int* height) {
    *width = g_gpu.span.total > 0 ? g_gpu.span.total : g_gpu.back_buffer_width;
    *height = g_gpu.back_buffer_height;
}

// Offset and width are in back-buffer scale, not the screen's own pixels. An index without a
// layout entry gets the whole back buffer.
void gpu_screen_span(int index, int* offset, int* width) {
    if (index < 0 || index >= int(g_gpu.span.widths.size())) {
        *offset = 0;
        *width = g_gpu.back_buffer_width;
        return;
    }
    *offset = g_gpu.span.offsets[size_t(index)];
    *width = g_gpu.span.widths[size_t(index)];
}

bool gpu_spanning() { return g_gpu.spanning; }

// Call it again at least every four seconds while the split lasts; gpu_wanted_screens lets an
// older mark lapse.
void gpu_mark_split_screen() {
    // 0 means no mark: a tick count that happens to be 0 counts as 1.
    DWORD now = GetTickCount();
    g_gpu.split_mark = now ? now : 1;
}
