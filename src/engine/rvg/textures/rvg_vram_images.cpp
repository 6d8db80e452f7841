/*
 * Files each upload of raw pixels under an owner and claims its blocks. A PSMCT32 piece that lies
 * within 2048 x 2048 goes into the growing image of the surface for its base and width; other
 * pieces become image owners, found again by a hash of bytes and placement. The pixels are stored
 * first, then the blocks are marked, then the owner takes a new write serial and the current
 * frame. The maps from key to owner id are in the shared RvgVram, and a surface also remembers its
 * last piece known to the readback table.
 */
#include "engine/rvg/textures/rvg_vram_images.h"

#include <algorithm>
#include <cstring>

#include "base/log/service_hooks.h"
#include "engine/gs/rvg_gs.h"
#include "engine/rvg/textures/rvg_textures.h"

namespace {

// The pointer is kept, not the table, so the table must outlive its use here.
const RvgHiresTable* g_hires = nullptr;

const bool g_hires_hook_listed = service_hook_slot_listed<g_hires>("rvg.vram.hiresTable");

// False also means that g_hires is not null, which the holds() call in the upload relies on.
bool hires_empty() { return !g_hires || g_hires->empty(); }

// Surfaces are at most 2048 x 2048 pixels: the synthesiser's coordinates are 11 bits.
constexpr int64_t kSurfaceSide = 2048;

// An id in the map may outlast its owner, so a stale id counts as a miss; the caller then creates
// an owner and overwrites the entry.
VramOwner* live(const std::unordered_map<uint64_t, uint32_t>& map, uint64_t key, uint8_t kind) {
    auto it = map.find(key);
    VramOwner* o = it == map.end() ? nullptr : rvg_vram_owner_find(it->second);
    return o && o->kind == kind ? o : nullptr;
}

}  // namespace

void rvg_vram_set_hires_table(const RvgHiresTable* table) { g_hires = table; }

uint64_t rvg_image_key(const void* pixels, uint32_t bytes, uint32_t tbp, uint32_t tbw, uint32_t psm, int32_t x,
                       int32_t y, int32_t width, int32_t height) {
    uint64_t k = rvg_content_hash(pixels, bytes);
    // The x and y words below pass through uint32_t because a negative x widened directly would
    // set all the upper 32 bits and hide y.
    k = rvg_vram_combine(k, uint64_t(tbp) | uint64_t(tbw) << 16 | uint64_t(psm) << 24);
    k = rvg_vram_combine(k, uint64_t(uint32_t(x)) | uint64_t(uint32_t(y)) << 32);
    return rvg_vram_combine(k, uint64_t(uint32_t(width)) | uint64_t(uint32_t(height)) << 32);
}

uint64_t rvg_image32_key(const void* pixels, int32_t width, int32_t height) {
    uint64_t k = rvg_content_hash(pixels, size_t(uint32_t(width)) * uint32_t(height) * 4);
    k = rvg_vram_combine(k, uint64_t(uint32_t(width)) | uint64_t(uint32_t(height)) << 32);
    // Bit 0 is forced on so that no key is 0, the value hiresKey uses for none. Placement stays
    // out of the key, so a picture matches wherever it lands.
    return k | 1;
}

void rvg_surface_write(VramOwner* o, int32_t x, int32_t y, int32_t width, int32_t height, const void* pixels,
                       uint32_t bytes) {
    // The image never shrinks and is at least the buffer width across: a first 64x32 piece at 0,0
    // with a TBW of 10 makes it 640x32.
    int32_t new_width = std::max({o->cpuWidth, o->surfaceTbw * 64, x + width});
    int32_t new_height = std::max(o->cpuHeight, y + height);
    if (new_width != o->cpuWidth || new_height != o->cpuHeight) {
        std::vector<uint32_t> image(size_t(new_width) * size_t(new_height), 0);
        // Rows are moved one at a time because the row length may have changed; the new area stays
        // zero.
        for (int32_t row = 0; row < o->cpuHeight; ++row) {
            std::memcpy(&image[size_t(row) * size_t(new_width)], &o->cpuPixels[size_t(row) * size_t(o->cpuWidth)],
                        size_t(o->cpuWidth) * 4);
        }
        o->cpuPixels.swap(image);
        o->cpuWidth = new_width;
        o->cpuHeight = new_height;
        o->dirtyX0 = o->dirtyY0 = 0;
        o->dirtyX1 = new_width;
        o->dirtyY1 = new_height;
        ++o->cpuPixelsVersion;
    }
    const auto* source = static_cast<const uint8_t*>(pixels);
    const uint64_t row_bytes = uint64_t(width) * 4;
    // Only whole rows the bytes cover are copied. A piece that rewrites the pixels as they were
    // leaves the version: what was worked out from them (a replacement's key, a palette read)
    // still stands, and so does the texture made from them, which takes no update.
    bool changed = false;
    // With 64-pixel rows (256 bytes), 1000 bytes cover three rows, as a fourth would need 1024.
    for (int32_t i = 0; i < height && uint64_t(i + 1) * row_bytes <= bytes; ++i) {
        uint32_t* row = &o->cpuPixels[size_t(y + i) * size_t(o->cpuWidth) + size_t(x)];
        const uint8_t* from = source + uint64_t(i) * row_bytes;
        if (changed || std::memcmp(row, from, size_t(row_bytes)) != 0) {
            std::memcpy(row, from, size_t(row_bytes));
            changed = true;
        }
    }
    if (!changed) return;
    ++o->cpuPixelsVersion;
    // An empty rectangle is replaced, not merged, or its 0,0 corner would be drawn in. Otherwise
    // the union is kept: 0,0-64,32 and a 64x32 piece at 128,32 give 0,0-192,64.
    if (o->dirtyX0 < o->dirtyX1 && o->dirtyY0 < o->dirtyY1) {
        o->dirtyX0 = std::min(o->dirtyX0, x);
        o->dirtyY0 = std::min(o->dirtyY0, y);
        o->dirtyX1 = std::max(o->dirtyX1, x + width);
        o->dirtyY1 = std::max(o->dirtyY1, y + height);
    } else {
        o->dirtyX0 = x;
        o->dirtyY0 = y;
        o->dirtyX1 = x + width;
        o->dirtyY1 = y + height;
    }
}

