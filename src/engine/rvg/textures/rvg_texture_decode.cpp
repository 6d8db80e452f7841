/*
 * Works out what a texture reads from the emulated GS memory, builds the keys that identify its
 * content, and decodes it to 32-bit texels. rvg_texture_decode_prepare must run first: it fills
 * the work record with the rectangle, block range, palette and keys, and picks one of three
 * sources. These are an upload set's own memory, a single image lying exactly at the texture's
 * base, or a window composed from several owners. rvg_texture_decode_texels then follows that
 * choice. Palettes and unpaletted indexes are kept in the shared rvg_textures state and index
 * cache, so later draws can reuse them.
 */
#include "engine/rvg/textures/rvg_texture_decode.h"

#include <algorithm>

#include "engine/gs/rvg_gs_memory.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/textures/rvg_clut.h"
#include "engine/rvg/textures/rvg_compose.h"
#include "engine/rvg/textures/rvg_tex1_owners.h"
#include "engine/rvg/textures/rvg_textures.h"

namespace {

// Uploads of up to and including 4096 bytes count as small. The index key and the cached read in
// decode_from_set must use the same limit: what the key leaves out has to be read again on a hit.
constexpr uint32_t kSmallUploadBytes = 4096;

// These indexes lie in the top byte of a 32-bit word, beside 24-bit colour in the same blocks, so
// their ownership is looked up in a separate half.
bool top_byte_format(uint32_t psm) { return psm == GS_PSM_T8H || psm == GS_PSM_T4HL || psm == GS_PSM_T4HH; }

// Decides whether TEXA enters the descriptor key. Indexed formats answer false because their
// palette entries are already expanded with TEXA, and the palette's hash carries the difference.
bool expands_with_texa(uint32_t psm) {
    switch (psm) {
    case GS_PSM_CT24:
    case GS_PSM_CT16:
    case GS_PSM_CT16S:
    case GS_PSM_Z24:
    case GS_PSM_Z16:
    case GS_PSM_Z16S:
        return true;
    default:
        return false;
    }
}

// One bit for each block: block 10 is bit 2 of byte 1. Numbers past 0x3FFF wrap, as addresses in
// GS memory do.
bool map_has(const std::vector<uint8_t>& map, uint32_t block) {
    block &= 0x3FFF;
    return map[block / 8] >> (block % 8) & 1;
}

// Returns a pointer into a shared memo slot, which stays valid until another palette key lands on
// the same slot and refills it. A hit compares clutKey alone, so that key has to cover the
// formats, CSA, TEXA and palette contents.
const uint32_t* palette_for(const TextureDraw& d, uint32_t size, uint64_t* hash) {
    RvgTextures& t = rvg_textures();
    if (t.paletteMemo.empty()) t.paletteMemo.resize(1024);
    PaletteMemoSlot& slot = t.paletteMemo[rvg_palette_slot(d.clutKey, t.limits.paletteSlots)];
    if (!slot.valid || slot.clutKey != d.clutKey) {
        rvg_exec_counters().counts[RVG_COUNT_PAL_MISS]++;
        for (uint32_t i = 0; i < size; ++i) {
            slot.palette[i] = rvg_clut_entry(d.tex0.psm, d.tex0.cpsm, d.tex0.csa, i, d.texa);
        }
        // Hashes just the entries in use: 64 bytes for 16 colours, 1024 for 256.
        slot.paletteHash = rvg_content_hash(slot.palette, size * 4);
        slot.clutKey = d.clutKey;
        slot.valid = 1;
    }
    *hash = slot.paletteHash;
    return slot.palette;
}

void apply_palette(const TextureDecodeWork& w, std::vector<uint32_t>* texels) {
    // The mask works because palette sizes are powers of two, 16 or 256; it also keeps stray high
    // bits from indexing past the palette.
    for (uint32_t& v : *texels) v = w.palette[v & (w.paletteSize - 1)];
}

// Indexes (or colours) of the rectangle [x, x + width) x [y, y + height) of the texture into the
// image of the whole sampled rectangle.
void read_part(const GsMemory& m, const TextureDraw& d, uint32_t base, const TextureDecodeWork& w, uint32_t x,
               uint32_t y, uint32_t width, uint32_t height, std::vector<uint32_t>* texels) {
    // For a rectangle at (16, 8) and 64 wide, a part at (32, 10) starts at 2 * 64 + 16 = texel
    // 144. No palette is passed in the read, so indexed formats come out as raw indexes.
    uint32_t* out = texels->data() + size_t(y - w.y) * w.width + (x - w.x);
    gs_memory_read_texels(m, d.tex0.psm, base, d.tex0.tbw, x, y, width, height, nullptr, 0, d.texa, out, w.width);
}

// Reads a texture from the set's own memory. Indexes are cached before the palette is applied, so
// one cached image can serve several palettes; on a hit, just the tiles touched by small uploads
// are read again.
void decode_from_set(const TextureDraw& d, VramOwner* o, const TextureDecodeWork& w, std::vector<uint32_t>* texels) {
    const GsMemory& m = rvg_tex1_gs_memory(o);
    // The set's memory has its own numbering, so the texture's base is shifted by setBase and
    // wrapped at 0x4000 blocks.
    uint32_t base = (d.tex0.tbp0 - w.setBase) & 0x3FFF;
    bool indexed = gs_psm_indexed(d.tex0.psm);
    RvgTextures& t = rvg_textures();
    const std::vector<uint32_t>* cached = indexed ? rvg_index_cache_find(w.indexKey) : nullptr;
    // The size test turns a cached image of another size into a miss, as the partial reads below
    // assume the rectangle's layout.
    if (cached && cached->size() == texels->size()) {
        *texels = *cached;
        // Small uploads (palettes, patches) stay out of the index key: their tiles are read again.
        std::vector<uint8_t> small_blocks(kRvgVramBlocks / 8, 0);
        bool any = false;
        for (size_t i = 0; i < o->uploads.size() && i < o->parsed.uploads.size(); ++i) {
            const SetUpload& u = o->uploads[i];
            if (o->parsed.uploads[i].size > kSmallUploadBytes) continue;
            if (!rvg_upload_overlaps(u, w.range, w.blockMap.data())) continue;
            for (const RvgBlockRun& run : u.runs) {
                for (uint32_t b = run.first; b < uint32_t(run.first) + run.count; ++b) {
                    small_blocks[(b & 0x3FFF) / 8] |= uint8_t(1u << (b % 8));
                    any = true;
                }
            }
        }
        if (any) {
            GsPsmGeometry g = gs_psm_geometry(d.tex0.psm);
            uint32_t x_end = w.x + w.width, y_end = w.y + w.height;
            // Starts on the block boundary at or above the rectangle: with blocks 16 high, y 20
            // starts at 16. Each step is then one block of memory.
            for (uint32_t ty = w.y - w.y % g.block_height; ty < y_end; ty += g.block_height) {
                for (uint32_t tx = w.x - w.x % g.block_width; tx < x_end; tx += g.block_width) {
                    uint32_t x0 = std::max(tx, w.x), y0 = std::max(ty, w.y);
                    // The clipped corner lies in the same block as the whole tile, so one address
                    // decides for all its texels.
                    if (!map_has(small_blocks, gs_address(d.tex0.psm, base, d.tex0.tbw, x0, y0))) continue;
                    uint32_t x1 = std::min(tx + g.block_width, x_end), y1 = std::min(ty + g.block_height, y_end);
                    read_part(m, d, base, w, x0, y0, x1 - x0, y1 - y0, texels);
                }
            }
        }
    } else {
        read_part(m, d, base, w, w.x, w.y, w.width, w.height, texels);
        if (indexed) {
            uint32_t& seen = t.indexSightings[w.indexKey];
            // Indexes are stored at the second sighting, so a texture decoded once takes no room
            // in the cache.
            if (++seen >= 2) rvg_index_cache_store(w.indexKey, *texels);
            // Bounds the table. Clearing it merely makes a texture wait for two more sightings.
            if (t.indexSightings.size() > 65536) t.indexSightings.clear();
        }
    }
    if (indexed) apply_palette(w, texels);
}

// Whether a texture in the format of `psm` and width `fbw` reads the texels of the rectangle
// where an upload of the same format, block and width wrote them, each at an address of its own
// (inside the buffer's width, no wrap of the coordinates nor of local memory).
bool texels_in_place(uint32_t psm, uint32_t fbw, uint64_t x, uint64_t y, uint64_t width, uint64_t height) {
    const GsPsmGeometry g = gs_psm_geometry(psm);
    // TBW counts 64 texels, but T8 and T4 pages are 128 wide: TBW 10 is 5 pages, still 640 texels.
    const uint64_t pages_across = (psm == GS_PSM_T8 || psm == GS_PSM_T4) ? fbw / 2 : fbw;
    const uint64_t x_end = x + width, y_end = y + height;
    // Must come before the page count, where x_end - 1 and the divisions need sizes above zero.
    if (width == 0 || height == 0 || g.page_width == 0 || g.page_height == 0) return false;
    if (x_end > 2048 || y_end > 2048 || x_end > pages_across * g.page_width) return false;
    // Counts pages up to the one holding the last texel. A CT32 rectangle of 640 x 224 at the
    // origin with TBW 10 gives 9 + 10 * 6 + 1 = 70 pages, or 2240 blocks.
    const uint64_t pages = (x_end - 1) / g.page_width + pages_across * ((y_end - 1) / g.page_height) + 1;
    return pages * 32 <= kGsBlocks;
}

// A texture over blocks that only image uploads in its own format, block and width wrote: each
// upload's texels go straight to where the texture reads them, oldest upload first (as in the
// rebuilt window), and texels no upload wrote read as a texel of zero. False, writing nothing,
// for any other texture.
bool decode_from_uploads(const TextureDraw& d, const TextureDecodeWork& w, uint32_t* texels) {
    const GsTex0Wide& t = d.tex0;
    switch (t.psm) {
    case GS_PSM_CT32:
    case GS_PSM_CT24:
    case GS_PSM_CT16:
    case GS_PSM_CT16S:
    case GS_PSM_T8:
    case GS_PSM_T4:
        break;
    default:
        return false;
    }
    if (w.owners.empty() || !texels_in_place(t.psm, t.tbw, w.x, w.y, w.width, w.height)) return false;
    const uint32_t bits = gs_psm_bits(t.psm);
    // Every owner is checked before a texel is written, because the caller falls back to the
    // composed window on false and expects the buffer untouched.
    for (const RvgComposeOwner& c : w.owners) {
        const VramOwner& o = *c.owner;
        if (o.kind != RVG_OWNER_IMAGE || uint32_t(o.imagePsm) != t.psm ||
            uint32_t(o.imageTbp & 0x3FFF) != (t.tbp0 & 0x3FFF) || uint32_t(o.imageTbw) != t.tbw || o.imageX < 0 ||
            o.imageY < 0 || o.imageWidth <= 0 || o.imageHeight <= 0 ||
            !texels_in_place(t.psm, t.tbw, uint32_t(o.imageX), uint32_t(o.imageY), uint32_t(o.imageWidth),
                             uint32_t(o.imageHeight))) {
            return false;
        }
        // 4-bit texels are read from a byte where each row's part starts: an even width and an
        // even left edge inside the texture.
        if (bits == 4 && (o.imageWidth % 2 != 0 || (uint32_t(o.imageX) < w.x && (w.x - uint32_t(o.imageX)) % 2 != 0))) {
            return false;
        }
    }
    const uint32_t* palette = gs_psm_indexed(t.psm) ? w.palette : nullptr;
    const uint8_t zero[4] = {};
    uint32_t blank = 0;
    gs_decode_linear(t.psm, zero, sizeof zero, 1, 1, palette, d.texa, &blank, 1);
    // The fill relies on the caller having zeroed the buffer, and is skipped when a zero texel
    // decodes to 0. With a palette the blank is entry 0; for direct formats it depends on TEXA.
    if (blank != 0) std::fill(texels, texels + size_t(w.width) * w.height, blank);
    for (const RvgComposeOwner& c : w.owners) {
        const VramOwner& o = *c.owner;
        const uint32_t ox = uint32_t(o.imageX), oy = uint32_t(o.imageY);
        const uint32_t ow = uint32_t(o.imageWidth), oh = uint32_t(o.imageHeight);
        // Clips the upload to the sampled rectangle, in texture coordinates: an upload over 0..128
        // and a rectangle over 64..256 share 64..128.
        const uint32_t c0 = std::max(ox, w.x), c1 = std::min(ox + ow, w.x + w.width);
        const uint32_t r0 = std::max(oy, w.y), r1 = std::min(oy + oh, w.y + w.height);
        if (c0 >= c1 || r0 >= r1) continue;
        const uint64_t size = o.imageBytes.size();
        // 101 bytes of 16-bit texels hold 50 whole ones.
        const uint64_t whole = size * 8 / bits;  // texels lying whole in the data: the rest are not written
        for (uint32_t y = r0; y < r1; ++y) {
            const uint64_t n = uint64_t(y - oy) * ow + (c0 - ox);
            // The data is in row order, so once a row starts past its end all later rows do too.
            if (n >= whole) break;
            const uint32_t count = uint32_t(std::min<uint64_t>(c1 - c0, whole - n));
            // Texel 6 of 4-bit data starts at byte 3; the parity checks above keep this division
            // exact.
            const uint64_t at = n * bits / 8;
            gs_decode_linear(t.psm, o.imageBytes.data() + at, uint32_t(size - at), count, 1, palette, d.texa,
                             texels + size_t(y - w.y) * w.width + (c0 - w.x), count);
        }
    }
    return true;
}

}  // namespace

