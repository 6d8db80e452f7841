/*
 * Brings up Direct3D 11 for the game window and hands its objects to the rest of the program.
 * gpu_init makes the device, finds the DXGI factory behind it, tests for tearing, creates the swap
 * chain and ends with the back buffer view and the display settings; each stage needs the ones
 * before it. Everything made is kept in g_gpu. Drawing code gets the context through gpu_context,
 * which runs the access hook first.
 */
#include "devices/gpu/gpu.h"

#include <windows.h>

#include <d3d11.h>
#include <dxgi1_5.h>

#include <cstring>
#include <string>

#include "base/log/log.h"
#include "base/text/util.h"
#include "devices/gpu/gpu_state.h"

GpuState g_gpu;

namespace {

template <class T>
void release(T*& object) {
    gpu_release(object);
}

// A null adapter with the hardware driver type picks the default one. Device and context both go
// straight into g_gpu.
HRESULT create_device(const D3D_FEATURE_LEVEL* levels, UINT count, D3D_FEATURE_LEVEL* obtained) {
    return D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels,
                             count, D3D11_SDK_VERSION, &g_gpu.device, obtained, &g_gpu.context);
}

}  // namespace

// Needs the swap chain to exist. It stores the new view without releasing an earlier one, so the
// caller must have done that before calling again.
bool gpu_make_back_buffer_view() {
    ID3D11Texture2D* buffer = nullptr;
    if (FAILED(g_gpu.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer)))) {
        return false;
    }
    D3D11_TEXTURE2D_DESC desc;
    buffer->GetDesc(&desc);
    // The size is taken from the buffer itself, not from the window, whose client area may be
    // empty or have changed since.
    g_gpu.back_buffer_width = int(desc.Width);
    g_gpu.back_buffer_height = int(desc.Height);
    HRESULT hr = g_gpu.device->CreateRenderTargetView(buffer, nullptr, &g_gpu.back_buffer_view);
    // The view holds its own reference to the buffer, so the local one can go. That view must be
    // released as well before the swap chain's buffers can be resized.
    buffer->Release();
    return SUCCEEDED(hr);
}

namespace {

HRESULT create_swap_chain(HWND window, DXGI_SWAP_EFFECT effect, UINT buffers) {
    RECT client{};
    GetClientRect(window, &client);
    DXGI_SWAP_CHAIN_DESC1 desc{};
    // A minimised window has an empty client area. At least 1 by 1 is asked for, since a 0 would
    // tell DXGI to take the size from the window.
    desc.Width = UINT(client.right - client.left > 1 ? client.right - client.left : 1);
    desc.Height = UINT(client.bottom - client.top > 1 ? client.bottom - client.top : 1);
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.Stereo = FALSE;
    // Flip-model swap chains do not accept multisampled buffers.
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = buffers;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = effect;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    // ResizeBuffers cannot add or remove the tearing flag, so a later resize has to pass the same
    // choice as was made here.
    desc.Flags = g_gpu.swap_chain_flags;
    return g_gpu.factory->CreateSwapChainForHwnd(g_gpu.device, window, &desc, nullptr, nullptr, &g_gpu.swap_chain);
}

}  // namespace

