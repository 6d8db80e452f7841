/*
 * Shows the native target of the displayed buffer on the screens. The setters record what is
 * displayed in g_display and present at once; rvg_present then finds the target by its block,
 * clears the screens, has rvg_present_picture draw the fitted picture, and passes that picture on
 * to the screenshot and diagnostic code before the overlay goes on top. g_shown is worked out once
 * per present, so that the drawing and the screenshot use the same part of the picture. The cached
 * bound state is forgotten before and after, because this code sets state on the context directly.
 */
#include "engine/rvg/targets/rvg_present.h"

#include <cstring>

#include "devices/gpu/gpu.h"
#include "devices/overlay/osd_draw.h"
#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_services.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_state_cache.h"
#include "engine/d3d/rvg_target_math.h"
#include "engine/diag/rvg_capture.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_target_calls.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/targets/rvg_targets_services.h"

void rvg_screenshot_forget();

namespace {

// Until set is true no target is looked up and the screens stay black.
struct Display {
    bool set = false;
    bool shown = true;
    uint32_t block = 0;
    int32_t psm = 0, width = 0;
    int32_t rect[4] = {0, 0, 0, 0};
};
Display g_display;
float g_shown[4] = {0.0f, 0.0f, 1.0f, 1.0f};
RvgHolder<ID3D11Buffer> g_constants;

}  // namespace