// Marks the blocks the rectangle touches, one address for each block-sized tile. The base is a
// parameter because a set's texture is mapped at its place in the set's memory, not at TBP0.
void rvg_texture_block_map(const TextureDraw& d, const TextureDecodeWork& w, uint32_t base, std::vector<uint8_t>* map) {
    map->assign(kRvgVramBlocks / 8, 0);
    GsPsmGeometry g = gs_psm_geometry(d.tex0.psm);
    uint32_t x_end = w.x + w.width, y_end = w.y + w.height;
    for (uint32_t ty = w.y - w.y % g.block_height; ty < y_end; ty += g.block_height) {
        for (uint32_t tx = w.x - w.x % g.block_width; tx < x_end; tx += g.block_width) {
            uint32_t block =
                gs_address(d.tex0.psm, base, d.tex0.tbw, std::max(tx, w.x), std::max(ty, w.y)) & 0x3FFF;
            (*map)[block / 8] |= uint8_t(1u << (block % 8));
        }
    }
}

// Describes how the texture is read, not where: TBP0 is left out, and the caller mixes in the
// offset, image key or base that suits its source.
uint64_t rvg_texture_descriptor_key(const TextureDraw& d, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                    uint64_t palette_hash) {
    const GsTex0Wide& t = d.tex0;
    // PSM 0x13, TW 8, TH 7 and TBW 4 pack to 0x47813.
    uint64_t h = rvg_vram_combine(0x7E, t.psm | t.tw << 8 | t.th << 12 | uint64_t(t.tbw) << 16);
    h = rvg_vram_combine(h, uint64_t(x) | uint64_t(y) << 16 | uint64_t(width) << 32 | uint64_t(height) << 48);
    h = rvg_vram_combine(h, palette_hash);
    uint64_t texa = expands_with_texa(t.psm) ? rvg_texa_packed(d.texa) : 0;
    return rvg_vram_combine(h, texa | uint64_t(t.csa) << 24);
}

