// Copies of targets for reading, the resolves of multisampled ones, the views handed out, and the
// stencil that holds a colour target's alpha mirror.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_state_cache.h"
#include "engine/rvg/draws/rvg_job_marks.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_target_calls.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/targets/rvg_targets_services.h"

namespace {

constexpr int kCopyMark = 10;
constexpr int kCopySection = 10;

// Indexed by copy reason; entry 0 also serves as the label for a reason outside the table.
const char* const kReasonLabels[kRvgCopyReasons] = {
    "copy: other", "copy: DATE", "copy: C = Ad", "copy: a target texture", "copy: a Z texture",
};

RvgCopyCounters g_counters{};

// KZ8PC_RVG_COPY_WHOLE above 0: every copy whole (a diagnostic of the partial copies).
bool copy_whole_setting() {
    // -1 means the variable has not been read yet; the first call settles it at 0 or 1, so a later
    // change of the environment has no effect.
    static int on = -1;
    if (on < 0) {
        const char* text = std::getenv("KZ8PC_RVG_COPY_WHOLE");
        on = text && std::atoi(text) > 0 ? 1 : 0;
    }
    return on == 1;
}

// KZ8PC_RVG_DATE_COPY=4: a partial copy covers at most 16 x 16 pixels.
bool date_copy_small() {
    static int on = -1;
    if (on < 0) {
        const char* text = std::getenv("KZ8PC_RVG_DATE_COPY");
        on = text && std::strcmp(text, "4") == 0 ? 1 : 0;
    }
    return on == 1;
}

// What rvg_target_copy returns when no copy could be made: a single-sampled target's own live
// view, or null for a multisampled one, whose contents cannot be bound as a plain 2D texture.
ID3D11ShaderResourceView* fallback_view(NativeTarget* t) { return t->samples < 2 ? t->srv.get() : nullptr; }

// Creates the single-sampled texture that rvg_target_copy fills, at the target's size and format,
// with the views its filling needs. A multisampled source is resolved by a pass, so its copy must
// be bindable as an output; a single-sampled source is copied directly and needs the shader view
// alone.
bool make_copy(NativeTarget* t) {
    D3D11_TEXTURE2D_DESC desc{};
    t->texture->GetDesc(&desc);
    bool multisampled = t->samples > 1;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.MiscFlags = 0;
    if (multisampled && t->isDepth) desc.BindFlags = D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
    else if (multisampled) desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    else desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ID3D11Device* device = rvg_device();
    if (FAILED(device->CreateTexture2D(&desc, nullptr, rvg_holder_reset(t->copyTexture)))) {
        // An empty copyTexture makes the next rvg_target_copy try again.
        rvg_holder_release(t->copyTexture);
        return false;
    }
    if (multisampled && !t->isDepth &&
        FAILED(device->CreateRenderTargetView(t->copyTexture.get(), nullptr, rvg_holder_reset(t->copyRtv)))) {
        // Not fatal: without copyRtv, rvg_target_copy resolves the whole texture instead of
        // drawing the written part.
        rvg_holder_release(t->copyRtv);
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    // A typeless depth texture needs an explicit view format; this one exposes the 32-bit depth
    // plane and leaves the stencil out.
    view.Format = t->isDepth ? DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS : DXGI_FORMAT_R8G8B8A8_UNORM;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MostDetailedMip = 0;
    view.Texture2D.MipLevels = 1;
    if (FAILED(device->CreateShaderResourceView(t->copyTexture.get(), &view, rvg_holder_reset(t->copySrv)))) {
        rvg_target_drop_copy(t);
        return false;
    }
    // The depth resolve writes through the depth output, so its copy needs a depth view, and
    // without one the copy is of no use and is dropped whole.
    if (multisampled && t->isDepth) {
        D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
        dsv.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
        dsv.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        if (FAILED(device->CreateDepthStencilView(t->copyTexture.get(), &dsv, rvg_holder_reset(t->copyDsv)))) {
            rvg_target_drop_copy(t);
            return false;
        }
    }
    // Version 0 means nothing has been copied in yet and rules out a partial copy, which would
    // leave the rest of the new texture undefined.
    t->copyVersion = 0;
    return true;
}

// True when the drawn rectangle reaches every edge, as 0,0 to 1280,896 does on a 1280x896 target;
// a whole copy then does the same work without a box.
bool covers_whole(const NativeTarget* t) {
    return t->drawnLeft <= 0 && t->drawnTop <= 0 && t->drawnRight >= t->nativeWidth &&
           t->drawnBottom >= t->nativeHeight;
}

// Resolve passes keep the full viewport even for a part, so that the full-screen triangle maps
// each pixel to the texel at the same place; the scissor does the narrowing.
RvgViewport whole_viewport(const NativeTarget* t) {
    return RvgViewport{0.0f, 0.0f, float(t->nativeWidth), float(t->nativeHeight), 0.0f, 1.0f};
}

// The CPU profile mark of a copy, closed on every way out.
struct CopyMark {
    // Read once, before the constructor's body runs, so that the mark is closed exactly when it
    // was opened, even if profiling is switched in between.
    bool open = rvg_profiling();
    CopyMark() {
        if (open) rvg_profile_mark(kCopyMark);
    }
    ~CopyMark() {
        if (open) rvg_profile_end();
    }
};

}  // namespace

const char* rvg_copy_reason_label(int reason) {
    return kReasonLabels[reason >= 0 && reason < kRvgCopyReasons ? reason : 0];
}

void rvg_copy_counters(RvgCopyCounters* out) { *out = g_counters; }

// Releases the copy and all its views together. Needed whenever the target's size or sample count
// changes, because the copy is matched to the old surfaces; version 0 makes the next fill a whole
// one.
void rvg_target_drop_copy(NativeTarget* t) {
    rvg_holder_release(t->copyTexture);
    rvg_holder_release(t->copySrv);
    rvg_holder_release(t->copyDsv);
    rvg_holder_release(t->copyRtv);
    t->copyVersion = 0;
}

// Brings the target's single-sampled copy up to contentsVersion and returns its view; null for a
// null target or one without a texture. With copyVersion 6 and two noted draws since,
// contentsVersion and drawnVersion are both 8 and the union of the two rectangles is copied over
// the older picture.
ID3D11ShaderResourceView* rvg_target_copy(NativeTarget* t, bool whole, int reason) {
    if (!t) return nullptr;
    // The drawn rectangle a partial copy reads, and the version it compares, are whole.
    rvg_job_targets_apply(t);
    CopyMark mark;
    if (!t->texture) return nullptr;
    if (!t->copyTexture && !make_copy(t)) return fallback_view(t);
    // Nothing was written since the last copy, so it is handed out again without a GPU call and
    // without counting a reason.
    if (t->copyVersion == t->contentsVersion) return t->copySrv.get();

    int previous = rvg_gpu_section(kCopySection);
    if (reason >= 0 && reason < kRvgCopyReasons) ++g_counters.reasons[reason];
    const char* label = rvg_copy_reason_label(reason);
    bool multisampled = t->samples > 1;
    // A part is enough only if the copy already holds an older picture and the drawn rectangle
    // accounts for every change since. A re-make raises contentsVersion alone, the versions then
    // differ, and all of it is copied. Depth is excluded because Direct3D 11 copies depth-stencil
    // resources by whole subresource only.
    bool partial = !whole && !copy_whole_setting() && !t->isDepth && t->copyVersion != 0 &&
                   t->drawnVersion == t->contentsVersion && !covers_whole(t);
    // The partial resolve draws from msSrv into copyRtv; lacking either, the whole resolve still
    // works.
    if (partial && multisampled && (!t->copyRtv || !t->msSrv)) partial = false;
    if (partial) {
        // An empty rectangle means that the draws since the last copy touched no pixel: no call is
        // made, yet the versions below still advance.
        if (t->drawnRight > t->drawnLeft && t->drawnBottom > t->drawnTop) {
            if (multisampled) {
                rvg_resolve_colour_part(t);
            } else {
                // Right and bottom are exclusive, as in the drawn rectangle; depth 0 to 1 is the
                // single slice of a 2D texture.
                D3D11_BOX box{UINT(t->drawnLeft), UINT(t->drawnTop), 0, UINT(t->drawnRight), UINT(t->drawnBottom), 1};
                if (date_copy_small()) {
                    box.right = std::min(box.right, box.left + 16);
                    box.bottom = std::min(box.bottom, box.top + 16);
                }
                int32_t pixels = int32_t((box.right - box.left) * (box.bottom - box.top));
                uint32_t capture = rvg_targets_capture_op(t, kRvgCaptureCopy, label, pixels);
                rvg_targets_copy_region(t->copyTexture.get(), t->texture.get(), box, capture);
            }
        }
        ++g_counters.partial;
    } else {
        int32_t pixels = t->nativeWidth * t->nativeHeight;
        // ResolveSubresource does not handle depth formats, hence a pass for depth and the direct
        // resolve for colour.
        if (multisampled && t->isDepth) {
            rvg_resolve_depth(t);
        } else if (multisampled) {
            uint32_t capture = rvg_targets_capture_op(t, kRvgCaptureResolve, "colour resolve, whole", pixels);
            rvg_targets_resolve(t->copyTexture.get(), t->texture.get(), capture);
        } else {
            uint32_t capture = rvg_targets_capture_op(t, kRvgCaptureCopy, label, pixels);
            rvg_targets_copy(t->copyTexture.get(), t->texture.get(), capture);
        }
        ++g_counters.whole;
    }
    // From here the copy matches the target. The rectangle is emptied and drawnVersion brought
    // level, so that rvg_target_mark_drawn starts a new rectangle; left behind, it would mark the
    // whole target as changed.
    t->copyVersion = t->contentsVersion;
    t->drawnVersion = t->contentsVersion;
    t->drawnLeft = t->drawnTop = t->drawnRight = t->drawnBottom = 0;
    rvg_gpu_section(previous);
    return t->copySrv.get();
}

// A view to read the target through: its own when single-sampled, with no copy made, otherwise
// that of the up-to-date resolve. Null if the resolve's texture could not be made.
ID3D11ShaderResourceView* rvg_target_srv(NativeTarget* t) {
    if (!t) return nullptr;
    return t->samples < 2 ? t->srv.get() : rvg_target_copy(t, true, kRvgCopyOther);
}

// The same choice as rvg_target_srv, but returning the texture itself; the copy's texture is
// borrowed and goes when the copy is dropped.
ID3D11Texture2D* rvg_target_single_sample(NativeTarget* t) {
    if (!t) return nullptr;
    if (t->samples < 2) return t->texture.get();
    if (!rvg_target_copy(t, true, kRvgCopyOther)) return nullptr;
    return t->copyTexture.get();
}

// Notes a write in native pixels, right and bottom exclusive, by growing the drawn rectangle and
// raising contentsVersion. The result is one bounding box: 10..20 and then 40..60 give 10..60, gap
// included.
void rvg_target_mark_drawn(NativeTarget* t, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (t->drawnVersion == t->contentsVersion) {
        // The copy casts these edges to UINT, so a negative one would become a huge coordinate.
        left = std::clamp(left, 0, t->nativeWidth);
        right = std::clamp(right, 0, t->nativeWidth);
        top = std::clamp(top, 0, t->nativeHeight);
        bottom = std::clamp(bottom, 0, t->nativeHeight);
        if (left < right && top < bottom) {
            // An empty rectangle is replaced, not merged: after a copy it is 0,0,0,0, and a union
            // with 100..200 would stretch to 0..200.
            if (t->drawnLeft < t->drawnRight && t->drawnTop < t->drawnBottom) {
                t->drawnLeft = std::min(t->drawnLeft, left);
                t->drawnTop = std::min(t->drawnTop, top);
                t->drawnRight = std::max(t->drawnRight, right);
                t->drawnBottom = std::max(t->drawnBottom, bottom);
            } else {
                t->drawnLeft = left;
                t->drawnTop = top;
                t->drawnRight = right;
                t->drawnBottom = bottom;
            }
        }
    } else {
        // The contents changed without a noted rectangle (a re-make): all of it is new.
        t->drawnLeft = 0;
        t->drawnTop = 0;
        t->drawnRight = t->nativeWidth;
        t->drawnBottom = t->nativeHeight;
    }
    // Raised even for a draw that was clipped away. Both versions move together, which is what
    // tells the next copy that the rectangle is complete.
    ++t->contentsVersion;
    t->drawnVersion = t->contentsVersion;
}

// Draws the multisampled colour into the copy, with the scissor keeping pixels outside the drawn
// rectangle as they were. Needs copyRtv and msSrv, which rvg_target_copy checks. The pass binds
// its own targets and states, so the remembered bindings are forgotten on both sides of it.
void rvg_resolve_colour_part(NativeTarget* t) {
    rvg_bound_state_forget();
    D3D11_RECT scissor{t->drawnLeft, t->drawnTop, t->drawnRight, t->drawnBottom};
    rvg_targets_begin_pass_scissored(t->copyRtv.get(), whole_viewport(t), scissor, rvg_raster_state(0, 1),
                                     rvg_blend_state_off(15), rvg_depth_state(0, 1, 0, 0, 0));
    rvg_set_vertex_stage(2);
    rvg_set_pixel_shader(9);
    uint32_t capture =
        rvg_targets_capture_op(t, kRvgCaptureResolve, "colour resolve of the part written (a pass)", 3);
    rvg_targets_draw_pass(t->msSrv.get(), capture);
    rvg_bound_state_forget();
}

// Fills the copy's depth by a full-screen pass with no render target bound. It covers the whole
// target, since depth has no partial path.
void rvg_resolve_depth(NativeTarget* t) {
    rvg_bound_state_forget();
    rvg_targets_begin_pass(t->copyDsv.get(), whole_viewport(t), rvg_raster_state(0, 0), rvg_blend_state_off(0),
                           rvg_depth_state(0, 1, 1, 0, 0));
    rvg_set_vertex_stage(2);
    rvg_set_pixel_shader(7);
    uint32_t capture = rvg_targets_capture_op(t, kRvgCaptureResolve, "depth resolve (a pass)", 3);
    rvg_targets_draw_pass_2(t->msSrv.get(), capture);
    rvg_bound_state_forget();
}

// Finds the depth-stencil view whose stencil holds the alpha mirror of `c`. With a depth target
// `d`, that is d's own stencil, which one colour target at a time can own. Without one, it is the
// last partner's stencil if still owned and of matching shape, else a private buffer. mirrorInStep
// 0 on return means that the stencil does not hold the current alpha.
ID3D11DepthStencilView* rvg_mirror_stencil(NativeTarget* c, NativeTarget* d, bool claim) {
    if (!c || c->isDepth) return nullptr;
    if (d) {
        // The mirror lived in the former partner's stencil, so a change of partner loses it.
        if (c->depthPartner != d) {
            c->depthPartner = d;
            c->mirrorInStep = 0;
        }
        if (d->mirrorOwner == c) return d->dsv.get();
        if (claim) {
            // Taking the stencil over destroys the previous owner's mirror, so that target must be
            // told.
            if (d->mirrorOwner) d->mirrorOwner->mirrorInStep = 0;
            d->mirrorOwner = c;
        }
        // Reached with or without a claim: until now this stencil held something other than c's
        // alpha.
        c->mirrorInStep = 0;
        return d->dsv.get();
    }
    NativeTarget* partner = c->depthPartner;
    // Direct3D 11 requires a render target and depth view bound together to agree in size and
    // sample count, and either may have been re-made since.
    if (partner && partner->mirrorOwner == c && partner->nativeWidth == c->nativeWidth &&
        partner->nativeHeight == c->nativeHeight && partner->samples == c->samples && partner->dsv) {
        return partner->dsv.get();
    }
    int32_t samples = std::max(1, c->samples);
    // A private buffer left from before a re-make no longer fits and is built anew.
    if (c->mirrorTexture) {
        D3D11_TEXTURE2D_DESC desc{};
        c->mirrorTexture->GetDesc(&desc);
        if (desc.Width != UINT(c->nativeWidth) || desc.Height != UINT(c->nativeHeight) ||
            desc.SampleDesc.Count != UINT(samples)) {
            rvg_holder_release(c->mirrorTexture);
            rvg_holder_release(c->mirrorDsv);
        }
    }
    if (!c->mirrorDsv) {
        D3D11_TEXTURE2D_DESC desc = rvg_target_desc(c->nativeWidth, c->nativeHeight, DXGI_FORMAT_R32G8X24_TYPELESS,
                                                    samples, D3D11_BIND_DEPTH_STENCIL);
        D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
        dsv.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
        dsv.ViewDimension = samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
        ID3D11Device* device = rvg_device();
        if (FAILED(device->CreateTexture2D(&desc, nullptr, rvg_holder_reset(c->mirrorTexture))) ||
            FAILED(device->CreateDepthStencilView(c->mirrorTexture.get(), &dsv, rvg_holder_reset(c->mirrorDsv)))) {
            // Both are released so that no half-made pair survives; the partner link is still
            // untouched at this point.
            rvg_holder_release(c->mirrorTexture);
            rvg_holder_release(c->mirrorDsv);
            rvg_log_once("rvg-mirror-create",
                         "rvg: no stencil buffer for the alpha mirror of a %dx%d target: its DATE draws read a copy",
                         c->nativeWidth, c->nativeHeight);
            return nullptr;
        }
        c->mirrorInStep = 0;
    }
    // The mirror moves to the private buffer: ownership of the partner's stencil is given up, and
    // the alpha has to be written again.
    if (c->depthPartner) {
        if (c->depthPartner->mirrorOwner == c) c->depthPartner->mirrorOwner = nullptr;
        c->depthPartner = nullptr;
        c->mirrorInStep = 0;
    }
    return c->mirrorDsv.get();
}

void rvg_mirror_mark_stale(NativeTarget* t) {
    if (t) t->mirrorInStep = 0;
}

// For when every mirror at once may have fallen behind; a target without a mirror is unaffected by
// it.
void rvg_mirrors_mark_stale() {
    for (int32_t i = 0, n = rvg_targets_count(); i < n; ++i) rvg_mirror_mark_stale(rvg_target_at_index(i));
}