// The picture onto one screen's view: the present pixel shader over a full-screen triangle in
// the viewport of the fitted picture, with the downsampling taps it needs.
void rvg_present_picture(ID3D11RenderTargetView* view, ID3D11ShaderResourceView* picture,
                         const RvgPresentPlace& place, uint32_t capture) {
    // Made at the first draw and kept. The 32 bytes are two groups of four floats: rect in the
    // first 16 bytes, taps in the next 16. When it can't be made the view keeps its cleared
    // colour.
    if (!g_constants) g_constants.object = rvg_make_constant_buffer(32);
    if (!g_constants) return;
    ID3D11DeviceContext* context = gpu_context();
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discarding gives fresh memory, so a draw still using the former constants is not disturbed;
    // the old contents are lost, so all 32 bytes are written.
    if (FAILED(context->Map(g_constants.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return;
    float block[8];
    std::memcpy(block, place.rect, 16);
    std::memcpy(block + 4, place.taps, 16);
    std::memcpy(mapped.pData, block, sizeof block);
    context->Unmap(g_constants.get(), 0);

    // The shaders and constants straight on the context (gpu_context drained the D3D thread's
    // queue); the pass itself is the targets' untextured begin and sampled draw, which run on the
    // D3D thread when it runs: the queue is drained again before present goes on.
    context->IASetInputLayout(nullptr);
    context->VSSetShader(rvg_pipeline.vs_full.get(), nullptr, 0);
    context->GSSetShader(nullptr, nullptr, 0);
    context->PSSetShader(rvg_pixel_program_of_kind(3), nullptr, 0);
    ID3D11Buffer* constants = g_constants.get();
    context->PSSetConstantBuffers(0, 1, &constants);
    const RvgViewport viewport{float(place.x), float(place.y), float(place.width), float(place.height), 0.0f, 1.0f};
    rvg_targets_begin_pass_untextured(view, viewport, rvg_raster_state(0, 0), rvg_blend_state_off(15),
                                      rvg_depth_state(0, 1, 0, 0, 0));
    rvg_targets_draw_pass_sampled(picture, rvg_sampler_state(1, 1, 1, 1), capture);
    rvg_d3d_flush();
}


void rvg_present(bool with_diagnostics) {
    // Without a back buffer nothing below runs, so a pending screenshot copy is neither polled nor
    // aged.
    ID3D11RenderTargetView* back = gpu_begin_present();
    if (!back) return;
    rvg_flicker_hotkey();
    NativeTarget* source = nullptr;
    if (g_display.set && g_display.shown) {
        source = rvg_colour_target_at(g_display.block);
        if (!source) {
            rvg_log_once("rvg-present-none", "rvg: the displayed buffer (block 0x%X) was never drawn: black",
                         g_display.block);
        }
    }
    ID3D11ShaderResourceView* picture = rvg_target_srv(source);
    rvg_bound_state_forget();
    int screens = gpu_screen_count();
    bool spanning = rvg_fit_ratio_current() > 0.0f && rvg_span_screens() && screens > 1;
    if (source) rvg_shown_rect(source->gsWidth, source->gsHeight, g_display.rect, g_shown);
    else g_shown[0] = g_shown[1] = 0.0f, g_shown[2] = g_shown[3] = 1.0f;

    int span_width = 0, span_height = 0;
    gpu_span_size(&span_width, &span_height);
    for (int i = 0; i < screens; ++i) {
        // Screen 0 is the back buffer already obtained above.
        ID3D11RenderTargetView* view = i == 0 ? back : gpu_screen_view(i);
        if (!view) continue;
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // Cleared before the test below, so that the bars around a fitted picture, and screens
        // that get no picture, are black.
        rvg_targets_clear_view(view, black);
        if (!source || !picture || (i != 0 && !spanning)) continue;
        int w = 0, h = 0;
        gpu_screen_size(i, &w, &h);
        int span_x = 0, span_w = 0;
        // Without spanning, span_x and span_w stay 0.
        if (spanning) gpu_screen_span(i, &span_x, &span_w);
        RvgPresentPlace place = rvg_present_place(w, h, rvg_fit_ratio_current(), spanning, span_x, span_w,
                                                  span_width, g_shown, source->nativeWidth, source->nativeHeight);
        uint32_t capture =
            rvg_targets_capture_op(source, kRvgCapturePresent, "the picture onto the screen", place.width * place.height);
        rvg_present_picture(view, picture, place, capture);
    }

    // Collected before the pending test: a copy that finishes now frees its place, and a new
    // request can be served in the same present.
    rvg_screenshot_collect();
    if (!rvg_screenshot_copy_pending()) rvg_screenshot(source, picture, g_shown);
    if (source && picture) rvg_frame_dump(source);
    if (with_diagnostics) {
        if (source && rvg_trace_requested() && picture) rvg_trace_pictures(source);
        if (picture) {
            // The folder is taken only when there is a picture to write.
            if (const char* folder = rvg_capture_take_bitmap_dir()) rvg_capture_write_targets(source, folder);
        }
        if (rvg_flicker_enabled()) {
            rvg_flicker_keep_picture(picture, g_shown, source ? source->gsWidth : 640, source ? source->gsHeight : 448,
                                     source ? int32_t(source->block) : -1);
        }
    }
    // Drawn after the picture, so it lies on top, and only into the first screen's view.
    osd_draw_all(back);

    ID3D11DeviceContext* context = gpu_context();
    // Unbinds the back buffer before the frame is handed over.
    context->OMSetRenderTargets(0, nullptr, nullptr);
    rvg_bound_state_forget();
    gpu_present_frame();
    rvg_output_scale_check();
}

// Also ends an earlier hide, since shown becomes true again.
void rvg_present_set_display(uint32_t block, int32_t psm, int32_t width, const int32_t display[4]) {
    g_display.set = true;
    g_display.shown = true;
    g_display.block = block;
    g_display.psm = psm;
    g_display.width = width;
    std::memcpy(g_display.rect, display, sizeof g_display.rect);
    // Widened to 64 bits, so that no 32-bit block can equal the -1 that rvg_present_reset passes
    // for none.
    rvg_targets_displayed_set(int64_t(block));
    rvg_present(true);
}

// Hiding keeps the block and rectangle, so showing again brings back the same buffer; while hidden
// the screens are presented black.
void rvg_present_show(bool show) {
    g_display.shown = show;
    rvg_present(true);
}

// Points into g_display, so the values change with the next set or reset; they are zeros before
// the first set.
const int32_t* rvg_present_display_rect() { return g_display.rect; }

void rvg_present_reset() {
    g_display = Display{};
    rvg_targets_displayed_set(-1);
    rvg_screenshot_forget();
}
