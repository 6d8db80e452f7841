/*
 * Walks the blocks of the window in both halves of the ownership table, gathers each owner once,
 * sorts the owners by write serial and uploads their data in that order, so that newer data lands
 * over older. The same loop folds ids, serials and some content hashes into the key, which
 * therefore depends on the order too. Owners are uploaded whole, not cut to the window's blocks.
 */
#include "engine/rvg/native/rvg_compose.h"

#include <algorithm>
#include <vector>

#include "engine/rvg/native/rvg_exec.h"
#include "engine/rvg/native/rvg_tex1_owners.h"
#include "engine/rvg/native/rvg_util.h"
#include "engine/rvg/native/rvg_vram.h"

namespace {

struct ComposeOwner {
    VramOwner* owner;
    uint32_t base;  // a set's upload base relative to its own base
};

void compose_set(const ComposeOwner& c, GsMemory* memory, uint64_t* h) {
    const VramOwner& o = *c.owner;
    *h = rvg_vram_combine(*h, c.base);
    for (size_t i = 0; i < o.parsed.uploads.size(); ++i) {
        const Tex1Upload& u = o.parsed.uploads[i];
        if (!u.data) continue;
        // The hash list can be shorter than the parsed uploads, so the index is checked; an upload
        // without a hash is still written to memory.
        if (i < o.uploads.size()) *h = rvg_vram_combine(*h, o.uploads[i].hash);
        // The set's blocks are moved by its base and wrap at 16384: block 0x3FFF with base 2 lands
        // on 1.
        gs_memory_upload_rect(memory, {(u.block + c.base) & 0x3FFF, u.fbw, u.psm, 0, 0, u.width, u.height}, u.data,
                              u.size);
    }
}

}  // namespace

void rvg_compose(int64_t first, int64_t last, GsMemory* memory, uint64_t* composed_key) {
    rvg_exec_counters().counts[RVG_COUNT_COMPOSES]++;
    uint32_t n = last >= first ? uint32_t(std::min<int64_t>(last - first + 1, kRvgVramBlocks)) : 0;
    uint32_t base = uint32_t(first) & 0x3FFF;
    gs_memory_init(memory, base, n);

    RvgVram& v = rvg_vram();
    std::vector<ComposeOwner> owners;
    std::vector<uint32_t> seen;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t block = (base + i) & 0x3FFF;
        for (uint32_t half = 0; half < 2; ++half) {
            uint32_t id = v.ownerIds[half][block];
            // An owner usually covers many blocks, so ids already met are skipped, including those
            // whose owner was not found.
            if (id == 0 || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(id);
            VramOwner* o = rvg_vram_owner_find(id);
            if (!o) continue;
            // A set's base comes from the first of its blocks met in the window; other kinds carry
            // their own address and use 0.
            owners.push_back({o, o->kind == RVG_OWNER_SET ? rvg_tex1_block_delta(*o, half, block) : 0});
        }
    }
    // Owners with equal serials stay in the order they were met, which keeps memory and key
    // repeatable.
    std::stable_sort(owners.begin(), owners.end(), [](const ComposeOwner& a, const ComposeOwner& b) {
        return a.owner->writeSerial < b.owner->writeSerial;
    });

    uint64_t h = 0xC0;
    for (const ComposeOwner& c : owners) {
        const VramOwner& o = *c.owner;
        h = rvg_vram_combine(h, o.id);
        h = rvg_vram_combine(h, o.writeSerial);
        switch (o.kind) {
        case RVG_OWNER_IMAGE:
            gs_memory_upload_rect(memory,
                                  {uint32_t(o.imageTbp), uint32_t(o.imageTbw), uint32_t(o.imagePsm), uint32_t(o.imageX),
                                   uint32_t(o.imageY), uint32_t(o.imageWidth), uint32_t(o.imageHeight)},
                                  o.imageBytes.data(), uint32_t(o.imageBytes.size()));
            break;
        case RVG_OWNER_SURFACE: {
            uint32_t bytes = uint32_t(o.cpuPixels.size() * 4);
            gs_memory_upload_rect(memory,
                                  {o.surfaceTbp, uint32_t(o.surfaceTbw), GS_PSM_CT32, 0, 0, uint32_t(o.cpuWidth),
                                   uint32_t(o.cpuHeight)},
                                  reinterpret_cast<const uint8_t*>(o.cpuPixels.data()), bytes);
            h = rvg_vram_combine(h, rvg_content_hash(o.cpuPixels.data(), bytes));
            break;
        }
        case RVG_OWNER_SET:
            compose_set(c, memory, &h);
            break;
        // Nothing is uploaded for other kinds, but their id and serial are already in the key.
        default:
            rvg_log_once("rvg-compose-target", "rvg: a texture mixes uploads and render-target (or afterimage plane) "
                                               "blocks: the target part reads as zeros");
            break;
        }
    }
    if (composed_key) *composed_key = h;
}