// Fills the work record and its keys without reading any texels, so a caller can look for an
// existing texture before paying for the decode. Returns false for a texture that coincides with
// its surface owner, leaving the palette and key fields unset.
bool rvg_texture_decode_prepare(const TextureDraw& d, VramOwner* o, bool from_source, uint32_t source_base,
                                TextureDecodeWork* w) {
    const GsTex0Wide& t = d.tex0;
    GsRegion r = gs_clamp_region(t, d.clamp);
    w->x = r.u0;
    w->y = r.v0;
    // An empty region still samples one texel, which keeps the sizes above zero.
    w->width = std::max(r.width, 1u);
    w->height = std::max(r.height, 1u);
    w->range = rvg_block_range(t.psm, t.tbp0, t.tbw, w->x, w->y, w->width, w->height);

    uint32_t half = top_byte_format(t.psm) ? RVG_HALF_TOP : RVG_HALF_RGB;
    w->whole = 1;
    if (o->kind == RVG_OWNER_IMAGE && !w->range.empty()) {
        const RvgVram& v = rvg_vram();
        uint32_t n = std::min<uint32_t>(w->range.last - w->range.first + 1, kRvgVramBlocks);
        for (uint32_t i = 0; i < n && w->whole; ++i) {
            // Blocks with id 0 have no owner and do not count against the image; a block held by
            // another owner means its bytes alone are not enough.
            uint32_t id = v.ownerIds[half][(w->range.first + i) & 0x3FFF];
            if (id != 0 && id != o->id) w->whole = 0;
        }
    }
    // A CT32 texture with the surface's own base and width is not decoded from memory.
    if (o->kind == RVG_OWNER_SURFACE && t.psm == GS_PSM_CT32 && (t.tbp0 & 0x3FFF) == (o->surfaceTbp & 0x3FFF) &&
        int32_t(t.tbw) == o->surfaceTbw) {
        return false;
    }

    w->paletteSize = 0;
    w->paletteHash = 0;
    w->palette = nullptr;
    if (gs_psm_indexed(t.psm)) {
        w->paletteSize = (t.psm == GS_PSM_T8 || t.psm == GS_PSM_T8H) ? 256 : 16;
        w->palette = palette_for(d, w->paletteSize, &w->paletteHash);
    }
    // Here the image's rows are the texture's rows from the origin, so its bytes can be decoded
    // without going through block memory. The image's size may still differ from the rectangle's.
    w->atPlacement = o->kind == RVG_OWNER_IMAGE && w->whole && uint32_t(o->imagePsm) == t.psm &&
                     uint32_t(o->imageTbp & 0x3FFF) == (t.tbp0 & 0x3FFF) && uint32_t(o->imageTbw) == t.tbw &&
                     o->imageX == 0 && o->imageY == 0;

    uint64_t z = rvg_texture_descriptor_key(d, w->x, w->y, w->width, w->height, w->paletteHash);
    w->descriptorKey = z;
    w->fromSet = o->kind == RVG_OWNER_SET;
    w->indexKey = 0;
    if (w->fromSet) {
        uint32_t absolute = from_source ? source_base : rvg_vram().baseBlocks[half][t.tbp0 & 0x3FFF];
        // With the set placed at 0x2800 and its own base 0x100, setBase is 0x2700; a texture at
        // TBP0 0x2840 is then at 0x140 in the set's memory, with offset 0x40.
        w->setBase = (absolute - o->ownBase) & 0x3FFF;
        RvgBlockRange moved = w->range;
        if (!moved.empty()) {
            uint32_t n = moved.last - moved.first;
            moved.first = (moved.first - w->setBase) & 0x3FFF;
            // The length is kept rather than wrapping the last block, so last may exceed 0x3FFF
            // for a range that crosses the end of memory.
            moved.last = moved.first + n;
        }
        w->range = moved;
        uint32_t base = (t.tbp0 - w->setBase) & 0x3FFF;
        // Needs setBase, and must be ready before both keys below, which use it to tell which
        // uploads touch the texture.
        rvg_texture_block_map(d, *w, base, &w->blockMap);
        uint32_t offset = (t.tbp0 - absolute) & 0x3FFF;
        w->key = rvg_set_texture_identity(z, o->setAddress, o->setStamp, offset, o->uploads, moved, w->blockMap.data());
        if (gs_psm_indexed(t.psm)) {
            // A palette hash of 0 keeps the palette's colours out of the index key, so a change of
            // colours alone still finds the cached indexes.
            uint64_t z0 = rvg_texture_descriptor_key(d, w->x, w->y, w->width, w->height, 0);
            uint64_t h = rvg_vram_combine(z0, rvg_vram_combine(o->setAddress, o->setStamp));
            h = rvg_vram_combine(h, offset) | 1;
            for (size_t i = 0; i < o->uploads.size(); ++i) {
                const SetUpload& u = o->uploads[i];
                bool large = i < o->parsed.uploads.size() && o->parsed.uploads[i].size > kSmallUploadBytes;
                // Just the large uploads that reach the texture enter the key; a change elsewhere
                // in the set leaves the cached indexes usable.
                if (large && rvg_upload_overlaps(u, moved, w->blockMap.data())) h = rvg_vram_combine(h, u.hash);
            }
            w->indexKey = h;
        }
        // Packed with TA0 in bits 0-7, AEM in bit 15 and TA1 in bits 32-39: AEM 1 with TA1 0x80 is
        // 0x8000008000.
        rvg_current_texa().store(uint64_t(d.texa.ta0 & 0xFF) | uint64_t(d.texa.aem & 1) << 15 |
                                 uint64_t(d.texa.ta1 & 0xFF) << 32);
    } else if (w->atPlacement) {
        // The constants 1 here and 12 below keep the keys of the two routes apart.
        w->key = rvg_vram_combine(rvg_vram_combine(z, 1), o->imageKey);
    } else {
        // The key needs only who wrote the blocks and when: the window is written only if the
        // texture is decoded, and not at all when it can be decoded from the uploads themselves.
        uint64_t composed = 0;
        // The owner list is kept in the work record, as the decode walks it again to place uploads
        // or write the window.
        rvg_compose_owners(w->range.first, int64_t(w->range.last), &w->owners, &composed);
        w->key = rvg_vram_combine(rvg_vram_combine(rvg_vram_combine(z, 12), composed), t.tbp0);
    }
    return true;
}

