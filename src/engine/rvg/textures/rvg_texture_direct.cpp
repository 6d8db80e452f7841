/*
 * Fills a lookup result with a view of pixels the device already holds or can be given whole,
 * along with the rectangle that view covers in the texture's own coordinates. The target and plane
 * paths first check that the texture's registers fit the owner and refuse with a log line if not.
 * The surface path prefers a matching high-resolution view, then falls back to a texture kept in
 * the VramOwner and refreshed from its CPU pixels. The position memo and the row buffer are static
 * and take no lock, so calls have to stay on one thread.
 */
#include "engine/rvg/textures/rvg_texture_direct.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/gs/rvg_gs_memory.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_clut.h"
#include "engine/rvg/textures/rvg_readback.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"

namespace {

// Pixel corner of a block inside a target, or -1, -1 for a block the scan did not find.
struct BlockPosition {
    int32_t x, y;
};

std::unordered_map<uint64_t, BlockPosition, KeyHash>& block_positions() {
    static std::unordered_map<uint64_t, BlockPosition, KeyHash> memo;
    return memo;
}

// A target's storage mode as its blocks are laid out: a depth target's in the Z layout.
uint32_t target_layout_psm(const RvgTargetBlocks& t) {
    // Keeps the low four bits of the format and sets 0x30 for depth, so 0x02 becomes 0x32. The
    // block order differs between the two layouts, and a scan in the wrong one would give wrong
    // positions.
    return t.is_depth ? ((uint32_t(t.psm) & 0xF) | 0x30u) : (uint32_t(t.psm) & 0xF);
}

// These formats keep their index in the top byte of a 32-bit word, which is why a plane's capture
// can supply it.
bool plane_format(uint32_t psm) { return psm == GS_PSM_T8H || psm == GS_PSM_T4HL || psm == GS_PSM_T4HH; }

// Staging rows for partial uploads. The buffer grows and is never shrunk, so its size says nothing
// about the current upload.
std::vector<uint32_t>& surface_rows() {
    static std::vector<uint32_t> rows;
    return rows;
}

}  // namespace

// Inverts the GS address function by search: it tries the top-left pixel of each block in the
// frame, row by row, until one lands on the wanted block. Failed searches are remembered as well,
// and then x and y come back as -1.
bool rvg_target_block_position(const RvgTargetBlocks& t, uint32_t block, int32_t* x, int32_t* y) {
    block &= 0x3FFF;
    if (block == (t.block & 0x3FFF)) {
        *x = *y = 0;
        return true;
    }
    const uint32_t psm = target_layout_psm(t);
    // Everything the scan depends on goes into the key: height, base block, buffer width, layout
    // and width of the target, then the block sought. An input added to the scan has to be added
    // here too, or old positions would be returned for it.
    uint64_t k = uint64_t(uint32_t(t.gs_height));
    k = (k << 14) ^ t.block;
    k = (k << 8) ^ uint32_t(t.fbw);
    k = (k << 8) ^ psm;
    k = (k << 10) ^ uint32_t(t.gs_width);
    k = (k << 14) ^ block;
    auto& memo = block_positions();
    auto it = memo.find(k);
    if (it == memo.end()) {
        const GsPsmGeometry g = gs_psm_geometry(psm);
        // A target without a buffer width gets one from its pixel width, rounded up to 64-pixel
        // units: 640 gives 10.
        const uint32_t fbw = t.fbw ? uint32_t(t.fbw) : uint32_t(t.gs_width + 63) / 64;
        BlockPosition found{-1, -1};
        for (int32_t py = 0; py < t.gs_height && found.x < 0; py += int32_t(g.block_height)) {
            for (int32_t px = 0; px < t.gs_width; px += int32_t(g.block_width)) {
                // Masked to 14 bits because a frame near the end of VRAM wraps round to block 0.
                if ((gs_address(psm, t.block, fbw, uint32_t(px), uint32_t(py)) & 0x3FFF) == block) {
                    found = BlockPosition{px, py};
                    // Leaves the column loop; the row loop then ends through its test on found.x.
                    break;
                }
            }
        }
        it = memo.emplace(k, found).first;
    }
    *x = it->second.x;
    *y = it->second.y;
    return it->second.x >= 0;
}

