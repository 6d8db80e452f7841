// The post effects on the executor: colour correction ("pfx colour": tone curves and a colour
// matrix over a whole frame), draws at half strength (the picture a begin saw blended half and
// half with what was drawn since, at the end) and FXAA over the race view's picture ("post aa").
// Each is one full-target pass with its own constants; the target's upkeep follows.
#include "engine/rvg/draws/rvg_post_effects.h"

#include <cstdio>
#include <cstring>

#include "base/log/log.h"
#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_state_cache.h"
#include "engine/rvg/draws/rvg_job_marks.h"
#include "engine/rvg/exec/rvg_draw_exec.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_trace.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_target_calls.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/targets/rvg_targets_services.h"
#include "files/settings/settings.h"

namespace {

// Program numbers for rvg_set_vertex_stage and rvg_set_pixel_shader: all three effects share the
// vertex stage and differ in the pixel program.
constexpr int kStageFull = 2;
constexpr int kPixelPresent = 3, kPixelColour = 4, kPixelFxaa = 8;
// D3D11 colour write bits: red 1, green 2, blue 4, alpha 8. A mask of 7 therefore leaves the
// target's alpha as it was, and 15 replaces it too.
constexpr uint8_t kWriteRgb = 7, kWriteAll = 15;

// Copied out bytewise, as the payload is a plain byte pointer with no alignment promised. There is
// no bounds check: the caller must test c.size first. Index 5, the highest used here, reads bytes
// 20 to 23, hence the 24 byte minimum in rvg_half_strength.
uint32_t payload_word(const uint8_t* p, int index) {
    uint32_t v;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}

// A full-target pass's states on a target: its native size, depth off, no culling.
void bind_pass(NativeTarget* t, ID3D11BlendState* blend, const float* blend_factor) {
    const RvgViewport viewport{0.0f, 0.0f, float(t->nativeWidth), float(t->nativeHeight), 0.0f, 1.0f};
    const float none[4] = {};
    // A null factor binds zeros and passes false for the flag after it; only the half-strength end
    // supplies a factor.
    rvg_d3d_pass_bind(t->rtv.get(), viewport, rvg_raster_state(0, 0), blend, blend_factor ? blend_factor : none,
                      blend_factor != nullptr, rvg_depth_state(0, 1, 0, 0, 0), nullptr, false);
}

// What follows a pass over a target: a new generation, its alpha unknown, its blocks claimed.
void target_upkeep(NativeTarget* t) {
    // First, because it closes the open job if that drew into this target, then waits for the
    // dispatched jobs up to the last one that did and makes their rectangle marks. The marks of
    // earlier draws are thus in place before the target's new generation is counted.
    rvg_job_targets_apply(t);
    t->contentsVersion++;
    t->knownAlpha = -1;
    rvg_vram_mark_target(t, true, false);
}

// The half-strength copy and the target remembered at the begin.
struct HalfStrength {
    // Kept from one begin to the next and made again only when the size or format changes; width,
    // height and format describe this copy, not the current target.
    RvgHolder<ID3D11Texture2D> copy;
    RvgHolder<ID3D11ShaderResourceView> view;
    int32_t width = 0, height = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    // Set only between a begin that succeeded and the next end or begin; null makes an end do
    // nothing.
    NativeTarget* target = nullptr;
    RvgHolder<ID3D11BlendState> blend;
};
HalfStrength g_half;

// Makes sure g_half.copy and its view fit the source; it allocates only, and the caller copies the
// pixels.
bool make_copy(ID3D11Texture2D* source) {
    D3D11_TEXTURE2D_DESC desc{};
    source->GetDesc(&desc);
    if (g_half.copy.get() && g_half.width == int32_t(desc.Width) && g_half.height == int32_t(desc.Height) &&
        g_half.format == desc.Format)
        return true;
    ID3D11Device* device = rvg_device();
    D3D11_TEXTURE2D_DESC copy = rvg_target_desc(int32_t(desc.Width), int32_t(desc.Height), desc.Format, 1,
                                                D3D11_BIND_SHADER_RESOURCE);
    if (!device || FAILED(device->CreateTexture2D(&copy, nullptr, rvg_holder_reset(g_half.copy))) ||
        FAILED(device->CreateShaderResourceView(g_half.copy.get(), nullptr, rvg_holder_reset(g_half.view)))) {
        // Both go together, so a copy never stays without its view. The old width, height and
        // format remain, but the empty copy holder fails the reuse test above, so the next begin
        // tries again.
        rvg_holder_clear(g_half.copy);
        rvg_holder_clear(g_half.view);
        return false;
    }
    g_half.width = int32_t(desc.Width);
    g_half.height = int32_t(desc.Height);
    g_half.format = desc.Format;
    return true;
}

// Created on first use and then kept; after a failure the next call tries again. The factor is not
// part of the state but given when it is bound: result = source * factor + target * (1 - factor).
ID3D11BlendState* half_blend() {
    if (g_half.blend.get()) return g_half.blend.get();
    ID3D11Device* device = rvg_device();
    D3D11_BLEND_DESC desc{};
    D3D11_RENDER_TARGET_BLEND_DESC& b = desc.RenderTarget[0];
    b.BlendEnable = TRUE;
    b.SrcBlend = D3D11_BLEND_BLEND_FACTOR;
    b.DestBlend = D3D11_BLEND_INV_BLEND_FACTOR;
    b.BlendOp = D3D11_BLEND_OP_ADD;
    // Source alpha times zero plus target alpha times one: the target's alpha is kept, as the
    // write mask also ensures.
    b.SrcBlendAlpha = D3D11_BLEND_ZERO;
    b.DestBlendAlpha = D3D11_BLEND_ONE;
    b.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    b.RenderTargetWriteMask = kWriteRgb;
    if (!device || FAILED(device->CreateBlendState(&desc, rvg_holder_reset(g_half.blend)))) return nullptr;
    return g_half.blend.get();
}

}  // namespace

