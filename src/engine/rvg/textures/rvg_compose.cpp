/*
 * Rebuilds the GS memory of a window of blocks from the data its current owners keep on the CPU
 * side. One step scans both halves of the window's blocks, gathers the distinct owners, sorts them
 * oldest write first and can hash them into a key. The next uploads them in that order into a
 * fresh GsMemory, so a newer write lands over an older one. The list passed between the steps
 * holds bare pointers to registry owners, which must stay alive and unchanged until the write is
 * done.
 */
#include "engine/rvg/textures/rvg_compose.h"

#include <algorithm>
#include <vector>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_tex1_owners.h"
#include "engine/rvg/textures/rvg_vram.h"

namespace {

// The base moves the set's own block numbers to where it lies in VRAM, and the mask wraps the sum
// at 16384 blocks: block 0x3FF0 with base 0x20 lands at 0x10. Uploads go in list order, so where
// two overlap the later one stays.
void compose_set(const RvgComposeOwner& c, GsMemory* memory) {
    const VramOwner& o = *c.owner;
    for (const Tex1Upload& u : o.parsed.uploads) {
        if (!u.data) continue;
        gs_memory_upload_rect(memory, {(u.block + c.base) & 0x3FFF, u.fbw, u.psm, 0, 0, u.width, u.height}, u.data,
                              u.size);
    }
}

// The halves of the window's blocks a surface may write: all but those another owner wrote after
// it last wrote there (that owner is older than the surface's last write, so the surface's image
// there is what it never wrote). Left empty when that is every block.
void surface_halves(RvgComposeOwner* c, uint32_t base, uint32_t n) {
    const RvgVram& v = rvg_vram();
    const VramOwner& o = *c->owner;
    // Made at the first half left out: a surface that wrote all it covers costs no list.
    std::vector<uint8_t>& halves = c->halves;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t block = (base + i) & 0x3FFF;
        for (uint32_t half = 0; half < 2; ++half) {
            const uint32_t id = v.ownerIds[half][block];
            if (id == 0 || id == o.id) continue;
            const VramOwner* at = rvg_vram_owner_find(id);
            // A newer owner needs no cut here: the sort places it after the surface, so its data
            // is laid over the surface's.
            if (!at || at->writeSerial >= o.writeSerial) continue;
            if (halves.empty()) halves.assign(n, 3);
            // Bit 0 stands for the low three bytes of a pixel and bit 1 for the top byte: clearing
            // half 1 of a 3 leaves 1, and the top bytes keep what older owners wrote.
            halves[i] &= uint8_t(~(1u << half));
        }
    }
}

// A surface written only into the halves of blocks it may write.
void compose_surface_masked(const RvgComposeOwner& c, const GsUploadRect& rect, GsMemory* memory) {
    const VramOwner& o = *c.owner;
    GsMemory own;
    // The same base and count as the destination, so index i names the same block in both memories
    // and in the halves list.
    gs_memory_init(&own, memory->base, memory->count);
    gs_memory_upload_rect(&own, rect, reinterpret_cast<const uint8_t*>(o.cpuPixels.data()),
                          uint32_t(o.cpuPixels.size() * 4));
    for (uint32_t i = 0; i < memory->count && i < c.halves.size(); ++i) {
        const uint8_t h = c.halves[i];
        // Blocks the surface's upload did not reach are skipped, or scratch bytes would replace
        // what older owners put there.
        if (!h || !own.written[i]) continue;
        uint8_t* to = &memory->bytes[size_t(i) * kGsBlockBytes];
        const uint8_t* from = &own.bytes[size_t(i) * kGsBlockBytes];
        // A 32-bit pixel's top byte is its last: the top half of a block.
        for (uint32_t b = 0; b < kGsBlockBytes; ++b) {
            if (h & ((b & 3) == 3 ? 2 : 1)) to[b] = from[b];
        }
        memory->written[i] = 1;
    }
}

}  // namespace