bool gpu_init(HWND__* window) {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                        D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL obtained = D3D_FEATURE_LEVEL_10_0;
    HRESULT hr = create_device(levels, 4, &obtained);
    // Runtimes that predate 11.1 refuse the whole list.
    if (hr == E_INVALIDARG) hr = create_device(levels + 1, 3, &obtained);
    if (FAILED(hr)) {
        log_printf("gpu: D3D11CreateDevice failed (0x%08lX)", static_cast<unsigned long>(hr));
        return false;
    }

    IDXGIDevice* dxgi_device = nullptr;
    IDXGIAdapter* adapter = nullptr;
    // The factory is reached through the device's own adapter, because a swap chain must come from
    // the factory that the device belongs to. The tests stop at the first failure, so no later
    // call uses a pointer that was not obtained.
    if (FAILED(g_gpu.device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi_device))) ||
        FAILED(dxgi_device->GetAdapter(&adapter)) ||
        FAILED(adapter->QueryInterface(__uuidof(IDXGIAdapter1), reinterpret_cast<void**>(&g_gpu.adapter))) ||
        FAILED(g_gpu.adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&g_gpu.factory)))) {
        release(adapter);
        release(dxgi_device);
        log_printf("gpu: no DXGI factory for the device");
        return false;
    }
    release(adapter);
    DXGI_ADAPTER_DESC1 adapter_desc{};
    g_gpu.adapter->GetDesc1(&adapter_desc);
    std::string name = wide_to_utf8(adapter_desc.Description);
    if (name.size() > 127) name.resize(127);
    // As the level's name reads ("11.1"), not its value (0xB100).
    log_printf("gpu: %s, feature level %u.%u", name.c_str(), (unsigned(obtained) >> 12) & 0xF,
               (unsigned(obtained) >> 8) & 0xF);

    // Older systems lack this interface; tearing then simply stays off, which is no error.
    IDXGIFactory5* factory5 = nullptr;
    if (SUCCEEDED(g_gpu.factory->QueryInterface(__uuidof(IDXGIFactory5), reinterpret_cast<void**>(&factory5)))) {
        // The query expects a four-byte BOOL and checks the size passed; a C++ bool would be
        // refused.
        BOOL allow = FALSE;
        if (SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allow, sizeof allow)) &&
            allow) {
            // Has to be settled before the swap chain is made, because the flag is part of its
            // description.
            g_gpu.swap_chain_flags |= DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
            g_gpu.tearing_supported = true;
        }
        factory5->Release();
    }

    // The flip model needs at least two buffers.
    hr = create_swap_chain(window, DXGI_SWAP_EFFECT_FLIP_DISCARD, 2);
    g_gpu.flip_model = SUCCEEDED(hr);
    if (FAILED(hr)) {
        // The tearing flag is valid only with the flip model, so it is withdrawn before the older
        // blit model is tried with a single buffer. flip_model stays false in that case.
        g_gpu.swap_chain_flags &= ~UINT(DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING);
        g_gpu.tearing_supported = false;
        hr = create_swap_chain(window, DXGI_SWAP_EFFECT_DISCARD, 1);
    }
    if (FAILED(hr)) {
        log_printf("gpu: CreateSwapChainForHwnd failed (0x%08lX)", static_cast<unsigned long>(hr));
        release(dxgi_device);
        return false;
    }
    log_printf(g_gpu.tearing_supported
                   ? "gpu: tearing allowed without vsync (a variable refresh display follows the frames)"
                   : "gpu: tearing not supported: windowed frames without vsync wait for the compositor");

    // Stops DXGI from switching to fullscreen on Alt+Enter by itself. It must be called on the
    // factory that made the swap chain, after the chain exists.
    g_gpu.factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
    IDXGIDevice1* dxgi_device1 = nullptr;
    if (SUCCEEDED(dxgi_device->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void**>(&dxgi_device1)))) {
        // Lets only one frame queue up instead of DXGI's usual three, which shortens the delay
        // from input to screen. Start-up carries on without it if the interface is absent.
        dxgi_device1->SetMaximumFrameLatency(1);
        dxgi_device1->Release();
    }
    release(dxgi_device);
    if (!gpu_make_back_buffer_view()) return false;
    gpu_apply_display_settings();
    return true;
}

ID3D11Device* gpu_device() { return g_gpu.device; }

ID3D11DeviceContext* gpu_context() {
    // The hook runs on every call, so it must not call gpu_context itself or it would recurse
    // without end.
    if (g_gpu.access_hook) g_gpu.access_hook();
    return g_gpu.context;
}

void gpu_set_access_hook(void (*hook)()) { g_gpu.access_hook = hook; }

// Gives the size stored by the last gpu_make_back_buffer_view, not the window's present one. Both
// pointers must be valid.
void gpu_back_buffer_size(int* width, int* height) {
    *width = g_gpu.back_buffer_width;
    *height = g_gpu.back_buffer_height;
}

// No reference is added for the caller here or in the other getters, so the pointers must not be
// released.
IDXGIAdapter1* gpu_adapter() { return g_gpu.adapter; }
IDXGISwapChain1* gpu_swap_chain() { return g_gpu.swap_chain; }