void rvg_pfx_colour(const RvgCommand& c) {
    if (c.size < sizeof(RvgPfxColourPayload)) return;
    RvgPfxColourPayload p;
    std::memcpy(&p, c.payload, sizeof p);
    rvg_gs_flush();
    NativeTarget* source = rvg_colour_target_at(p.source);
    NativeTarget* destination = rvg_target_for_block(p.destination, int32_t(p.fbw), 0, p.width, p.height);
    if (!source || !destination || !destination->rtv.get()) {
        rvg_log_once("rvg-pfx-color-none", "rvg: colour correction without its frame target: skipped");
        return;
    }
    // D3D11 cannot have one texture bound as render target and shader input at once, so a
    // correction in place reads from a copy.
    ID3D11ShaderResourceView* picture =
        source == destination ? rvg_target_copy(source, true, kRvgCopyOther) : rvg_target_srv(source);
    uint8_t texels[256 * 4];
    // Widens the packed three-byte entries to four-byte texels: entry 10 is read from bytes 30 to
    // 32 and written to bytes 40 to 42, with byte 43 set to 255.
    for (int i = 0; i < 256; ++i) {
        texels[4 * i] = p.table[3 * i];
        texels[4 * i + 1] = p.table[3 * i + 1];
        texels[4 * i + 2] = p.table[3 * i + 2];
        texels[4 * i + 3] = 255;
    }
    RvgHolder<ID3D11Texture2D> curve;
    RvgHolder<ID3D11ShaderResourceView> curve_view;
    if (!picture || !rvg_make_texture_rgba8(256, 1, texels, curve, curve_view)) return;
    rvg_bound_state_forget();
    bind_pass(destination, rvg_blend_state_off(kWriteRgb), nullptr);
    rvg_set_vertex_stage(kStageFull);
    rvg_set_pixel_shader(kPixelColour);
    float constants[16] = {};
    // Each matrix word packs three coefficients, lowest byte first, passed on as 0 to 255 without
    // scaling: 0x00204080 gives 128, 64, 32. Each fills the first three floats of its own
    // four-float vector, the fourth staying zero.
    for (int column = 0; column < 3; ++column)
        for (int k = 0; k < 3; ++k) constants[4 * column + k] = float((p.matrix[column] >> (8 * k)) & 0xFF);
    // The program reads the source's pixels per destination pixel from the fourth vector's x and y.
    constants[12] = float(source->nativeWidth) / float(destination->nativeWidth);
    constants[13] = float(source->nativeHeight) / float(destination->nativeHeight);
    rvg_set_constants_ps(constants, sizeof constants);
    rvg_pass_fullscreen(picture, curve_view.get(), nullptr);
    rvg_bound_state_forget();
    target_upkeep(destination);
    if (rvg_exec_frame().traced) {
        log_printf("rvg trace %u: colour correction of the frame at 0x%X into 0x%X (%dx%d)", rvg_trace_next(),
                   unsigned(p.source), unsigned(p.destination), int(p.width), int(p.height));
    }
}