void rvg_compose_owners(int64_t first, int64_t last, std::vector<RvgComposeOwner>* owners, uint64_t* composed_key) {
    // Both ends are inclusive, and a reversed range gives no blocks. Block numbers wrap: first
    // 0x3FFE and last 0x4001 give n = 4 and blocks 0x3FFE, 0x3FFF, 0 and 1.
    uint32_t n = last >= first ? uint32_t(std::min<int64_t>(last - first + 1, kRvgVramBlocks)) : 0;
    uint32_t base = uint32_t(first) & 0x3FFF;
    RvgVram& v = rvg_vram();
    owners->clear();
    std::vector<uint32_t> seen;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t block = (base + i) & 0x3FFF;
        for (uint32_t half = 0; half < 2; ++half) {
            uint32_t id = v.ownerIds[half][block];
            if (id == 0 || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(id);
            VramOwner* o = rvg_vram_owner_find(id);
            if (!o) continue;
            // A set's base is taken at the first of its blocks the scan meets and serves for all
            // its uploads.
            owners->push_back({o, o->kind == RVG_OWNER_SET ? rvg_tex1_block_delta(*o, half, block) : 0, {}});
            if (o->kind == RVG_OWNER_SURFACE) surface_halves(&owners->back(), base, n);
        }
    }
    std::stable_sort(owners->begin(), owners->end(), [](const RvgComposeOwner& a, const RvgComposeOwner& b) {
        return a.owner->writeSerial < b.owner->writeSerial;
    });
    if (!composed_key) return;
    // Owners are mixed in write order, after the sort. An image adds just its id and serial, while
    // surfaces also add a hash of their pixels, a cost skipped when no key is wanted.
    uint64_t h = 0xC0;
    for (const RvgComposeOwner& c : *owners) {
        const VramOwner& o = *c.owner;
        h = rvg_vram_combine(h, o.id);
        h = rvg_vram_combine(h, o.writeSerial);
        if (o.kind == RVG_OWNER_SURFACE) {
            h = rvg_vram_combine(h, rvg_content_hash(o.cpuPixels.data(), uint32_t(o.cpuPixels.size() * 4)));
        } else if (o.kind == RVG_OWNER_SET) {
            h = rvg_vram_combine(h, c.base);
            for (size_t i = 0; i < o.parsed.uploads.size(); ++i) {
                if (o.parsed.uploads[i].data && i < o.uploads.size()) h = rvg_vram_combine(h, o.uploads[i].hash);
            }
        }
    }
    *composed_key = h;
}

void rvg_compose_write(int64_t first, int64_t last, const std::vector<RvgComposeOwner>& owners, GsMemory* memory) {
    rvg_exec_counters().counts[RVG_COUNT_COMPOSES]++;
    uint32_t n = last >= first ? uint32_t(std::min<int64_t>(last - first + 1, kRvgVramBlocks)) : 0;
    gs_memory_init(memory, uint32_t(first) & 0x3FFF, n);
    for (const RvgComposeOwner& c : owners) {
        const VramOwner& o = *c.owner;
        switch (o.kind) {
        case RVG_OWNER_IMAGE:
            gs_memory_upload_rect(memory,
                                  {uint32_t(o.imageTbp), uint32_t(o.imageTbw), uint32_t(o.imagePsm), uint32_t(o.imageX),
                                   uint32_t(o.imageY), uint32_t(o.imageWidth), uint32_t(o.imageHeight)},
                                  o.imageBytes.data(), uint32_t(o.imageBytes.size()));
            break;
        case RVG_OWNER_SURFACE: {
            const GsUploadRect rect{o.surfaceTbp, uint32_t(o.surfaceTbw), GS_PSM_CT32, 0, 0, uint32_t(o.cpuWidth),
                                    uint32_t(o.cpuHeight)};
            if (c.halves.empty()) {
                gs_memory_upload_rect(memory, rect, reinterpret_cast<const uint8_t*>(o.cpuPixels.data()),
                                      uint32_t(o.cpuPixels.size() * 4));
            } else {
                compose_surface_masked(c, rect, memory);
            }
            break;
        }
        case RVG_OWNER_SET:
            compose_set(c, memory);
            break;
        default:
            rvg_log_once("rvg-compose-target", "rvg: a texture mixes uploads and render-target (or afterimage plane) "
                                               "blocks: the target part reads as zeros");
            break;
        }
    }
}

// The CLUT load passes a null key, since it names a palette by the entries it reads from the
// composed memory.
void rvg_compose(int64_t first, int64_t last, GsMemory* memory, uint64_t* composed_key) {
    std::vector<RvgComposeOwner> owners;
    rvg_compose_owners(first, last, &owners, composed_key);
    rvg_compose_write(first, last, owners, memory);
}
