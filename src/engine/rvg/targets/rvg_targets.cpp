/*
 * Keeps the registry of native render targets that stand in for GS buffers: a draw asks for the
 * colour or depth target of a block, and the registry finds a matching one or makes it. Nearly all
 * state sits in the one Registry `g`, whose generation number rises whenever a remembered answer
 * could be wrong. At each frame's end, targets that are unused, freed or too many are retired, and
 * their surfaces wait as spares for a new target of the same shape. Changes of output scale,
 * antialiasing or environment map detail re-make the live targets in place, so pointers to them
 * stay valid.
 */
#include "engine/rvg/targets/rvg_targets.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/log/log.h"
#include "devices/gpu/gpu.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_target_math.h"
#include "engine/rvg/draws/rvg_job_marks.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_target_calls.h"
#include "engine/rvg/targets/rvg_targets_services.h"
#include "files/settings/settings.h"

namespace {

// Both limits hold at once: at most 32 spares, and at most 0x30000000 bytes (768 MB) between them.
constexpr size_t kSpareLimit = 32;
constexpr uint64_t kSpareBytes = 0x30000000ull;

// The surfaces of a retired target with the properties a new target must match exactly to take
// them over.
struct SpareSurface {
    uint32_t isDepth = 0;
    int32_t nativeWidth = 0, nativeHeight = 0, samples = 1;
    uint64_t bytes = 0, keptAtFrame = 0;
    RvgHolder<ID3D11Texture2D> texture;
    RvgHolder<ID3D11RenderTargetView> rtv;
    RvgHolder<ID3D11DepthStencilView> dsv, readOnlyDsv;
    RvgHolder<ID3D11ShaderResourceView> srv, msSrv;
};

// What is known about the buffer at a block: its GS size, and how many times finer than the output
// scale it is drawn. A noted size overrides the one a caller passes.
struct BufferNote {
    int32_t gsWidth = 0, gsHeight = 0, psm = 0;
    float detailX = 1.0f, detailY = 1.0f;
};

// The last colour lookup, keyed by the size the caller asked for, before notes apply. It counts
// only while its generation equals the registry's.
struct ColourMemo {
    uint32_t generation = 0, block = 0;
    int32_t width = 0, height = 0;
    NativeTarget* target = nullptr;
};
// The last depth lookup, keyed by native size and sample count, because a depth target is matched
// to the colour target it is drawn with.
struct DepthMemo {
    uint32_t generation = 0, block = 0;
    int32_t width = 0, height = 0, samples = 0;
    NativeTarget* target = nullptr;
};

// The last target made, for the report line.
struct LastMade {
    uint32_t block = 0;
    uint8_t isDepth = 0;
    int32_t gsWidth = 0, gsHeight = 0, nativeWidth = 0, nativeHeight = 0, samples = 1;
};

// `list` owns the targets; the memos, partner links and mirror owners are plain pointers into it
// and must be cleared or outdated before a target goes.
struct Registry {
    std::vector<std::unique_ptr<NativeTarget>> list;
    std::vector<std::unique_ptr<SpareSurface>> spares;
    uint64_t spareBytes = 0;
    uint32_t generation = 1;
    uint64_t frame = 1;
    uint32_t made = 0, taken = 0, retired = 0;
    // The report's window of 600 frames.
    int32_t windowMade = 0;
    uint64_t windowBytes = 0;
    LastMade lastMade;
    int32_t reports = 0;
    uint32_t reportedMade = 0, reportedTaken = 0;
    std::map<uint32_t, BufferNote> notes;
    ColourMemo colourMemo;
    DepthMemo depthMemo;
    // Block numbers are unsigned and compared as 64-bit values, so -1 matches no block.
    int64_t displayed = -1;
    float scale[2] = {1.0f, 1.0f};
    float fitRatio = 0.0f;
    uint8_t spanScreens = 0;
    RvgScaleHysteresis hysteresis;
    int32_t msaaRequested = -1, msaaCurrent = 1;
    int32_t depthLogLines = -1;  // -1: KZ8PC_DEPTH_LOG not read yet
};
Registry g;
// Read by the executor's draws on its own thread.
std::atomic<uint8_t> g_agss{0};

// Hands the reference over without touching its count: what `to` held is released first, and
// `from` ends up empty so that it cannot release the object again.
template <class T, class U>
void move_holder(RvgHolder<T>& to, RvgHolder<U>& from) {
    rvg_holder_release(to);
    to.object = from.object;
    from.object = nullptr;
}

// Skips 0 on wrap-around, because empty memos carry generation 0 and must not look current.
void advance_generation() {
    if (++g.generation == 0) g.generation = 1;
}

// The shader view goes to msSrv or srv by sample count, and readers choose between the two by the
// same test. On failure the parts already made stay in the target for the caller to release.
bool make_colour(NativeTarget* t, int32_t samples) {
    D3D11_TEXTURE2D_DESC desc = rvg_target_desc(t->nativeWidth, t->nativeHeight, DXGI_FORMAT_R8G8B8A8_UNORM, samples,
                                                D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    ID3D11Device* device = rvg_device();
    if (FAILED(device->CreateTexture2D(&desc, nullptr, rvg_holder_reset(t->texture)))) return false;
    if (FAILED(device->CreateRenderTargetView(t->texture.get(), nullptr, rvg_holder_reset(t->rtv)))) return false;
    return SUCCEEDED(device->CreateShaderResourceView(t->texture.get(), nullptr,
                                                      rvg_holder_reset(samples > 1 ? t->msSrv : t->srv)));
}

// The texture is typeless so that one allocation can carry both a depth-stencil view and a shader
// view of its depth.
bool make_depth(NativeTarget* t, int32_t samples) {
    D3D11_TEXTURE2D_DESC desc = rvg_target_desc(t->nativeWidth, t->nativeHeight, DXGI_FORMAT_R32G8X24_TYPELESS, samples,
                                                D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
    ID3D11Device* device = rvg_device();
    if (FAILED(device->CreateTexture2D(&desc, nullptr, rvg_holder_reset(t->texture)))) return false;
    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
    dsv.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    dsv.ViewDimension = samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    if (FAILED(device->CreateDepthStencilView(t->texture.get(), &dsv, rvg_holder_reset(t->dsv)))) return false;
    // Depth bound through a read-only view can be tested while a shader reads it. The flag is set
    // on the same description after the writable view has been made from it.
    if (samples <= 1) {
        // A failed read-only view only leaves the slot empty.
        dsv.Flags = D3D11_DSV_READ_ONLY_DEPTH;
        if (FAILED(device->CreateDepthStencilView(t->texture.get(), &dsv, rvg_holder_reset(t->readOnlyDsv)))) {
            rvg_holder_release(t->readOnlyDsv);
        }
    }
    // Exposes the depth plane as a float; the stencil is not readable through this view.
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
    if (samples > 1) {
        srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
    } else {
        srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        srv.Texture2D.MipLevels = 1;
    }
    return SUCCEEDED(device->CreateShaderResourceView(t->texture.get(), &srv,
                                                      rvg_holder_reset(samples > 1 ? t->msSrv : t->srv)));
}

// Looks a note up without creating one, unlike g.notes[block]. The pointer stays valid while other
// notes are added, as map nodes do not move.
bool note_size(uint32_t block, BufferNote** out) {
    auto it = g.notes.find(block);
    *out = it == g.notes.end() ? nullptr : &it->second;
    return *out != nullptr;
}

// Pending job marks and queued alpha-bounds records refer to the target by address, so both are
// settled before its memory goes.
void destroy(std::unique_ptr<NativeTarget>& target) {
    rvg_job_targets_apply(target.get());
    rvg_targets_alpha_bounds_settle(target.get());
    // Holders release through the deferred release when the D3D thread runs.
    target.reset();
}

// Takes a target out of the registry. Links and VRAM references are cut while it still exists, and
// its surfaces are moved to the spares before destruction would release them. The erase shifts
// later targets down by one, so a caller's loop must look at the same index again.
void retire(size_t index) {
    NativeTarget* t = g.list[index].get();
    rvg_target_forget_links(t);
    rvg_vram_forget_target(t);
    rvg_target_keep_surfaces(t);
    ++g.retired;
    destroy(g.list[index]);
    g.list.erase(g.list.begin() + std::ptrdiff_t(index));
    advance_generation();
}

}  // namespace

// Makes a target, clears it and registers it; null, with nothing registered, if its surfaces fail.
// The detail factors are not set here: a caller that wants others than the defaults sets them
// afterwards.
NativeTarget* rvg_target_create(uint32_t block, bool is_depth, int32_t fbw, int32_t psm, int32_t gs_width,
                                int32_t gs_height, int32_t native_width, int32_t native_height, int32_t samples) {
    auto target = std::make_unique<NativeTarget>();
    NativeTarget* t = target.get();
    t->block = block;
    t->isDepth = is_depth ? 1 : 0;
    t->psm = psm;
    t->nativeWidth = native_width;
    t->nativeHeight = native_height;
    t->samples = samples;
    // Needs the native size assigned above, from which the scale is derived.
    rvg_target_set_geometry(t, fbw, gs_width, gs_height);
    t->lastUsedFrame = g.frame;
    if (!rvg_target_make_surfaces(t)) {
        rvg_log_once("rvg-target-create", "rvg: could not create a %dx%d render target", native_width, native_height);
        destroy(target);
        return nullptr;
    }
    ++g.windowMade;
    g.windowBytes += rvg_target_bytes(t);
    g.lastMade = LastMade{block, t->isDepth, gs_width, gs_height, native_width, native_height, samples};
    g.list.push_back(std::move(target));
    advance_generation();
    if (rvg_flicker_enabled()) {
        rvg_flicker_note("%s target made at 0x%X: GS %dx%d, native %dx%d, %d sample(s)",
                         is_depth ? "a depth" : "a colour", block, gs_width, gs_height, native_width, native_height,
                         samples);
    }
    return t;
}

// Gives a target its surfaces from its own size and sample count, from a spare if one fits, and
// clears them. Also used on a live target by remake_depth.
bool rvg_target_make_surfaces(NativeTarget* t) {
    // Just one of the two views is set for a given sample count; the other would otherwise survive
    // a change of count and point at the old texture.
    rvg_holder_release(t->srv);
    rvg_holder_release(t->msSrv);
    t->drawnVersion = 0;
    int32_t samples = std::max(1, t->samples);
    // A spare still holds its former owner's picture and a new texture has undefined contents, so
    // both go through the clear below.
    if (!rvg_target_take_spare(t)) {
        ++g.made;
        if (!(t->isDepth ? make_depth(t, samples) : make_colour(t, samples))) return false;
    }
    if (t->isDepth) {
        uint32_t capture = rvg_targets_capture_op(t, kRvgCaptureTargetMade, "a depth target made: cleared", 0);
        rvg_targets_clear_depth(t->dsv.get(), capture);
    } else {
        // The clear is to transparent black, which the bookkeeping repeats: alpha bounds 0,
        // cleared colour 0, known alpha 0. The bounds are zeroed after the clear so that they
        // change in the same order as the pixels, and the queue position is taken behind both.
        uint32_t capture = rvg_targets_capture_op(t, kRvgCaptureTargetMade, "a colour target made: cleared", 0);
        rvg_targets_clear_color(t->rtv.get(), capture);
        rvg_targets_alpha_bounds_zero(t);
        t->clearQueuePosition = rvg_d3d_queue.write;
        t->clearedColour = 0;
        t->knownAlpha = 0;
    }
    return true;
}

// Records the GS size and derives the scale as native over GS: 1280 native pixels for 640 give
// 2.0. A GS size of 0 or less gives 1.0 rather than a division by zero. The native size must be
// current, and the generation rises only if something really changed.
void rvg_target_set_geometry(NativeTarget* t, int32_t fbw, int32_t gs_width, int32_t gs_height) {
    float sx = gs_width > 0 ? float(t->nativeWidth) / float(gs_width) : 1.0f;
    float sy = gs_height > 0 ? float(t->nativeHeight) / float(gs_height) : 1.0f;
    if (fbw != t->fbw || gs_width != t->gsWidth || gs_height != t->gsHeight || sx != t->scaleX || sy != t->scaleY) {
        advance_generation();
    }
    t->fbw = fbw;
    t->gsWidth = gs_width;
    t->gsHeight = gs_height;
    t->scaleX = sx;
    t->scaleY = sy;
}

uint64_t rvg_target_bytes(const NativeTarget* t) {
    return rvg_target_bytes_of(t->isDepth != 0, t->samples, t->nativeWidth, t->nativeHeight);
}

// Moves a retiring target's surfaces into a spare. With no texture, or a limit reached, they stay
// in the target and are released with it. The copy and the private mirror are not kept.
void rvg_target_keep_surfaces(NativeTarget* t) {
    if (!t->texture) return;
    uint64_t bytes = rvg_target_bytes(t);
    if (g.spares.size() >= kSpareLimit || g.spareBytes + bytes > kSpareBytes) return;
    auto spare = std::make_unique<SpareSurface>();
    spare->isDepth = t->isDepth;
    spare->nativeWidth = t->nativeWidth;
    spare->nativeHeight = t->nativeHeight;
    spare->samples = std::max(1, t->samples);
    spare->bytes = bytes;
    spare->keptAtFrame = g.frame;
    move_holder(spare->texture, t->texture);
    move_holder(spare->rtv, t->rtv);
    move_holder(spare->dsv, t->dsv);
    move_holder(spare->readOnlyDsv, t->readOnlyDsv);
    move_holder(spare->srv, t->srv);
    move_holder(spare->msSrv, t->msSrv);
    g.spareBytes += bytes;
    g.spares.push_back(std::move(spare));
}

// Takes the first spare that agrees in kind, native size and sample count. Block and GS size do
// not matter, which is what lets a buffer that moves in VRAM reuse its surfaces.
bool rvg_target_take_spare(NativeTarget* t) {
    int32_t samples = std::max(1, t->samples);
    for (size_t i = 0; i < g.spares.size(); ++i) {
        SpareSurface& s = *g.spares[i];
        if (s.isDepth != t->isDepth || s.nativeWidth != t->nativeWidth || s.nativeHeight != t->nativeHeight ||
            s.samples != samples) {
            continue;
        }
        move_holder(t->texture, s.texture);
        move_holder(t->rtv, s.rtv);
        move_holder(t->dsv, s.dsv);
        move_holder(t->readOnlyDsv, s.readOnlyDsv);
        move_holder(t->srv, s.srv);
        move_holder(t->msSrv, s.msSrv);
        g.spareBytes -= s.bytes;
        // Its holders were emptied by the moves, so erasing the record releases nothing the target
        // now owns.
        g.spares.erase(g.spares.begin() + std::ptrdiff_t(i));
        ++g.taken;
        return true;
    }
    return false;
}

// Several sizes can live at one block; the most recently used wins, and on a tie the one earlier
// in the list.
NativeTarget* rvg_target_latest_at(uint32_t block, bool is_depth) {
    NativeTarget* best = nullptr;
    for (auto& t : g.list) {
        if (t->block != block || t->isDepth != uint8_t(is_depth)) continue;
        if (!best || t->lastUsedFrame > best->lastUsedFrame) best = t.get();
    }
    return best;
}

NativeTarget* rvg_colour_target_at(uint32_t block) { return rvg_target_latest_at(block, false); }

NativeTarget* rvg_colour_target_exact(uint32_t block, int32_t gs_width, int32_t gs_height) {
    for (auto& t : g.list) {
        if (!t->isDepth && t->block == block && t->gsWidth == gs_width && t->gsHeight == gs_height) return t.get();
    }
    return nullptr;
}

// Compares addresses without reading through the pointer, so it may be asked about a target that
// was already destroyed. True says no more than that a live target is at this address.
bool rvg_target_alive(const NativeTarget* target) {
    for (auto& t : g.list) {
        if (t.get() == target) return true;
    }
    return false;
}

void rvg_targets_statistics(int32_t* count, uint32_t* made, uint32_t* taken, uint32_t* retired) {
    if (count) *count = int32_t(g.list.size());
    if (made) *made = g.made;
    if (taken) *taken = g.taken;
    if (retired) *retired = g.retired;
}

uint64_t rvg_targets_frame_number() { return g.frame; }
uint32_t rvg_targets_generation() { return g.generation; }
void rvg_targets_generation_advance() { advance_generation(); }
int32_t rvg_targets_count() { return int32_t(g.list.size()); }
NativeTarget* rvg_target_at_index(int32_t index) {
    return index >= 0 && size_t(index) < g.list.size() ? g.list[size_t(index)].get() : nullptr;
}
int32_t rvg_targets_spare_count() { return int32_t(g.spares.size()); }

// Clears other targets' pointers to one that is about to go. A colour target that loses its
// partner also loses the mirror held in the partner's stencil.
void rvg_target_forget_links(NativeTarget* target) {
    for (auto& t : g.list) {
        if (t->depthPartner == target) {
            t->depthPartner = nullptr;
            t->mirrorInStep = 0;
        }
        if (t->mirrorOwner == target) t->mirrorOwner = nullptr;
    }
}

void rvg_native_size(int32_t gs_width, int32_t gs_height, int32_t* native_width, int32_t* native_height,
                     float detail_x, float detail_y) {
    rvg_native_size_at(gs_width, gs_height, g.scale[0], g.scale[1], detail_x, detail_y, native_width, native_height);
}

// The GS size to use for a block: the noted one if both its sides are positive, else the caller's,
// then passed through rvg_noted_limit.
void rvg_buffer_size_noted(uint32_t block, int32_t gs_width, int32_t gs_height, int32_t* out_width,
                           int32_t* out_height) {
    BufferNote* note = nullptr;
    if (note_size(block, &note) && note->gsWidth > 0 && note->gsHeight > 0) {
        gs_width = note->gsWidth;
        gs_height = note->gsHeight;
    }
    *out_width = rvg_noted_limit(gs_width);
    *out_height = rvg_noted_limit(gs_height);
}

// Finds or makes the colour target of a block. Using a target stamps the current frame and clears
// freedAtFrame, which cancels a retirement that was pending.
NativeTarget* rvg_target_for_block(uint32_t block, int32_t fbw, int32_t psm, int32_t gs_width, int32_t gs_height) {
    ColourMemo& m = g.colourMemo;
    // The key is the caller's raw size, although a note may change the result; this holds because
    // setting a different note raises the generation.
    if (m.generation == g.generation && m.block == block && m.width == gs_width && m.height == gs_height &&
        m.target) {
        m.target->fbw = fbw;
        m.target->psm = psm;
        m.target->lastUsedFrame = g.frame;
        m.target->freedAtFrame = 0;
        return m.target;
    }
    int32_t w = 0, h = 0;
    rvg_buffer_size_noted(block, gs_width, gs_height, &w, &h);
    float dx = 1.0f, dy = 1.0f;
    BufferNote* note = nullptr;
    // The detail belongs to the noted size. If the size in use differs, for instance because the
    // limit altered it, the plain output scale applies.
    if (note_size(block, &note) && note->gsWidth == w && note->gsHeight == h) {
        dx = note->detailX;
        dy = note->detailY;
    }
    NativeTarget* found = nullptr;
    // Detail is part of the match, so changing it leads to a new target and the old one ages out.
    for (auto& t : g.list) {
        if (!t->isDepth && t->block == block && t->gsWidth == w && t->gsHeight == h && t->detailX == dx &&
            t->detailY == dy) {
            found = t.get();
            break;
        }
    }
    if (found) {
        found->lastUsedFrame = g.frame;
        found->freedAtFrame = 0;
        found->fbw = fbw;
        found->psm = psm;
    } else {
        int32_t nw = 0, nh = 0;
        rvg_native_size(w, h, &nw, &nh, dx, dy);
        found = rvg_target_create(block, false, fbw, psm, w, h, nw, nh, g.msaaCurrent);
        if (!found) return nullptr;
        // Without these the next search would miss the target and make another one.
        found->detailX = dx;
        found->detailY = dy;
        if (dx != 1.0f || dy != 1.0f) {
            char key[64];
            std::snprintf(key, sizeof key, "rvg-detail-%dx%d-%.2fx%.2f", w, h, double(dx), double(dy));
            rvg_log_once(key,
                         "rvg: the %dx%d buffer at block 0x%X drawn at %.2f x %.2f times the output scale "
                         "(native %dx%d; [Graphics] ReflectionResolution)",
                         w, h, block, double(dx), double(dy), nw, nh);
        }
    }
    // Stored last: creation raises the generation, and a memo stamped earlier would already be
    // outdated.
    m = ColourMemo{g.generation, block, gs_width, gs_height, found};
    return found;
}

// Finds or makes the depth target to bind with `colour`. Direct3D 11 needs equal size and sample
// count in both, so the match is on native size, and one Z block may have several depth targets.
// The GS size is not compared; rvg_depth_take_frame_size brings it into line.
NativeTarget* rvg_depth_for_block(uint32_t block, int32_t zpsm, NativeTarget* colour) {
    if (!colour) return nullptr;
    DepthMemo& m = g.depthMemo;
    auto use = [&](NativeTarget* t) {
        t->psm = zpsm;
        t->lastUsedFrame = g.frame;
        t->freedAtFrame = 0;
        return t;
    };
    if (m.generation == g.generation && m.block == block && m.width == colour->nativeWidth &&
        m.height == colour->nativeHeight && m.samples == colour->samples && m.target) {
        return use(m.target);
    }
    NativeTarget* other = nullptr;
    for (auto& t : g.list) {
        if (!t->isDepth || t->block != block) continue;
        if (t->nativeWidth == colour->nativeWidth && t->nativeHeight == colour->nativeHeight &&
            t->samples == colour->samples) {
            m = DepthMemo{g.generation, block, colour->nativeWidth, colour->nativeHeight, colour->samples, t.get()};
            return use(t.get());
        }
        // Kept just for the message about one Z block used at two sizes.
        if (!other) other = t.get();
    }
    if (other) {
        rvg_log_once("rvg-depth-sizes",
                     "rvg: Z buffer at block 0x%X used with targets of two sizes (%dx%d, %dx%d): separate native "
                     "depth buffers",
                     block, other->nativeWidth, other->nativeHeight, colour->nativeWidth, colour->nativeHeight);
    }
    NativeTarget* t = rvg_target_create(block, true, colour->fbw, zpsm, colour->gsWidth, colour->gsHeight,
                                        colour->nativeWidth, colour->nativeHeight, colour->samples);
    if (t) m = DepthMemo{g.generation, block, colour->nativeWidth, colour->nativeHeight, colour->samples, t};
    return t;
}

// The size the target should have at the present scale, which differs from nativeWidth and
// nativeHeight until it is re-made.
void rvg_target_native_size(const NativeTarget* t, int32_t* native_width, int32_t* native_height) {
    rvg_native_size(t->gsWidth, t->gsHeight, native_width, native_height, t->detailX, t->detailY);
}

// True when the caller may print one more line. The counter does double duty: 0 starts the
// allowance of 600 lines, and 600 means either spent or never switched on.
bool rvg_depth_log() {
    if (g.depthLogLines < 0) {
        const char* text = std::getenv("KZ8PC_DEPTH_LOG");
        g.depthLogLines = text && std::atoi(text) > 0 ? 0 : 600;
        if (g.depthLogLines == 0) {
            log_printf("rvg: logging depth target geometry and Z texture reads (KZ8PC_DEPTH_LOG, 600 lines)");
        }
    }
    if (g.depthLogLines >= 600) return false;
    ++g.depthLogLines;
    return true;
}

// Gives a depth target another GS layout while its surfaces and depth stay. With 1280 native
// pixels, going from 640 to 320 GS pixels changes the horizontal scale from 2.0 to 4.0, so that
// texel coordinates land where they should. The messages come first because they quote the old
// layout.
void rvg_depth_reshape(NativeTarget* t, int32_t fbw, int32_t gs_width, int32_t gs_height, const char* what) {
    if (t->fbw == fbw && t->gsWidth == gs_width && t->gsHeight == gs_height) return;
    char key[80];
    std::snprintf(key, sizeof key, "rvg-depth-geom-%X-%dx%d-%dx%d", t->block, t->gsWidth, t->gsHeight, gs_width,
                  gs_height);
    rvg_log_once(key, "rvg: Z buffer at block 0x%X now holds a %dx%d %s (it held a %dx%d one): its texels follow",
                 t->block, gs_width, gs_height, what, t->gsWidth, t->gsHeight);
    if (rvg_depth_log()) {
        log_printf("rvg depth: frame %llu: Z buffer at block 0x%X (native %dx%d) now holds a %dx%d %s, FBW %u (it "
                   "held a %dx%d one, FBW %u)",
                   static_cast<unsigned long long>(g.frame), t->block, t->nativeWidth, t->nativeHeight, gs_width,
                   gs_height, what, unsigned(fbw), t->gsWidth, t->gsHeight, unsigned(t->fbw));
    }
    rvg_target_set_geometry(t, fbw, gs_width, gs_height);
}

void rvg_depth_take_frame_size(NativeTarget* depth, NativeTarget* frame) {
    if (!depth || !frame) return;
    rvg_depth_reshape(depth, frame->fbw, frame->gsWidth, frame->gsHeight, "frame's depth");
}

// A frame drawn in a Z format lives in a depth target. One of the right native size is reused and
// reshaped, so the depth already in it can be read as that frame; otherwise one is made at the
// current sample count.
NativeTarget* rvg_z_format_frame(uint32_t block, int32_t fbw, int32_t psm, int32_t gs_width, int32_t gs_height) {
    int32_t w = 0, h = 0;
    rvg_buffer_size_noted(block, gs_width, gs_height, &w, &h);
    int32_t nw = 0, nh = 0;
    rvg_native_size(w, h, &nw, &nh, 1.0f, 1.0f);
    for (auto& t : g.list) {
        if (!t->isDepth || t->block != block || t->nativeWidth != nw || t->nativeHeight != nh) continue;
        t->lastUsedFrame = g.frame;
        t->freedAtFrame = 0;
        rvg_depth_reshape(t.get(), fbw, w, h, "Z-format frame");
        return t.get();
    }
    return rvg_target_create(block, true, fbw, psm, w, h, nw, nh, g.msaaCurrent);
}

// Notes a buffer's size. A first note has size 0, so it too counts as a change; a change raises
// the generation to outdate the memos and resets the detail, which was chosen for the old size.
void rvg_buffer_size_set(uint32_t block, int32_t, int32_t psm, int32_t gs_width, int32_t gs_height) {
    if (gs_width <= 0 || gs_height <= 0) return;
    BufferNote& n = g.notes[block];
    if (n.gsWidth != gs_width || n.gsHeight != gs_height) {
        advance_generation();
        n.detailX = n.detailY = 1.0f;
    }
    n.gsWidth = gs_width;
    n.gsHeight = gs_height;
    n.psm = psm;
}

// Notes the size together with a detail factor, held to 1..16 so that a buffer is not drawn
// coarser than the output scale.
void rvg_buffer_detail_set(uint32_t block, int32_t gs_width, int32_t gs_height, float detail_x, float detail_y) {
    if (gs_width <= 0 || gs_height <= 0) return;
    detail_x = std::clamp(detail_x, 1.0f, 16.0f);
    detail_y = std::clamp(detail_y, 1.0f, 16.0f);
    BufferNote& n = g.notes[block];
    bool size_differs = n.gsWidth != gs_width || n.gsHeight != gs_height;
    if (size_differs || n.detailX != detail_x || n.detailY != detail_y) advance_generation();
    // The format was noted for the other size and no longer applies.
    if (size_differs) n.psm = 0;
    n.gsWidth = gs_width;
    n.gsHeight = gs_height;
    n.detailX = detail_x;
    n.detailY = detail_y;
}

// Starts the countdown that rvg_targets_frame_end completes, for colour and depth alike. Block
// numbers wrap at 0x4000, so 0x4100 means 0x100. The first freeing frame is kept; repeated calls
// would otherwise put the retirement off.
void rvg_buffer_mark_freed(uint32_t block) {
    block %= 0x4000;
    for (auto& t : g.list) {
        if (t->block == block && t->freedAtFrame == 0) t->freedAtFrame = g.frame;
    }
}

void rvg_targets_displayed_set(int64_t block) { g.displayed = block; }

namespace {

uint64_t list_bytes() {
    uint64_t total = 0;
    for (auto& t : g.list) total += rvg_target_bytes(t.get());
    return total;
}

// Every 600 frames: a line when many targets were made in the window, at most 40 in a run.
void report_window(uint64_t now) {
    if (now % 600 != 0) return;
    if (g.windowMade >= 24 && g.reports < 40) {
        ++g.reports;
        const LastMade& l = g.lastMade;
        log_printf("rvg targets: %d made in the last %d frames (%llu MB; %u surfaces created, %u taken from retired "
                   "targets), %d alive (%llu MB), %d spare surfaces (%llu MB); the last a %dx%d %s buffer at block "
                   "0x%X (native %dx%d, %d sample(s)): a buffer that moves in VRAM is a new target at each place",
                   g.windowMade, 600, static_cast<unsigned long long>(g.windowBytes >> 20), g.made - g.reportedMade,
                   g.taken - g.reportedTaken, int32_t(g.list.size()),
                   static_cast<unsigned long long>(list_bytes() >> 20), int32_t(g.spares.size()),
                   static_cast<unsigned long long>(g.spareBytes >> 20), l.gsWidth, l.gsHeight,
                   l.isDepth ? "Z" : "colour", l.block, l.nativeWidth, l.nativeHeight, l.samples);
        g.reportedMade = g.made;
        g.reportedTaken = g.taken;
    }
    g.windowMade = 0;
    g.windowBytes = 0;
    g.lastMade = LastMade{};
}

}  // namespace

void rvg_alpha_bounds_log() {
    char line[1024];
    int n = std::snprintf(line, sizeof line, "rvg bound: frame %llu, the colour targets' alpha bounds:",
                          static_cast<unsigned long long>(g.frame));
    for (auto& t : g.list) {
        if (t->isDepth || t->lastUsedFrame != g.frame) continue;
        // Stops while there is still room for an entry in the 1024-byte line.
        if (n > 960) break;
        // The bounds are written where the queued clear runs, possibly on another thread; a
        // relaxed load is enough for a log line that orders nothing else.
        int32_t lo = __atomic_load_n(&t->alphaMin, __ATOMIC_RELAXED);
        int32_t hi = __atomic_load_n(&t->alphaMax, __ATOMIC_RELAXED);
        int added = lo < 0 ? std::snprintf(line + n, sizeof line - size_t(n), " 0x%X %dx%d unknown;", t->block,
                                           t->gsWidth, t->gsHeight)
                           : std::snprintf(line + n, sizeof line - size_t(n), " 0x%X %dx%d %d..%d;", t->block,
                                           t->gsWidth, t->gsHeight, lo, hi);
        // snprintf returns the length it wanted, not what it wrote, so the position is held inside
        // the buffer.
        n = std::min(n + std::max(added, 0), int(sizeof line) - 1);
    }
    log_printf("%s", line);
}

// Advances the frame number and then ages targets and spares against it. Call it once a frame,
// after the frame's draws have stamped their targets.
void rvg_targets_frame_end() {
    uint64_t now = ++g.frame;
    report_window(now);
    for (size_t i = 0; i < g.list.size();) {
        NativeTarget* t = g.list[i].get();
        bool shown = !t->isDepth && int64_t(t->block) == g.displayed;
        // A target last used in frame 100 goes at frame 701.
        bool unused = t->lastUsedFrame + 600 < now;
        // Freed in frame 50 and not used again, a target goes at frame 53. The displayed colour
        // buffer is exempt from this rule, though not from the unused one.
        bool freed = !shown && t->freedAtFrame != 0 && t->freedAtFrame + 3 <= now;
        // retire closes the gap in the list, so the index advances only when nothing was removed.
        if (unused || freed) retire(i);
        else ++i;
    }
    for (size_t i = 0; i < g.spares.size();) {
        if (g.spares[i]->keptAtFrame + 300 < now) {
            // The spare's objects are released behind the queued calls when the record goes.
            g.spareBytes -= g.spares[i]->bytes;
            g.spares.erase(g.spares.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    // At most 8 sizes of one buffer: the least recently used that sat out two frames go.
    std::unordered_map<uint64_t, int32_t> counts;
    // Colour and depth are counted apart: the key is twice the block plus 1 for depth, so a Z
    // buffer at 0x100 has key 0x201.
    for (auto& t : g.list) ++counts[uint64_t(t->block) * 2 + t->isDepth];
    for (auto& [key, count] : counts) {
        while (count > 8) {
            size_t chosen = g.list.size();
            for (size_t i = 0; i < g.list.size(); ++i) {
                NativeTarget* t = g.list[i].get();
                // Targets used in the last frame or so are passed over; at frame 12 one last used
                // in frame 10 may go, one used in frame 11 may not.
                if (uint64_t(t->block) * 2 + t->isDepth != key || t->lastUsedFrame + 2 > now) continue;
                if (chosen == g.list.size() || t->lastUsedFrame < g.list[chosen]->lastUsedFrame) chosen = i;
            }
            // Every remaining size is in recent use: going over the limit is better than dropping
            // a target that is being drawn.
            if (chosen == g.list.size()) break;
            char name[48];
            std::snprintf(name, sizeof name, "rvg-target-sizes-%llX", static_cast<unsigned long long>(key));
            rvg_log_once(name, "rvg: more than %d sizes of the %s buffer at block 0x%X: the least recently used go", 8,
                         (key & 1) ? "Z" : "colour", uint32_t(key / 2));
            // The removal shifts the list, which is why the search starts afresh on each round.
            retire(chosen);
            --count;
        }
    }
}

// Sets the first scale from the back buffer without re-making any target, unlike rvg_output_scale.
void rvg_targets_init() {
    float x = 1.0f, y = 1.0f;
    int w = 0, h = 0;
    gpu_back_buffer_size(&w, &h);
    rvg_output_scale_for(w, h, 0.0f, settings_render_scale(), &x, &y);
    g.scale[0] = x;
    g.scale[1] = y;
    rvg_host_scale_set(x, y);
}

float rvg_output_scale_x() { return g.scale[0]; }
float rvg_output_scale_y() { return g.scale[1]; }
float rvg_fit_ratio_current() { return g.fitRatio; }
bool rvg_span_screens() { return g.spanScreens != 0; }

namespace {

// Works out the scale for the present window. The span over several screens applies only with a
// positive fit ratio and more than one screen; otherwise the back buffer's size counts.
void compute_scale(float ratio, float out[2]) {
    int w = 0, h = 0;
    if (ratio > 0.0f && g.spanScreens && gpu_screen_count() > 1) gpu_span_size(&w, &h);
    else gpu_back_buffer_size(&w, &h);
    rvg_output_scale_for(w, h, ratio, settings_render_scale(), &out[0], &out[1]);
}

}  // namespace

// Switching the fit or the spanning on or off changes the scale at once. A ratio that merely moves
// is just stored, and rvg_output_scale_check picks it up, so that a drifting ratio does not
// re-make the targets on every call. Zero or a negative ratio turns both off.
void rvg_fit_ratio_set(float ratio, uint8_t span_screens) {
    bool was_positive = g.fitRatio > 0.0f;
    uint8_t was_span = g.spanScreens;
    g.fitRatio = ratio > 0.0f ? ratio : 0.0f;
    g.spanScreens = ratio > 0.0f ? span_screens : 0;
    if ((g.fitRatio > 0.0f) == was_positive && g.spanScreens == was_span) return;
    float fresh[2];
    compute_scale(g.fitRatio, fresh);
    // Smaller differences are not worth re-making every target.
    if (std::fabs(fresh[0] - g.scale[0]) >= 0.001f || std::fabs(fresh[1] - g.scale[1]) >= 0.001f) {
        rvg_output_scale(fresh[0], fresh[1]);
    }
}

// Leaves the decision to the hysteresis, so a newly computed scale is not necessarily taken over
// at once.
void rvg_output_scale_check() {
    float fresh[2];
    compute_scale(g.fitRatio, fresh);
    if (g.hysteresis.check(g.scale, fresh, settings_render_scale())) rvg_output_scale(fresh[0], fresh[1]);
}

namespace {

// A depth target's surfaces made again at a new size or sample count; the old depth is not
// kept (the executor clears or redraws a Z buffer each frame).
void remake_depth(NativeTarget* t, int32_t width, int32_t height, int32_t samples) {
    // Marks still pending were made against the old surfaces and must land before these go.
    rvg_job_targets_apply(t);
    rvg_holder_release(t->texture);
    rvg_holder_release(t->dsv);
    rvg_holder_release(t->readOnlyDsv);
    // The copy has the old size and sample count.
    rvg_target_drop_copy(t);
    t->nativeWidth = width;
    t->nativeHeight = height;
    t->samples = samples;
    if (!rvg_target_make_surfaces(t)) {
        rvg_log_once("rvg-target-create", "rvg: could not create a %dx%d render target", width, height);
    }
    // The GS size stays, but the scale has to follow the new native size.
    rvg_target_set_geometry(t, t->fbw, t->gsWidth, t->gsHeight);
    advance_generation();
    // Raised without a drawn rectangle, so the next copy takes all of it.
    ++t->contentsVersion;
    // The mirror was in the stencil that has just been replaced.
    if (t->mirrorOwner) t->mirrorOwner->mirrorInStep = 0;
}

}  // namespace

// Puts a new scale in force and re-makes the targets whose native size it changes, colour with its
// picture and depth without. The scale is stored first because rvg_target_native_size reads it.
// Targets held at GS resolution do not follow the scale.
void rvg_output_scale(float scale_x, float scale_y) {
    float old[2] = {g.scale[0], g.scale[1]};
    g.scale[0] = scale_x;
    g.scale[1] = scale_y;
    rvg_host_scale_set(scale_x, scale_y);
    int32_t count = 0;
    for (size_t i = 0; i < g.list.size(); ++i) {
        NativeTarget* t = g.list[i].get();
        if (t->atGsResolution || t->gsWidth <= 0 || t->gsHeight <= 0) continue;
        int32_t w = 0, h = 0;
        rvg_target_native_size(t, &w, &h);
        if (w == t->nativeWidth && h == t->nativeHeight) continue;
        if (t->isDepth) {
            remake_depth(t, w, h, t->samples);
            ++count;
        } else if (rvg_target_remake(t, w, h, true, t->samples)) {
            ++count;
        } else {
            rvg_log_once("rvg-target-create", "rvg: could not create a %dx%d render target", w, h);
        }
    }
    advance_generation();
    // The screen size is for the 640x448 GS frame; taking off 0.01 before rounding up keeps a
    // rounding error from adding a pixel: at 2.0, 1279.99 becomes 1280.
    log_printf("rvg: output scale %.3f x %.3f -> %.3f x %.3f (%d targets at the new size; the screen %dx%d, "
               "resolution scale %d%%)",
               double(old[0]), double(old[1]), double(scale_x), double(scale_y), count,
               int(std::ceil(scale_x * 640.0f - 0.01f)), int(std::ceil(scale_y * 448.0f - 0.01f)),
               settings_render_scale());
}

namespace {

// A sample count must work for colour and depth formats alike, since the two are bound together.
bool device_supports(int32_t n, void*) {
    ID3D11Device* device = rvg_device();
    UINT colour = 0, depth = 0;
    if (FAILED(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, UINT(n), &colour))) colour = 0;
    if (FAILED(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R32G8X24_TYPELESS, UINT(n), &depth))) depth = 0;
    return colour > 0 && depth > 0;
}

}  // namespace

// Multisampled depth is read through a shader view here, which feature level 10_0 does not offer;
// at that level or below, or without a device, the answer is 1 sample.
int32_t rvg_msaa_supported(int32_t requested) {
    ID3D11Device* device = rvg_device();
    if (!device || device->GetFeatureLevel() <= D3D_FEATURE_LEVEL_10_0) return 1;
    return rvg_msaa_fallback(requested, device_supports, nullptr);
}

// Applies a requested sample count, or what the device offers in its place, to new and live
// targets.
void rvg_msaa_set(int32_t requested) {
    if (requested == g.msaaRequested) return;
    // The request is remembered apart from the result: if 8 was asked and 4 granted, asking for 8
    // again returns at once instead of querying the device each time.
    g.msaaRequested = requested;
    int32_t s = rvg_msaa_supported(requested);
    if (s != requested) {
        rvg_log_once("rvg-msaa-support", "rvg: %dx MSAA is not supported by the device: %dx", requested, s);
    }
    if (s == g.msaaCurrent) return;
    int32_t old = g.msaaCurrent;
    g.msaaCurrent = s;
    int32_t count = 0;
    for (size_t i = 0; i < g.list.size(); ++i) {
        NativeTarget* t = g.list[i].get();
        if (t->atGsResolution || std::max(1, t->samples) == s) continue;
        if (t->isDepth) {
            remake_depth(t, t->nativeWidth, t->nativeHeight, s);
            ++count;
        } else if (rvg_target_remake(t, t->nativeWidth, t->nativeHeight, false, s)) {
            ++count;
        } else {
            rvg_log_once("rvg-target-create", "rvg: could not create a %dx%d render target", t->nativeWidth,
                         t->nativeHeight);
        }
    }
    log_printf("rvg: MSAA %dx -> %dx (%d targets re-created)", old, s, count);
}

int32_t rvg_msaa_current() { return g.msaaCurrent; }

// The sample count is settled first, because AGSS depends on the count granted, not on the one
// requested. The flag is atomic since draws read it on another thread.
void rvg_antialiasing_update() {
    int32_t a = settings_anti_aliasing();
    rvg_msaa_set(settings_anti_aliasing_samples(a));
    bool agss = (a >= 5 && a <= 7) && g.msaaCurrent > 1 && rvg_agss_available();
    if (uint8_t(agss) != g_agss.load()) {
        g_agss.store(uint8_t(agss));
        log_printf("rvg: AGSS %s", agss ? "on: the 3D draws shaded at every sample" : "off");
    }
}

bool rvg_agss_enabled() { return g_agss.load() != 0; }

// Moves environment maps to their GS size, or back to the output scale, by whether they were seen
// used as one this frame. It consumes envMapSeen and compares with the current frame number, so it
// belongs once in each frame, before rvg_targets_frame_end advances that number.
void rvg_env_maps_update() {
    int32_t detail = settings_env_map_detail();
    uint64_t now = g.frame;
    for (size_t i = 0; i < g.list.size(); ++i) {
        NativeTarget* t = g.list[i].get();
        if (t->isDepth || t->gsWidth <= 0 || t->gsHeight <= 0) continue;
        bool seen = t->envMapSeen != 0;
        t->envMapSeen = 0;
        bool used_now = t->lastUsedFrame == now;
        if (t->envMapAtGsSize) {
            // A pinned map stays pinned in a frame that does not use it; it goes back when it was
            // used without being seen as an environment map, or when the setting changed.
            if (detail == 1 && !(used_now && !seen)) continue;
            // Back to the output scale: no longer an environment map, or no longer wanted so.
            t->envMapAtGsSize = 0;
            t->atGsResolution = 0;
            int32_t w = 0, h = 0;
            rvg_target_native_size(t, &w, &h);
            if ((w != t->nativeWidth || h != t->nativeHeight || t->samples != g.msaaCurrent) &&
                !rvg_target_remake(t, w, h, true, g.msaaCurrent)) {
                rvg_log_once("rvg-envmap-back", "rvg: an environment map could not be re-made at the scale (0x%X)",
                             t->block);
            }
            continue;
        }
        // Targets already held at GS resolution for another reason are left alone: flagged here,
        // they would later be scaled back up by the branch above. Larger buffers than 256x256 do
        // not qualify.
        if (detail != 1 || !seen || !used_now || t->atGsResolution || t->gsWidth > 256 || t->gsHeight > 256) continue;
        // Already the right shape: the flags alone keep later scale and sample changes away from
        // it.
        if (t->nativeWidth == t->gsWidth && t->nativeHeight == t->gsHeight && t->samples <= 1) {
            t->envMapAtGsSize = 1;
            t->atGsResolution = 1;
            continue;
        }
        bool made = rvg_target_remake(t, t->gsWidth, t->gsHeight, true, 1);
        // The flags follow success only, so a failed re-make is tried again the next time the map
        // is seen.
        if (made) {
            t->envMapAtGsSize = 1;
            t->atGsResolution = 1;
        }
        char key[48];
        std::snprintf(key, sizeof key, "rvg-envmap-%X-%dx%d", t->block, t->gsWidth, t->gsHeight);
        if (made) {
            rvg_log_once(key, "rvg: the %dx%d environment map at block 0x%X at its GS size ([Graphics] "
                              "EnvMapDetail=original)",
                         t->gsWidth, t->gsHeight, t->block);
        } else {
            rvg_log_once(key, "rvg: the %dx%d environment map at block 0x%X could not be re-made at its GS size "
                              "([Graphics] EnvMapDetail=original)",
                         t->gsWidth, t->gsHeight, t->block);
        }
    }
}

// Each target is settled and destroyed before the list is cleared, so that no queued record
// outlives it. The memos point into the list and are reset with it, and the new generation
// outdates answers remembered elsewhere.
void rvg_targets_shutdown() {
    for (auto& t : g.list) destroy(t);
    g.list.clear();
    g.spares.clear();
    g.spareBytes = 0;
    g.notes.clear();
    g.colourMemo = ColourMemo{};
    g.depthMemo = DepthMemo{};
    g.displayed = -1;
    advance_generation();
}
