// The Direct3D side of reading what was drawn: target views for textures, surface texture
// updates, the afterimage split (the frame's capture) and the planes' palette pass, and the
// readbacks of GS pixels with their staging textures.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/log/log.h"
#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_state_cache.h"
#include "engine/rvg/exec/rvg_draw_exec.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_os.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_target_calls.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/textures/rvg_planes.h"
#include "engine/rvg/textures/rvg_readback.h"
#include "engine/rvg/textures/rvg_texture_direct.h"
#include "engine/rvg/textures/rvg_vram.h"

namespace {

constexpr int kPlaneVertexStage = 2, kPlanePixelShader = 5;

// An unchecked cast: the pointer must have started out as a NativeTarget.
NativeTarget* as_target(void* target) { return static_cast<NativeTarget*>(target); }

// One staging texture for each distinct readback request.
struct ReadbackStaging {
    // The size `texture` was made with; both are 0 while there is none.
    int32_t width = 0, height = 0;
    RvgHolder<ID3D11Texture2D> texture;
};
// Keyed by the caller's request key. Entries are not removed here, and references to them stay
// valid when the map grows. There is no lock.
std::unordered_map<uint64_t, ReadbackStaging>& readback_stagings() {
    static std::unordered_map<uint64_t, ReadbackStaging> sets;
    return sets;
}

// Keeps the texture only when the size matches exactly. Otherwise the old one is released before
// the new one is made, and a failure resets the size so that the next request starts over.
bool make_readback_staging(ReadbackStaging& s, int32_t width, int32_t height) {
    if (s.texture.get() && s.width == width && s.height == height) return true;
    rvg_holder_release(s.texture);
    D3D11_TEXTURE2D_DESC desc = rvg_target_desc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    if (!rvg_device() || FAILED(rvg_device()->CreateTexture2D(&desc, nullptr, rvg_holder_reset(s.texture)))) {
        rvg_holder_clear(s.texture);
        s.width = s.height = 0;
        return false;
    }
    s.width = width;
    s.height = height;
    return true;
}

// The as_target column (or row) a GS pixel's centre falls on: point sampling at GS resolution.
int32_t gs_to_native(int32_t gs, int32_t gs_size, int32_t native_size) {
    // Twice the position plus one is the pixel's centre in half pixels, which keeps the arithmetic
    // in integers: GS column 10 of 640 on a 1280 wide target gives 21 * 1280 / 1280 = 21. The
    // products are 64-bit so that they cannot overflow.
    int64_t n = (int64_t(gs) * 2 + 1) * native_size / (int64_t(gs_size) * 2);
    return int32_t(std::clamp<int64_t>(n, 0, native_size - 1));
}

// Every queued call has run on the immediate context.
void drain_call_queues() {
    // The order matters: the submit side is flushed first, so that waiting for the context's
    // thread also covers what that flush handed on. On that thread itself there is no wait.
    rvg_submit_flush();
    if (rvg_d3d_thread_runs() && !rvg_on_d3d_thread()) rvg_d3d_flush();
}

}  // namespace

void* rvg_target_texture_view(void* target, bool copy) {
    NativeTarget* t = as_target(target);
    // Without a device (the texture cache's own tests) there is nothing to copy, as on the host.
    if (!rvg_device()) return nullptr;
    // Direct3D 11 does not let a texture be read while it is bound for writing, so a draw into the
    // target it samples needs the copy.
    return copy ? rvg_target_copy(t, false, kRvgCopyTargetTexture) : rvg_target_srv(t);
}

void rvg_texture_object_update(void* texture, const void* pixels, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!texture || x1 <= x0 || y1 <= y0) return;
    const D3D11_BOX box{UINT(x0), UINT(y0), 0, UINT(x1), UINT(y1), 1};
    // The source rows are tightly packed, four bytes a texel, and hold only the rectangle: a 16x8
    // update has a pitch of 64 and reads 512 bytes from `pixels`.
    const uint32_t pitch = uint32_t(x1 - x0) * 4;
    rvg_textures_update(pixels, pitch * uint32_t(y1 - y0), static_cast<ID3D11Resource*>(static_cast<IUnknown*>(texture)),
                        box, pitch);
}

void rvg_texture_object_retain(void* object) {
    // Adds a reference that the holder must give back with rvg_texture_object_release.
    if (object) static_cast<IUnknown*>(object)->AddRef();
}

