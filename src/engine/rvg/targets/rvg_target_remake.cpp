// Re-making a colour target at another native size or sample count with its picture drawn into
// the new surfaces, and pinning small buffers that the game reads pixel for pixel to GS size.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_state_cache.h"
#include "engine/rvg/draws/rvg_job_marks.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_target_calls.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/targets/rvg_targets_services.h"

namespace {

// One vertex of the GS vertex layout.
struct QuadVertex {
    float x, y, z, q;
    float u, v;
    uint8_t colour[4];
    float fog;
    float clamp[4];
};
static_assert(sizeof(QuadVertex) == 48);

RvgHolder<ID3D11Buffer> g_quad;

// Two triangles over the unit square, u and v equal to x and y, an unbounded texel clamp.
bool make_quad() {
    if (g_quad) return true;
    const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    QuadVertex vertices[6];
    for (int i = 0; i < 6; ++i) {
        vertices[i] = QuadVertex{corners[i][0], corners[i][1], 0.0f, 1.0f, corners[i][0], corners[i][1],
                                 {0x80, 0x80, 0x80, 0x80}, 255.0f, {-1e30f, -1e30f, 1e30f, 1e30f}};
    }
    static_assert(sizeof vertices == 288);
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = sizeof vertices;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA data{vertices, 0, 0};
    if (FAILED(rvg_device()->CreateBuffer(&desc, &data, rvg_holder_reset(g_quad)))) {
        rvg_holder_release(g_quad);
        return false;
    }
    return true;
}

// The GS pixel shader's constants: texture rectangle, flags, alpha reference, fix, row scale,
// fog colour with TA0, TA1.
struct PixelConstants {
    float rect[4];
    uint32_t flags;
    float aref, fix, rowScale;
    float fogTa0[4];
    float ta1[4];
};
static_assert(sizeof(PixelConstants) == 64);
// Texture on, decal, alpha from the texture: the texel's colour and alpha unchanged.
constexpr uint32_t kCopyFlags = 11;

struct NewSurfaces {
    RvgHolder<ID3D11Texture2D> texture;
    RvgHolder<ID3D11RenderTargetView> rtv;
    RvgHolder<ID3D11ShaderResourceView> view;
};

bool make_new(NewSurfaces& s, int32_t width, int32_t height, int32_t samples) {
    D3D11_TEXTURE2D_DESC desc = rvg_target_desc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, samples,
                                                D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    ID3D11Device* device = rvg_device();
    return SUCCEEDED(device->CreateTexture2D(&desc, nullptr, rvg_holder_reset(s.texture))) &&
           SUCCEEDED(device->CreateRenderTargetView(s.texture.get(), nullptr, rvg_holder_reset(s.rtv))) &&
           SUCCEEDED(device->CreateShaderResourceView(s.texture.get(), nullptr, rvg_holder_reset(s.view)));
}

void draw_old_picture(ID3D11RenderTargetView* into, int32_t width, int32_t height, ID3D11ShaderResourceView* old,
                      bool linear) {
    rvg_bound_state_forget();
    rvg_bind_targets(into, nullptr, width, height);
    rvg_bind_raster_state(rvg_raster_state(0, 0));
    rvg_bind_blend_state(rvg_blend_state_off(15));
    rvg_bind_depth_state(rvg_depth_state(0, 1, 0, 0, 0), 0);
    rvg_bind_vertex_buffer(g_quad.get(), sizeof(QuadVertex));
    rvg_bind_topology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    rvg_set_vertex_stage(0);
    // The unit square covers the viewport.
    const float size[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    rvg_set_constants_vs(size, sizeof size);
    rvg_set_pixel_shader(0);
    PixelConstants constants{{0.0f, 0.0f, 1.0f, 1.0f}, kCopyFlags, 0.0f, 0.0f, 1.0f, {}, {}};
    rvg_set_constants_ps(&constants, sizeof constants);
    rvg_bind_texture(old);
    rvg_bind_texture1(nullptr);  // no target's copy read
    rvg_bind_sampler(rvg_sampler_state(linear ? 1 : 0, linear ? 1 : 0, 1, 1));
    rvg_targets_draw();
    rvg_bound_state_forget();
}

}  // namespace

bool rvg_target_remake(NativeTarget* t, int32_t native_width, int32_t native_height, bool linear_filter,
                       int32_t samples) {
    if (!t || t->isDepth) return false;
    rvg_job_targets_apply(t);
    samples = std::max(1, samples);
    if (rvg_flicker_enabled()) {
        rvg_flicker_note("the colour target at 0x%X re-made: native %dx%d -> %dx%d, %d sample(s)", t->block,
                         t->nativeWidth, t->nativeHeight, native_width, native_height, samples);
    }
    NewSurfaces fresh;
    if (!make_new(fresh, native_width, native_height, samples)) return false;
    // Draws already handed to the submit thread find the target's views when they run: they must
    // have taken the old ones before the swap below.
    rvg_submit_flush();
    ID3D11ShaderResourceView* old = rvg_target_srv(t);
    if (!old || !make_quad()) return false;
    draw_old_picture(fresh.rtv.get(), native_width, native_height, old, linear_filter);

    rvg_holder_release(t->srv);
    rvg_holder_release(t->msSrv);
    RvgHolder<ID3D11ShaderResourceView>& slot = samples > 1 ? t->msSrv : t->srv;
    std::swap(t->texture.object, fresh.texture.object);
    std::swap(t->rtv.object, fresh.rtv.object);
    std::swap(slot.object, fresh.view.object);
    rvg_target_drop_copy(t);
    t->samples = samples;
    t->nativeWidth = native_width;
    t->nativeHeight = native_height;
    rvg_target_set_geometry(t, t->fbw, t->gsWidth, t->gsHeight);
    rvg_targets_generation_advance();
    ++t->contentsVersion;
    t->clearedColour = -1;
    t->mirrorInStep = 0;
    return true;
}

bool rvg_target_to_gs_resolution(NativeTarget* t, bool linear_filter, const char* reason) {
    if (!t || t->isDepth || t->gsWidth <= 0 || t->gsHeight <= 0) return false;
    t->atGsResolution = 1;
    if (t->nativeWidth == t->gsWidth && t->nativeHeight == t->gsHeight && t->samples <= 1) return false;
    if (!rvg_target_remake(t, t->gsWidth, t->gsHeight, linear_filter, 1)) return false;
    char key[48];
    std::snprintf(key, sizeof key, "rvg-gs-res-%dx%d", t->gsWidth, t->gsHeight);
    rvg_log_once(key, "rvg: the %dx%d buffer at block 0x%X %s: drawn at GS resolution from now on", t->gsWidth,
                 t->gsHeight, t->block, reason);
    return true;
}
