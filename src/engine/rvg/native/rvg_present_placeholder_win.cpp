// Stand-in for the renderer's present until the executor draws the game's picture: each
// executed frame shows black on the game window at the vertical blank, and a screenshot asked
// for reads that picture back.
#include <d3d11.h>

#include <vector>

#include "engine/rvg/native/rvg_services.h"
#include "platform/gpu.h"
#include "platform/screenshot.h"

namespace {

// The back buffer (B, G, R, A) as packed RGBA rows; false with a reason when it cannot be read.
bool read_back(ID3D11RenderTargetView* view, std::vector<uint8_t>* pixels, int* width, int* height,
               const char** reason) {
    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    ID3D11Texture2D* texture = nullptr;
    if (!resource || FAILED(resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture)))) {
        if (resource) resource->Release();
        *reason = "NO PICTURE SHOWN";
        return false;
    }
    resource->Release();
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(gpu_device()->CreateTexture2D(&desc, nullptr, &staging))) {
        texture->Release();
        *reason = "NOT ENOUGH VIDEO MEMORY";
        return false;
    }
    ID3D11DeviceContext* context = gpu_context();
    context->CopyResource(staging, texture);
    texture->Release();
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        staging->Release();
        *reason = "THE PICTURE COULD NOT BE READ";
        return false;
    }
    pixels->resize(size_t(desc.Width) * desc.Height * 4);
    for (UINT y = 0; y < desc.Height; ++y) {
        const uint8_t* in = static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch;
        uint8_t* out = pixels->data() + size_t(y) * desc.Width * 4;
        for (UINT x = 0; x < desc.Width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
    }
    context->Unmap(staging, 0);
    staging->Release();
    *width = int(desc.Width);
    *height = int(desc.Height);
    return true;
}

}  // namespace

void rvg_screenshot_take(ID3D11RenderTargetView* view) {
    if (!screenshot_pending()) return;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    const char* reason = nullptr;
    if (read_back(view, &pixels, &width, &height, &reason)) screenshot_capture(std::move(pixels), width, height);
    else screenshot_not_taken(reason);
}

void rvg_frame_show() {
    if (!gpu_device()) return;
    ID3D11RenderTargetView* view = gpu_begin_present();
    if (!view) return;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gpu_context()->ClearRenderTargetView(view, black);
    rvg_screenshot_take(view);
    gpu_present_frame();
}