bool rvg_texture_from_target(const GsTex0Wide& tex0, const VramOwner& owner, void* draw_target,
                             TextureLookupResult* result) {
    const RvgTargetBlocks& t = owner.targetBlocks;
    const uint32_t tbp0 = tex0.tbp0 & 0x3FFF;
    if (gs_psm_is_depth(tex0.psm) != t.is_depth) {
        rvg_log_once("rvg-tex-target-kind", "rvg: a %s texture of a %s buffer (block 0x%X): not native",
                     gs_psm_name(tex0.psm), t.is_depth ? "depth" : "colour", tbp0);
        return false;
    }
    if (gs_psm_indexed(tex0.psm)) {
        rvg_log_once("rvg-tex-target-index", "rvg: an indexed (%s) texture of a render target (block 0x%X): not native",
                     gs_psm_name(tex0.psm), tbp0);
        return false;
    }
    int32_t px = 0, py = 0;
    // The texture may start anywhere on a block corner inside the frame, not just at the target's
    // base.
    if (!rvg_target_block_position(t, tbp0, &px, &py)) {
        rvg_log_once("rvg-tex-target-ofs", "rvg: texture at block 0x%X inside a render target at 0x%X: offset not found",
                     tbp0, t.block & 0x3FFF);
        return false;
    }
    // A differing buffer width is logged but not refused; the position above was worked out with
    // the target's own width.
    if (t.fbw != 0 && uint32_t(t.fbw) != tex0.tbw) {
        rvg_log_once("rvg-tex-target-tbw", "rvg: render target at 0x%X sampled with TBW %u (FBW %u)", t.block & 0x3FFF,
                     tex0.tbw, uint32_t(t.fbw));
    }
    // Direct3D cannot sample a texture while it is bound as the render target, so a draw into its
    // own source asks for a copy.
    const bool own = owner.target == draw_target;
    result->view = rvg_target_texture_view(owner.target, own);
    // The offset is negative because it places the target relative to the texture: a texture
    // starting at target pixel (64, 32) gives (-64, -32), so its texel (0, 0) falls on that pixel.
    result->x = float(-px);
    result->y = float(-py);
    result->width = float(t.gs_width);
    result->height = float(t.gs_height);
    result->mode = tex0.psm == GS_PSM_CT24 ? 1 : (tex0.psm == GS_PSM_CT16 || tex0.psm == GS_PSM_CT16S) ? 2 : 0;
    result->target = owner.target;
    result->depth = t.is_depth ? 1 : 0;
    return true;
}

bool rvg_texture_from_plane(const GsTex0Wide& tex0, const GsTexaWide& texa, VramOwner* o,
                            TextureLookupResult* result) {
    const uint32_t tbp0 = tex0.tbp0 & 0x3FFF;
    // Unlike a target, a plane is accepted only at its exact block and width; no offset inside it
    // is searched for.
    if (!plane_format(tex0.psm) || tbp0 != o->planeBlock || int32_t(tex0.tbw) != o->planeFbw) {
        rvg_log_once("rvg-tex-plane-ofs",
                     "rvg: a %s texture at block 0x%X (TBW %u) inside a plane at 0x%X (FBW %u): not native",
                     gs_psm_name(tex0.psm), tbp0, tex0.tbw, o->planeBlock, uint32_t(o->planeFbw));
        return false;
    }
    uint32_t palette[256];
    const uint32_t count = tex0.psm == GS_PSM_T8H ? 256 : 16;
    // Only the first `count` entries are written, so the count has to travel with the array.
    for (uint32_t i = 0; i < count; ++i) palette[i] = rvg_clut_entry(tex0.psm, tex0.cpsm, tex0.csa, i, texa);
    void* view = rvg_plane_texture(o, tex0.psm, palette, count);
    if (!view) return false;
    result->view = view;
    result->x = result->y = 0;
    result->width = float(o->planeWidth);
    result->height = float(o->planeHeight);
    return true;
}