// Makes an RGBA8 texture and its view without initial data, so the contents are undefined until
// something is copied in. On success the caller owns one reference to each; on failure both
// outputs are null.
bool rvg_texture_objects_make_empty(uint32_t width, uint32_t height, void** texture, void** view) {
    *texture = *view = nullptr;
    RvgHolder<ID3D11Texture2D> made_texture;
    RvgHolder<ID3D11ShaderResourceView> made_view;
    const D3D11_TEXTURE2D_DESC desc =
        rvg_target_desc(int32_t(width), int32_t(height), DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D11_BIND_SHADER_RESOURCE);
    ID3D11Device* device = rvg_device();
    if (!device || FAILED(device->CreateTexture2D(&desc, nullptr, rvg_holder_reset(made_texture))) ||
        FAILED(device->CreateShaderResourceView(made_texture.get(), nullptr, rvg_holder_reset(made_view)))) {
        return false;
    }
    *texture = made_texture.object;
    *view = made_view.object;
    // The references now belong to the caller, so the holders are emptied lest they release them
    // on leaving scope.
    made_texture.object = nullptr;
    made_view.object = nullptr;
    return true;
}

bool rvg_target_copy_box(void* target, void* texture, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ID3D11Texture2D* source = rvg_target_single_sample(as_target(target));
    if (!source || !texture) return false;
    const D3D11_BOX box{UINT(x0), UINT(y0), 0, UINT(x1), UINT(y1), 1};
    rvg_textures_copy_region(static_cast<ID3D11Texture2D*>(static_cast<IUnknown*>(texture)), source, box);
    return true;
}

// --- afterimage planes -------------------------------------------------------------------------

void rvg_afterimage_split(NativeTarget* t, const uint32_t blocks[3], int32_t width, int32_t height) {
    if (!t || t->isDepth || !t->texture.get() || width <= 0 || height <= 0) return;
    int32_t cw = 0, ch = 0;
    rvg_plane_capture_size(width, height, t->scaleX, t->scaleY, t->nativeWidth, t->nativeHeight, &cw, &ch);
    // Captures are found by the first plane's block alone. This is a reference, so the changes
    // below are made to the stored capture.
    RvgPlaneCapture& capture = rvg_plane_capture(blocks[0]);
    if (!capture.texture || capture.width != cw || capture.height != ch) {
        // Released and reset before the new one is made: if that fails, the stored capture holds
        // no dangling pointers, and its null texture makes the next split try again.
        rvg_texture_object_release(capture.view);
        rvg_texture_object_release(capture.texture);
        capture = RvgPlaneCapture{};
        if (!rvg_texture_objects_make_empty(uint32_t(cw), uint32_t(ch), &capture.texture, &capture.view)) {
            rvg_log_once("rvg-plane-capture", "rvg: could not create a %dx%d frame capture (afterimage)", cw, ch);
            return;
        }
        capture.width = cw;
        capture.height = ch;
    }
    // The planes are registered only after the copy has been issued, so a failed copy does not
    // point them at a capture without this frame.
    if (!rvg_target_copy_box(t, capture.texture, 0, 0, cw, ch)) return;
    rvg_planes_register(blocks, width, height, capture);
    if (rvg_afterimage_log_line()) {
        // FBW counts in units of 64 pixels, rounded up: a width of 320 gives 5 and a width of 100
        // gives 2.
        log_printf("rvg afterimage: frame %llu: the frame at block 0x%X (GS %dx%d, as_target %dx%d) split into the planes "
                   "at blocks 0x%X / 0x%X / 0x%X (%dx%d, FBW %u, as_target %dx%d)",
                   static_cast<unsigned long long>(rvg_targets_frame_number()), t->block, t->gsWidth, t->gsHeight,
                   t->nativeWidth, t->nativeHeight, blocks[0] & 0x3FFF, blocks[1] & 0x3FFF, blocks[2] & 0x3FFF, width,
                   height, uint32_t((width + 63) / 64), cw, ch);
    }
}