// Begin and end arrive as separate commands, told apart by the first payload word. Only a begin
// reads the target from words 1 to 5; an end works on the one remembered in g_half.
void rvg_half_strength(const RvgCommand& c) {
    if (c.size < 24) return;
    const uint32_t begin = payload_word(c.payload, 0);
    rvg_gs_flush();
    if (begin) {
        // Forgotten before anything can fail: if this begin returns early, its end finds no target
        // and the draws stay at full strength, rather than being blended with an older picture.
        g_half.target = nullptr;
        NativeTarget* t = rvg_target_for_block(payload_word(c.payload, 1), int32_t(payload_word(c.payload, 2)),
                                               int32_t(payload_word(c.payload, 3)), int32_t(payload_word(c.payload, 4)),
                                               int32_t(payload_word(c.payload, 5)));
        ID3D11Texture2D* texture = t && t->rtv.get() ? rvg_target_single_sample(t) : nullptr;
        if (!texture) return;
        if (!make_copy(texture)) {
            rvg_log_once("rvg-half-blend", "rvg: no copy for draws at half strength: drawn at full strength");
            return;
        }
        rvg_d3d_copy_resource(g_half.copy.get(), texture);
        g_half.target = t;
        return;
    }
    NativeTarget* t = g_half.target;
    // Cleared as it is taken, so one begin serves one end at most, even when a check below gives
    // up.
    g_half.target = nullptr;
    // The target may have ended since the begin, so rvg_target_alive must come before any access
    // through the pointer. A changed size is refused because the copy still has the size it had at
    // the begin.
    if (!t || !rvg_target_alive(t) || !t->rtv.get() || t->nativeWidth != g_half.width ||
        t->nativeHeight != g_half.height)
        return;
    ID3D11BlendState* blend = half_blend();
    if (!blend) return;
    rvg_bound_state_forget();
    // The source is the picture from the begin: a channel that was 100 then and is 200 now becomes
    // 200 * 0.5 + 100 * 0.5 = 150.
    const float factor[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    bind_pass(t, blend, factor);
    rvg_set_vertex_stage(kStageFull);
    rvg_set_pixel_shader(kPixelPresent);
    const float constants[8] = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    rvg_set_constants_ps(constants, sizeof constants);
    rvg_pass_fullscreen(g_half.view.get(), nullptr, rvg_sampler_state(0, 0, 1, 1));
    rvg_bound_state_forget();
    target_upkeep(t);
    if (rvg_exec_frame().traced) {
        log_printf("rvg trace %u: the draws since the begin at half strength in 0x%X (%dx%d)", rvg_trace_next(),
                   t->block, t->gsWidth, t->gsHeight);
    }
}

void rvg_post_fxaa(const RvgCommand& c) {
    // Three payload words are read below, so 12 bytes are needed; any other anti-aliasing setting
    // leaves the picture untouched.
    if (c.size < 12 || settings_anti_aliasing() != 1) return;
    rvg_gs_flush();
    NativeTarget* t = rvg_colour_target_exact(payload_word(c.payload, 0), int32_t(payload_word(c.payload, 1)),
                                              int32_t(payload_word(c.payload, 2)));
    if (!t || t->atGsResolution || !t->rtv.get()) return;
    // The pass writes over the same target it filters, so it has to read from a copy.
    ID3D11ShaderResourceView* picture = rvg_target_copy(t, true, kRvgCopyOther);
    if (!picture) return;
    rvg_bound_state_forget();
    bind_pass(t, rvg_blend_state_off(kWriteAll), nullptr);
    rvg_set_vertex_stage(kStageFull);
    rvg_set_pixel_shader(kPixelFxaa);
    // The size of one pixel in texture coordinates, from the native size rather than the GS size:
    // 1/1280 = 0.00078125 across for a target 1280 wide.
    const float constants[4] = {1.0f / float(t->nativeWidth), 1.0f / float(t->nativeHeight), 0.0f, 0.0f};
    rvg_set_constants_ps(constants, sizeof constants);
    rvg_pass_fullscreen(picture, nullptr, rvg_sampler_state(1, 1, 1, 1));
    rvg_bound_state_forget();
    target_upkeep(t);
    if (rvg_exec_frame().traced) {
        log_printf("rvg trace %u: FXAA over the %dx%d picture at 0x%X", rvg_trace_next(), t->gsWidth, t->gsHeight,
                   t->block);
    }
}