bool rvg_texture_from_surface(VramOwner* o, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                              TextureLookupResult* result) {
    // The high-resolution view stands in only when the draw samples exactly the rectangle it was
    // made for. The 64-bit casts keep the signed and unsigned sides comparable, so a negative
    // stored position cannot match.
    if (o->hiresKey != 0 && int64_t(x) == o->hiresX && int64_t(y) == o->hiresY && int64_t(width) == o->hiresWidth &&
        int64_t(height) == o->hiresHeight) {
        // If the view is gone, the lookup drops through to the surface's ordinary texture.
        if (void* view = rvg_hires_view(o->hiresKey)) {
            result->view = view;
            result->x = float(o->hiresX);
            result->y = float(o->hiresY);
            result->width = float(o->hiresWidth);
            result->height = float(o->hiresHeight);
            result->hires = 1;
            return true;
        }
    }
    void* view = rvg_surface_texture(o);
    if (!view) return false;
    result->view = view;
    result->x = result->y = 0;
    result->width = float(o->cpuWidth);
    result->height = float(o->cpuHeight);
    return true;
}

void* rvg_surface_texture(VramOwner* o) {
    if (o->cpuWidth <= 0 || o->cpuHeight <= 0) return nullptr;
    if (o->surfaceTexture && o->surfaceTextureWidth == o->cpuWidth && o->surfaceTextureHeight == o->cpuHeight) {
        // The dirty rectangle is half open, so equal or crossed edges mean nothing has changed.
        if (o->dirtyX0 >= o->dirtyX1 || o->dirtyY0 >= o->dirtyY1) return o->surfaceView;
        const int32_t x0 = o->dirtyX0, x1 = o->dirtyX1, y0 = o->dirtyY0, y1 = o->dirtyY1;
        std::vector<uint32_t>& rows = surface_rows();
        const size_t row = size_t(x1 - x0);
        // Packs the dirty columns tightly, as the update expects. Columns 16 to 48 of rows 8 to 10
        // make two runs of 32 pixels, 64 in all.
        if (rows.size() < row * size_t(y1 - y0)) rows.resize(row * size_t(y1 - y0));
        for (int32_t r = y0; r < y1; ++r) {
            const uint32_t* from = &o->cpuPixels[size_t(r) * size_t(o->cpuWidth) + size_t(x0)];
            std::copy(from, from + row, &rows[size_t(r - y0) * row]);
        }
        rvg_texture_object_update(o->surfaceTexture, rows.data(), x0, y0, x1, y1);
        // Collapsing the x range marks the rectangle empty for the test above.
        o->dirtyX1 = o->dirtyX0;
        return o->surfaceView;
    }
    // A first use or a changed size needs new objects. The fields are cleared before the attempt,
    // so after a failure the owner holds no released pointer and the next call tries again.
    rvg_texture_object_release(o->surfaceView);
    rvg_texture_object_release(o->surfaceTexture);
    o->surfaceView = o->surfaceTexture = nullptr;
    o->surfaceTextureWidth = o->surfaceTextureHeight = 0;
    void *texture = nullptr, *view = nullptr;
    if (!rvg_texture_objects_make(uint32_t(o->cpuWidth), uint32_t(o->cpuHeight), o->cpuPixels.data(), &texture,
                                  &view)) {
        return nullptr;
    }
    o->surfaceTexture = texture;
    o->surfaceView = view;
    o->surfaceTextureWidth = o->cpuWidth;
    o->surfaceTextureHeight = o->cpuHeight;
    // The new texture was made from the full CPU image, so pending dirty pixels are already in it.
    o->dirtyX1 = o->dirtyX0;
    return view;
}
