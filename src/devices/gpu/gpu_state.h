// The graphics device's process-wide state, shared by its units (device creation, presenting
// and modes, screens). Written by the start-up thread and later only by the presenting thread.
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <dxgi1_5.h>

#include <vector>

#include "devices/gpu/gpu_rules.h"

struct GpuScreen {
    HMONITOR monitor = nullptr;
    RECT rect{};
    HWND window = nullptr;
    IDXGISwapChain1* swap_chain = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    int width = 0, height = 0;
};

struct GpuState {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGIFactory2* factory = nullptr;
    IDXGIAdapter1* adapter = nullptr;
    IDXGISwapChain1* swap_chain = nullptr;
    ID3D11RenderTargetView* back_buffer_view = nullptr;
    int back_buffer_width = 0, back_buffer_height = 0;
    UINT swap_chain_flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    bool flip_model = false;
    bool tearing_supported = false;
    void (*access_hook)() = nullptr;

    int applied_latency = 1;
    int applied_vsync = -1;
    int sync_interval = 1;
    int device_mode = 0;
    bool exclusive_suspended = false;
    bool exclusive_now = false;
    bool resize_needed = false;
    UINT fullscreen_width = 0, fullscreen_height = 0;
    double fullscreen_refresh = 0.0;
    DWORD last_fullscreen_retry = 0;

    std::vector<GpuScreen> screens;
    GpuSpanLayout span;
    DWORD split_mark = 0;
    bool spanning = false;
    GpuFailureLog failures;
    double last_present_time = 0.0, present_time_total = 0.0;
    // An event query ended at each frame's end, before its present (a ring by frame count).
    ID3D11Query* frame_end[kGpuFrameQueries] = {};
    uint64_t frames_ended = 0;
    double refresh = 60.0;
    DWORD refresh_checked = 0;
    int refresh_mode = -1;  // the device mode the cached refresh was computed for
};

extern GpuState g_gpu;

template <class T>
void gpu_release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Buffer 0's view and size, anew.
bool gpu_make_back_buffer_view();
// Vsync, the device mode and exclusive fullscreen as the settings ask, at the end of gpu_init.
void gpu_apply_display_settings();
// The screens wanted now (spanning and the split-screen race), with the target monitor set;
// target_chosen, when given, tells whether spanning chose one.
GpuWanted gpu_screens_wanted(int mode, bool* target_chosen = nullptr);
// Opens and closes screens to match, and lays the span out.
void gpu_screens_align(const GpuWanted& wanted);