void rvg_texture_decode_texels(const TextureDraw& d, VramOwner* o, TextureDecodeWork* w,
                               std::vector<uint32_t>* texels) {
    // The zeros matter: decode_from_uploads skips its fill when the blank texel is 0, and the copy
    // below leaves texels outside the image as they are.
    texels->assign(size_t(w->width) * w->height, 0);
    const GsTex0Wide& t = d.tex0;
    bool indexed = gs_psm_indexed(t.psm);
    if (w->fromSet) {
        decode_from_set(d, o, *w, texels);
        return;
    }
    if (w->atPlacement) {
        uint32_t iw = uint32_t(o->imageWidth), ih = uint32_t(o->imageHeight);
        if (w->x == 0 && w->y == 0 && w->width == iw && w->height == ih) {
            // The window is the whole image: decoded straight into place.
            gs_decode_linear(t.psm, o->imageBytes.data(), uint32_t(o->imageBytes.size()), iw, ih,
                             indexed ? w->palette : nullptr, d.texa, texels->data(), iw);
            return;
        }
        // The rectangle differs from the image, so the whole image is decoded aside and the shared
        // part copied. For a 64-wide image and a rectangle at x 32 that is 64 wide, columns 0..31
        // are copied and the rest stay 0.
        std::vector<uint32_t> image(size_t(iw) * ih, 0);
        gs_decode_linear(t.psm, o->imageBytes.data(), uint32_t(o->imageBytes.size()), iw, ih,
                         indexed ? w->palette : nullptr, d.texa, image.data(), iw);
        for (uint32_t r = 0; r < w->height && w->y + r < ih; ++r) {
            for (uint32_t c = 0; c < w->width && w->x + c < iw; ++c) {
                (*texels)[size_t(r) * w->width + c] = image[size_t(w->y + r) * iw + w->x + c];
            }
        }
        return;
    }
    if (decode_from_uploads(d, *w, texels->data())) return;
    // Reached when the uploads could not be placed directly; the window must be written before
    // either read below.
    rvg_compose_write(w->range.first, int64_t(w->range.last), w->owners, &w->composed);
    if (indexed) {
        gs_memory_read_indexed(w->composed, t.psm, t.tbp0, t.tbw, w->x, w->y, w->width, w->height, w->palette,
                               texels->data(), w->width);
        return;
    }
    // The composed window keeps absolute block numbers, so TBP0 is used as it stands, unlike in a
    // set's memory.
    read_part(w->composed, d, t.tbp0, *w, w->x, w->y, w->width, w->height, texels);
}
