// The flicker analysis's pictures on the GPU: each presented picture drawn at 640 x 448 into a
// slot of the ring (made on first use and kept), and read back through a staging texture when
// the FlickerCapture hotkey (F8) asks for a report. Presenting thread.
#include <d3d11.h>

#include <cstring>
#include <memory>

#include "devices/gpu/gpu.h"
#include "devices/osd/frame_step.h"
#include "devices/window/window_input.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_target_math.h"
#include "engine/diag/rvg_flicker.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_present.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/targets/rvg_targets_services.h"

namespace {

// Keeps presented pictures as small GPU textures and lets a report read them back on request. For
// each picture, rvg_flicker_keep_picture asks the analysis for a slot, fills it and then hands
// over the picture's data, so a picture is announced only after its drawing has been issued. The
// hotkey passes read_slot to the report as its way to fetch a slot's pixels. All slots share one
// staging texture, so each read overwrites the one before.
constexpr int kFlickerHotkey = 6;

struct PictureSlot {
    RvgHolder<ID3D11Texture2D> texture;
    RvgHolder<ID3D11RenderTargetView> view;
};
std::unique_ptr<PictureSlot[]> g_slots;  // rvg_flicker_pictures() of them, made at the first picture
RvgHolder<ID3D11Texture2D> g_staging;

// A 640 x 448 RGBA8 texture: a render target, or (staging) one the CPU reads.
bool make_picture_texture(bool staging, RvgHolder<ID3D11Texture2D>& texture) {
    ID3D11Device* device = gpu_device();
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = kFlickerWidth;
    desc.Height = kFlickerHeight;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    // A staging texture may not have bind flags, and a default one without CPU access cannot be
    // mapped, so drawing and reading need separate textures.
    desc.Usage = staging ? D3D11_USAGE_STAGING : D3D11_USAGE_DEFAULT;
    desc.BindFlags = staging ? 0 : D3D11_BIND_RENDER_TARGET;
    desc.CPUAccessFlags = staging ? D3D11_CPU_ACCESS_READ : 0;
    return device && SUCCEEDED(device->CreateTexture2D(&desc, nullptr, rvg_holder_reset(texture)));
}

// Clears both holders on failure, so a slot has both objects or neither and the caller's test of
// slot.view alone makes the next picture try again.
bool make_slot(PictureSlot& slot) {
    ID3D11Device* device = gpu_device();
    if (make_picture_texture(false, slot.texture) &&
        SUCCEEDED(device->CreateRenderTargetView(slot.texture.get(), nullptr, rvg_holder_reset(slot.view)))) {
        return true;
    }
    rvg_holder_clear(slot.view);
    rvg_holder_clear(slot.texture);
    return false;
}

// `pixels` must hold 640 x 448 = 286720 values and `index` must be below rvg_flicker_pictures().
// Returns false for a slot that has no texture.
bool read_slot(int index, uint32_t* pixels, void*) {
    ID3D11DeviceContext* context = gpu_context();
    if (!g_staging || !g_slots || index < 0 || !g_slots[index].texture) return false;
    context->CopyResource(g_staging.get(), g_slots[index].texture.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(g_staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) return false;
    // Goes row by row because mapped rows can be padded: a picture row takes 2560 bytes, but with
    // a RowPitch of 2816 the second row starts at byte 2816.
    for (int y = 0; y < kFlickerHeight; ++y) {
        std::memcpy(pixels + size_t(y) * kFlickerWidth, static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                    size_t(kFlickerWidth) * 4);
    }
    context->Unmap(g_staging.get(), 0);
    return true;
}

}  // namespace

void rvg_flicker_keep_picture(ID3D11ShaderResourceView* view, const float rect[4], int32_t width, int32_t height,
                              int32_t buffer) {
    if (!rvg_flicker_enabled() || frame_step_paused()) return;
    const int index = rvg_flicker_next_slot();
    if (!g_slots) g_slots.reset(new PictureSlot[size_t(rvg_flicker_pictures())]);
    PictureSlot& slot = g_slots[index];
    if (!slot.view && !make_slot(slot)) {
        rvg_log_once("rvg-flicker-slot", "rvg: KZ8PC_FLICKER: could not create a picture slot");
        return;
    }
    FlickerPictureInfo info;
    // Without a view the slot becomes opaque black, and the info keeps its default rect and
    // buffer.
    if (view) {
        RvgPresentPlace place{0, 0, kFlickerWidth, kFlickerHeight, {rect[0], rect[1], rect[2], rect[3]}, {0, 0, 0, 0}};
        rvg_present_picture(slot.view.get(), view, place);
        // Leaves no render target bound, so whatever draws next must set its own.
        gpu_context()->OMSetRenderTargets(0, nullptr, nullptr);
        std::memcpy(info.rect, rect, sizeof info.rect);
        info.buffer = uint32_t(buffer);
    } else {
        const float black[4] = {0, 0, 0, 1};
        gpu_context()->ClearRenderTargetView(slot.view.get(), black);
    }
    const uint64_t counter = rvg_targets_frame_number();
    // Takes the number before the counter's, 119 for 120; the test keeps 0 from wrapping around.
    info.frame = counter ? counter - 1 : 0;
    info.width = width;
    info.height = height;
    rvg_flicker_picture_kept(info);
}

// The hotkey is taken only while the analysis is on, since the first test ends the condition
// early.
void rvg_flicker_hotkey() {
    if (!rvg_flicker_enabled() || !window_take_hotkey(kFlickerHotkey)) return;
    // Without its staging texture the report reads nothing back and stops.
    if (!g_staging) make_picture_texture(true, g_staging);
    rvg_flicker_report(read_slot, nullptr);
}