// The payload is six 32-bit words: the block to capture, the three planes' blocks, then width and
// height. A shorter command is ignored.
void rvg_pfx_split(const RvgCommand& c) {
    if (c.size < 24) return;
    uint32_t words[6];
    std::memcpy(words, c.payload, sizeof words);
    // The pending draw may still belong to the picture being captured, so it has to reach its
    // target before the target is looked up and copied.
    rvg_gs_flush();
    NativeTarget* t = rvg_colour_target_at(words[0]);
    if (!t) {
        rvg_log_once("rvg-pfx-split-none", "rvg: afterimage capture of block 0x%X, which no draw wrote: skipped", words[0]);
        return;
    }
    rvg_afterimage_split(t, words + 1, int32_t(words[4]), int32_t(words[5]));
}

// Returns the plane as a colour texture, made by drawing the capture through the palette. The view
// belongs to the owner, and no reference is added for the caller.
void* rvg_plane_texture(VramOwner* o, uint32_t psm, const uint32_t* palette, uint32_t count) {
    // The key takes in the palette, the format and the owner's write serial, so a changed palette
    // or a new write leads to a fresh pass, while repeated use returns the view at once.
    const uint64_t key = rvg_plane_key(palette, count, psm, o->writeSerial);
    if (o->planeView && o->planeKey == key) return o->planeView;
    ID3D11Device* device = rvg_device();
    if (!device || !o->captureView || o->nativeWidth <= 0 || o->nativeHeight <= 0) return nullptr;
    auto* texture = static_cast<ID3D11Texture2D*>(o->planeTexture);
    bool remake = !texture;
    if (texture) {
        // The size is read from the texture itself, since the owner's native size may have changed
        // after it was made.
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        remake = int32_t(desc.Width) != o->nativeWidth || int32_t(desc.Height) != o->nativeHeight;
    }
    if (remake) {
        // All three pointers are cleared together, so a failure below leaves the owner without a
        // plane texture instead of with released objects.
        for (void** object : {&o->planeView, &o->planeRenderView, &o->planeTexture}) {
            rvg_texture_object_release(*object);
            *object = nullptr;
        }
        RvgHolder<ID3D11Texture2D> made;
        RvgHolder<ID3D11RenderTargetView> render;
        RvgHolder<ID3D11ShaderResourceView> view;
        const D3D11_TEXTURE2D_DESC desc = rvg_target_desc(o->nativeWidth, o->nativeHeight, DXGI_FORMAT_R8G8B8A8_UNORM, 1,
                                                          D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        if (FAILED(device->CreateTexture2D(&desc, nullptr, rvg_holder_reset(made))) ||
            FAILED(device->CreateRenderTargetView(made.get(), nullptr, rvg_holder_reset(render))) ||
            FAILED(device->CreateShaderResourceView(made.get(), nullptr, rvg_holder_reset(view)))) {
            rvg_log_once("rvg-plane-create", "rvg: could not create a %dx%d plane texture", o->nativeWidth,
                         o->nativeHeight);
            return nullptr;
        }
        o->planeTexture = made.object;
        o->planeRenderView = render.object;
        o->planeView = view.object;
        made.object = nullptr;
        render.object = nullptr;
        view.object = nullptr;
    }
    RvgHolder<ID3D11Texture2D> palette_texture;
    RvgHolder<ID3D11ShaderResourceView> palette_view;
    // The palette becomes a texture `count` texels wide and one high, made anew for each pass and
    // held only by these local holders.
    if (!rvg_make_texture_rgba8(count, 1, palette, palette_texture, palette_view)) return nullptr;
    // The pass binds its own state, so what is remembered of the bindings is dropped before and
    // after it; a later draw could otherwise take a replaced state for still bound.
    rvg_bound_state_forget();
    const RvgViewport viewport{0.0f, 0.0f, float(o->nativeWidth), float(o->nativeHeight), 0.0f, 1.0f};
    rvg_textures_begin_pass(static_cast<ID3D11RenderTargetView*>(o->planeRenderView), viewport, rvg_raster_state(0, 0),
                            rvg_blend_state_off(15), rvg_depth_state(0, 1, 0, 0, 0));
    rvg_set_vertex_stage(kPlaneVertexStage);
    rvg_set_pixel_shader(kPlanePixelShader);
    // Four 32-bit values make 16 bytes, the unit in which Direct3D 11 sizes constant buffers.
    int32_t constants[4];
    rvg_plane_constants(*o, psm, constants);
    rvg_set_constants_ps(constants, sizeof constants);
    rvg_textures_draw_pass(static_cast<ID3D11ShaderResourceView*>(o->captureView), palette_view.get());
    rvg_bound_state_forget();
    // Recorded last, because a matching key lets the next call return the view without drawing.
    o->planeKey = key;
    return o->planeView;
}

// --- readbacks ---------------------------------------------------------------------------------

bool rvg_readback_describe(void* target, RvgReadbackTarget* out) {
    const NativeTarget* t = as_target(target);
    // A null target, as rvg_readback_last_used may return, ends here with `out` untouched.
    if (!t) return false;
    out->target = target;
    out->block = t->block;
    out->depth = t->isDepth != 0;
    out->gsWidth = t->gsWidth;
    out->gsHeight = t->gsHeight;
    out->nativeWidth = t->nativeWidth;
    out->nativeHeight = t->nativeHeight;
    out->scaleX = t->scaleX;
    out->scaleY = t->scaleY;
    return true;
}

void* rvg_readback_last_used(uint32_t block) { return rvg_colour_target_at(block); }

// Reads a rectangle of GS pixels, one texel for each. `destination` must hold width * height words
// and is filled row by row without padding; it is left untouched whenever the result is false.
bool rvg_readback_read(const RvgReadbackTarget& s, uint64_t key, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t* destination) {
    NativeTarget* t = as_target(s.target);
    if (s.gsWidth <= 0 || s.gsHeight <= 0 || s.nativeWidth <= 0 || s.nativeHeight <= 0) return false;
    ID3D11Texture2D* source = rvg_target_single_sample(t);
    if (!source) return false;
    // The as_target texels the GS pixels fall on, copied whole into the request's staging texture.
    const int32_t nx0 = gs_to_native(x, s.gsWidth, s.nativeWidth), nx1 = gs_to_native(x + width - 1, s.gsWidth, s.nativeWidth) + 1;
    const int32_t ny0 = gs_to_native(y, s.gsHeight, s.nativeHeight),
                  ny1 = gs_to_native(y + height - 1, s.gsHeight, s.nativeHeight) + 1;
    if (nx1 <= nx0 || ny1 <= ny0) return false;
    ReadbackStaging& staging = readback_stagings()[key];
    if (!make_readback_staging(staging, nx1 - nx0, ny1 - ny0)) return false;
    // From here on this thread uses the immediate context directly, so the queued draws into the
    // target must have run first, or the copy would miss them.
    drain_call_queues();
    ID3D11DeviceContext* context = rvg_context();
    const D3D11_BOX box{UINT(nx0), UINT(ny0), 0, UINT(nx1), UINT(ny1), 1};
    context->CopySubresourceRegion(staging.texture.get(), 0, 0, 0, 0, source, 0, &box);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const uint64_t start = rvg_os_counter();
    // Map blocks until the GPU has done the copy. That time is what gets measured, and it is added
    // to the wait total even when the call fails.
    const HRESULT mapped_result = context->Map(staging.texture.get(), 0, D3D11_MAP_READ, 0, &mapped);
    // Counter ticks to milliseconds: 20000 ticks at 10 MHz are 2 ms.
    rvg_readback_wait_add(double(rvg_os_counter() - start) * 1000.0 / double(rvg_os_counter_frequency()));
    if (FAILED(mapped_result)) return false;
    const auto* bytes = static_cast<const uint8_t*>(mapped.pData);
    for (int32_t row = 0; row < height; ++row) {
        const int32_t ny = gs_to_native(y + row, s.gsHeight, s.nativeHeight) - ny0;
        // Rows are stepped by `RowPitch`, which the driver may make larger than the width times
        // four.
        const auto* line = reinterpret_cast<const uint32_t*>(bytes + size_t(ny) * mapped.RowPitch);
        for (int32_t column = 0; column < width; ++column) {
            // The same mapping that set the box picks the texel, so the index stays inside the
            // copied area: in the example above, GS column 12 falls on 25 and reads texel 25 - 21
            // = 4.
            destination[size_t(row) * size_t(width) + size_t(column)] =
                line[gs_to_native(x + column, s.gsWidth, s.nativeWidth) - nx0];
        }
    }
    context->Unmap(staging.texture.get(), 0);
    rvg_bound_state_forget();
    return true;
}
