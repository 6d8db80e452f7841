/*
 * Takes a screenshot in two steps, so that the CPU seldom waits for the GPU. A request copies the
 * shown part of the picture into a staging texture held in g_copy, and later presents poll that
 * texture until it can be mapped and its rows handed to screenshot_capture. A held staging texture
 * is the only mark of a pending copy, and there is room for one, so callers test
 * rvg_screenshot_copy_pending first. Failures are reported through screenshot_not_taken.
 */
#include <d3d11.h>

#include <cstring>
#include <vector>

#include "base/log/log.h"
#include "devices/gpu/gpu.h"
#include "devices/screenshot/screenshot.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_target_math.h"
#include "engine/rvg/targets/rvg_present.h"
#include "engine/rvg/targets/rvg_targets.h"

namespace {

// The size is that of the shown part, not of the whole texture; presents counts the polls since
// the copy was made.
struct PendingCopy {
    RvgHolder<ID3D11Texture2D> staging;
    int32_t width = 0, height = 0, presents = 0;
};
PendingCopy g_copy;

}  // namespace

bool rvg_screenshot_copy_pending() { return g_copy.staging.get() != nullptr; }

namespace {

// The copy of an asked-for screenshot (the request is taken already).
void copy_shown_part(ID3D11Texture2D* texture, const float rect[4]) {
    if (!texture) {
        screenshot_not_taken("NO PICTURE SHOWN");
        return;
    }
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    int32_t w = int32_t(desc.Width), h = int32_t(desc.Height);
    int32_t x0 = rvg_pixel_edge(rect[0], w), x1 = rvg_pixel_edge(rect[2], w);
    int32_t y0 = rvg_pixel_edge(rect[1], h), y1 = rvg_pixel_edge(rect[3], h);
    // The copy needs a part that is not empty, and a single-sampled source in the staging
    // texture's own format, as a region copy can't resolve samples or convert.
    if (x0 < x1 && y0 < y1 && desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM && desc.SampleDesc.Count == 1) {
        D3D11_TEXTURE2D_DESC staging{};
        staging.Width = UINT(x1 - x0);
        staging.Height = UINT(y1 - y0);
        staging.MipLevels = 1;
        staging.ArraySize = 1;
        staging.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        staging.SampleDesc.Count = 1;
        staging.Usage = D3D11_USAGE_STAGING;
        staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        if (FAILED(rvg_device()->CreateTexture2D(&staging, nullptr, rvg_holder_reset(g_copy.staging)))) {
            log_printf("rvg: screenshot: no %ux%u staging texture", staging.Width, staging.Height);
            // Leaves the holder empty, so that no copy counts as pending after the failure.
            rvg_holder_release(g_copy.staging);
            screenshot_not_taken("NOT ENOUGH VIDEO MEMORY");
            return;
        }
        // Right and bottom are exclusive: edges 10 and 650 give a 640 pixel wide copy. A 2D
        // texture has depth 0 to 1.
        D3D11_BOX box{UINT(x0), UINT(y0), 0, UINT(x1), UINT(y1), 1};
        gpu_context()->CopySubresourceRegion(g_copy.staging.get(), 0, 0, 0, 0, texture, 0, &box);
        g_copy.width = x1 - x0;
        g_copy.height = y1 - y0;
        g_copy.presents = 0;
        return;
    }
    log_printf("rvg: screenshot: the picture is %ux%u (format %u, %u samples), its shown part %u..%u x %u..%u",
               desc.Width, desc.Height, unsigned(desc.Format), desc.SampleDesc.Count, unsigned(x0), unsigned(x1),
               unsigned(y0), unsigned(y1));
    screenshot_not_taken("THE PICTURE CANNOT BE READ");
}

}  // namespace

void rvg_screenshot_texture(ID3D11Texture2D* texture, const float rect[4]) {
    if (screenshot_pending()) copy_shown_part(texture, rect);
}

void rvg_screenshot(NativeTarget* source, ID3D11ShaderResourceView* view, const float rect[4]) {
    // Called at presents with no copy pending, so without a request it leaves at once.
    if (!screenshot_pending()) return;
    // A multisampled target is read from its resolved copy.
    ID3D11Texture2D* texture = source && view ? rvg_target_single_sample(source) : nullptr;
    if (!texture) {
        screenshot_not_taken("NO PICTURE SHOWN");
        return;
    }
    copy_shown_part(texture, rect);
}

void rvg_screenshot_collect() {
    if (!g_copy.staging) return;
    // A copy made in one present is first polled in the next, with a count of 1. At 120 the flag
    // is dropped and Map blocks until the GPU is done.
    ++g_copy.presents;
    // Read without waiting for up to 119 presents, so that a screenshot does not stall a frame.
    bool wait = g_copy.presents >= 120;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ID3D11DeviceContext* context = gpu_context();
    HRESULT hr = context->Map(g_copy.staging.get(), 0, D3D11_MAP_READ, wait ? 0 : D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped);
    // The copy is kept and polled again at the next present.
    if (hr == DXGI_ERROR_WAS_STILL_DRAWING) return;
    if (FAILED(hr)) {
        rvg_holder_release(g_copy.staging);
        log_printf("rvg: screenshot: the %dx%d copy could not be read (0x%08X)", g_copy.width, g_copy.height,
                   unsigned(hr));
        screenshot_not_taken("THE PICTURE COULD NOT BE READ");
        return;
    }
    std::vector<uint8_t> pixels;
    size_t row = size_t(g_copy.width) * 4;
    pixels.resize(row * size_t(g_copy.height));
    for (int32_t y = 0; y < g_copy.height; ++y) {
        // The mapped rows may be padded: at 630 pixels a row holds 2520 bytes, but with a pitch of
        // 2560 row 2 starts at byte 5120 and goes to byte 5040 of the packed pixels.
        const uint8_t* from = static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch;
        std::memcpy(pixels.data() + row * size_t(y), from, row);
    }
    context->Unmap(g_copy.staging.get(), 0);
    rvg_holder_release(g_copy.staging);
    log_printf("rvg: screenshot: the %dx%d picture read %d present(s) after its copy%s", g_copy.width, g_copy.height,
               g_copy.presents, wait ? " (waited for)" : "");
    screenshot_capture(std::move(pixels), g_copy.width, g_copy.height);
}

// Drops the copy without reporting the screenshot as taken or failed.
void rvg_screenshot_forget() { rvg_holder_release(g_copy.staging); }
