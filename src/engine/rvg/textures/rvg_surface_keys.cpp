/*
 * Puts the replacement or highlight of a surface's sampled rectangle into a lookup result. The
 * owner's memo is tried first; when it does not match, the rectangle's pixels are copied out,
 * keyed and looked up in the texture table, which gains an entry if it has none. Binding works on
 * a copy of the result, and its outcome goes into the memo, so a repeated draw of the same pixels
 * skips both hashing and binding. Counters for pixels, table removals, epoch and entry version
 * tell when the memo is out of date.
 */
#include "engine/rvg/textures/rvg_surface_keys.h"

#include <algorithm>
#include <vector>

#include "engine/rvg/textures/rvg_texrepl.h"
#include "engine/rvg/textures/rvg_texture_decode.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"
#include "engine/rvg/textures/rvg_texture_replacement.h"

namespace {

// The rectangle's pixels as a PSMCT32 decode gives them: the surface's words, zero outside it.
void rectangle_pixels(const VramOwner& o, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                      std::vector<uint32_t>* texels) {
    texels->assign(size_t(width) * height, 0);
    const uint32_t cw = uint32_t(std::max(o.cpuWidth, 0)), ch = uint32_t(std::max(o.cpuHeight, 0));
    // Must come before the subtractions below: cw - x is unsigned and would wrap to a huge count
    // for a rectangle that starts outside the surface.
    if (x >= cw || y >= ch) return;
    // For a surface 64 wide, x = 48 and width = 32 copy 16 columns; the other 16 of each row keep
    // their zeros.
    const uint32_t columns = std::min(width, cw - x), rows = std::min(height, ch - y);
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t* from = &o.cpuPixels[size_t(y + r) * cw + x];
        std::copy(from, from + columns, texels->data() + size_t(r) * width);
    }
}

// The entry of the rectangle's pixels, made (offered for dumps, and highlighted and offered to
// the texture menu when it is the chosen one) when the table has none; its table key in *key.
TextureEntry* keyed_entry(const GsTex0Wide& tex0, VramOwner* o, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t height, uint64_t* key) {
    RvgTextures& t = rvg_textures();
    thread_local std::vector<uint32_t> texels;
    rectangle_pixels(*o, x, y, width, height, &texels);
    TextureKeyInput in;
    in.tex0 = tex0;
    in.block = tex0.tbp0 & 0x3FFF;
    in.x = x;
    in.y = y;
    in.width = width;
    in.height = height;
    in.texels = texels.data();
    // The content key also indexes byContentKey, while the table key mixes in the descriptor key
    // of the rectangle.
    const TextureKey content = rvg_texture_key_log(in);
    TextureDraw draw;
    draw.tex0 = tex0;
    *key = rvg_vram_combine(rvg_vram_combine(rvg_texture_descriptor_key(draw, x, y, width, height, 0), 2), content);
    auto it = t.table.find(*key);
    if (it != t.table.end()) return &it->second;
    // No texture of its own: the surface's texture is drawn unless a replacement is bound.
    TextureEntry fresh;
    fresh.x = x;
    fresh.y = y;
    fresh.width = width;
    fresh.height = height;
    rvg_texel_summary(texels, &fresh);
    fresh.ownerId = o->id;
    fresh.ownerKind = RVG_OWNER_SURFACE;
    fresh.decodedAt = t.frameCount;
    fresh.contentKey = content;
    fresh.keyComputed = 1;
    fresh.surfaceKeyed = 1;
    rvg_texture_dump_and_offer(&fresh, texels.data(), width, height, 0);
    TextureEntry* entry = &t.table.emplace(*key, std::move(fresh)).first->second;
    t.byContentKey.emplace(content, entry);
    return entry;
}

// The memo's entry while it names these pixels and rectangle (the table may have evicted it).
TextureEntry* memo_entry(VramOwner& o, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    SurfaceKeyMemo& m = o.surfaceKey;
    if (!m.keyed || m.pixels != o.cpuPixelsVersion || m.x != x || m.y != y || m.width != width || m.height != height) {
        return nullptr;
    }
    RvgTextures& t = rvg_textures();
    // The pointer is followed only while nothing has been removed from the table since it was
    // stored; otherwise the entry is found again by key, and a null result makes the caller key
    // the pixels anew.
    if (m.entry && m.removals == t.removals) return m.entry;
    auto it = t.table.find(m.tableKey);
    m.entry = it == t.table.end() ? nullptr : &it->second;
    m.removals = t.removals;
    return m.entry;
}

void apply(const SurfaceKeyMemo& m, TextureLookupResult* result) {
    // A null view means the surface's own texture is drawn, so the result must stay untouched, its
    // rectangle included.
    if (!m.view) return;
    result->view = m.view;
    result->mode = m.mode;
    result->meanColour = m.meanColour;
    result->alphaMin = m.alphaMin;
    result->alphaMax = m.alphaMax;
    // A replacement stands for the rectangle sampled, not for the whole surface.
    result->x = float(m.x);
    result->y = float(m.y);
    result->width = float(m.width);
    result->height = float(m.height);
}

}  // namespace

void rvg_surface_replacement(const GsTex0Wide& tex0, VramOwner* o, uint32_t x, uint32_t y, uint32_t width,
                             uint32_t height, TextureLookupResult* result) {
    if (!texrepl_active() || result->hires || width == 0 || height == 0) return;
    RvgTextures& t = rvg_textures();
    SurfaceKeyMemo& m = o->surfaceKey;
    TextureEntry* e = memo_entry(*o, x, y, width, height);
    // Nothing to bind again: the epoch and the entry's version are those of the last binding. The
    // entry's use times are still renewed on this path.
    if (e && m.epoch == t.epoch && m.entryVersion == e->version) {
        e->used = t.frameCount;
        e->lastUse = t.frameTime;
        apply(m, result);
        return;
    }
    if (!e) {
        uint64_t key = 0;
        e = keyed_entry(tex0, o, x, y, width, height, &key);
        m.keyed = 1;
        m.pixels = o->cpuPixelsVersion;
        m.x = x;
        m.y = y;
        m.width = width;
        m.height = height;
        m.tableKey = key;
        m.entry = e;
        m.removals = t.removals;
    }
    e->used = t.frameCount;
    e->lastUse = t.frameTime;
    // Binding goes into a copy, so that *result still holds the surface's own view for the
    // comparison that fills m.view.
    TextureLookupResult bound = *result;
    const void* before[2] = {e->replacementView, e->highlightView};
    rvg_texture_bind_replacement(e, true, texrepl_selected_key(), &bound);
    if (before[0] != e->replacementView || before[1] != e->highlightView) {
        // Raising the version makes other memos that share this entry bind again; this memo takes
        // the raised number below, so it does not.
        ++e->version;
        rvg_texture_lookups_stale();
    }
    m.epoch = t.epoch;
    m.entryVersion = e->version;
    m.view = bound.view != result->view ? bound.view : nullptr;
    m.mode = bound.mode;
    m.meanColour = bound.meanColour;
    m.alphaMin = bound.alphaMin;
    m.alphaMax = bound.alphaMax;
    apply(m, result);
}