void rvg_vram_image_upload(uint32_t tbp, uint32_t tbw, uint32_t psm, int32_t x, int32_t y, int32_t width,
                           int32_t height, const void* pixels, uint32_t bytes) {
    if (!pixels || width <= 0 || height <= 0 || bytes == 0) return;
    tbp &= 0x3FFF;
    RvgVram& v = rvg_vram();
    VramOwner* o = nullptr;
    // The sums are 64-bit so they cannot overflow; passing this test also keeps the int32_t sums
    // in rvg_surface_write small.
    bool surface = psm == GS_PSM_CT32 && x >= 0 && y >= 0 && int64_t(x) + width <= kSurfaceSide &&
                   int64_t(y) + height <= kSurfaceSide;
    if (surface) {
        uint64_t key = uint64_t(tbp) | uint64_t(tbw) << 16;
        o = live(v.surfaces, key, RVG_OWNER_SURFACE);
        if (!o) {
            o = rvg_vram_owner_create(RVG_OWNER_SURFACE);
            o->surfaceTbp = tbp;
            o->surfaceTbw = int32_t(tbw);
            v.surfaces[key] = o->id;
        }
        rvg_surface_write(o, x, y, width, height, pixels, bytes);
        rvg_vram_mark(o, GS_PSM_CT32, tbp, tbw, x, y, width, height, 3, nullptr);
        // The key hashes width * height * 4 bytes, so a piece with fewer must not reach it.
        bool eligible = !hires_empty() && width <= 256 && height <= 256 && uint64_t(bytes) >= uint64_t(width) * height * 4;
        uint64_t k = eligible ? rvg_image32_key(pixels, width, height) : 0;
        if (eligible && g_hires->holds(k)) {
            o->hiresKey = k;
            o->hiresX = x;
            o->hiresY = y;
            o->hiresWidth = width;
            o->hiresHeight = height;
        } else if (o->hiresKey != 0 && x < o->hiresX + o->hiresWidth && o->hiresX < x + width &&
                   y < o->hiresY + o->hiresHeight && o->hiresY < y + height) {
            // A piece not in the table overwrote part of the remembered rectangle, so its key no
            // longer fits. Touching edges do not count: a piece at x 64 leaves a rectangle
            // covering 0 to 63 alone.
            o->hiresKey = 0;
        }
    } else {
        uint64_t key = rvg_image_key(pixels, bytes, tbp, tbw, psm, x, y, width, height);
        o = live(v.images, key, RVG_OWNER_IMAGE);
        if (!o) {
            o = rvg_vram_owner_create(RVG_OWNER_IMAGE);
            o->imageTbp = int32_t(tbp);
            o->imageTbw = int32_t(tbw);
            o->imagePsm = int32_t(psm);
            o->imageX = x;
            o->imageY = y;
            o->imageWidth = width;
            o->imageHeight = height;
            const auto* p = static_cast<const uint8_t*>(pixels);
            o->imageBytes.assign(p, p + bytes);
            o->imageKey = key;
            v.images[key] = o->id;
        }
        // An owner found again is marked too, since others may have taken its blocks in between.
        rvg_vram_mark(o, psm, tbp, tbw, x, y, width, height, rvg_vram_psm_halves(psm), nullptr);
    }
    o->writeSerial = rvg_vram_next_write_serial();
    o->frame = rvg_textures().frameCount;
}
