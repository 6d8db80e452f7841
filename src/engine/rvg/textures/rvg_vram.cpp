/*
 * Records, for each block of GS video memory, which owner last marked its RGB half and its top
 * half, with a stamp that tells one content from another. A mark writes both tables, bumps the
 * version of every region where a stamp changed, and flags overlapping targets so that their next
 * write marks them again. Texture lookups take region snapshots and compare versions instead of
 * scanning blocks. Owner records live in one map, while the memo, the region lists and the texture
 * source hold plain pointers to them, so a single record is unlinked before it is destroyed.
 */
#include "engine/rvg/textures/rvg_vram.h"

#include <algorithm>
#include <cstring>

#include "base/log/service_hooks.h"
#include "engine/gs/rvg_gs_memory.h"
#include "engine/rvg/textures/rvg_textures.h"

namespace {

// SHA-512's initial hash values H0, H4 and H5: one tag a stamp class.
constexpr uint64_t kSetTag = 0x6A09E667F3BCC908ull, kImageTag = 0x510E527FADE682D1ull,
                   kTargetTag = 0x9B05688C2B3E6C1Full;

RvgVram* g_vram = nullptr;
// Both hooks may stay null, since each place that calls one tests it first.
RvgPlaneLossFn g_plane_loss = nullptr;
RvgPlaneCapturesFn g_plane_captures = nullptr;

const bool g_plane_loss_listed = service_hook_slot_listed<g_plane_loss>("rvg.vram.planeLoss");
const bool g_plane_captures_listed = service_hook_slot_listed<g_plane_captures>("rvg.vram.planeCapturesSweep");

// Returns the value after the step, so the first serial is 1 and differs from the 0 that a reset
// leaves in the stamps.
uint64_t next(uint64_t* counter) { return ++*counter; }

// The 16384 blocks fall into 64 regions of 256 blocks: block 0x1234 lies in region 0x12, which is
// 18.
uint32_t region_of(uint32_t block) { return (block >> 8) & 63; }

// The regions a range touches, as a 64-bit mask.
uint64_t range_regions(RvgBlockRange r) {
    // An empty range touches no region, and the mask 0 makes the callers' loops do nothing.
    if (r.empty()) return 0;
    uint32_t f = r.first & 0x3FFF;
    // The end is left unreduced so that a range past the last block keeps its length. First 0x3FF0
    // with last 0x4010 gives regions 63 and 64, and the modulo below turns these into bits 63 and
    // 0.
    uint64_t l = uint64_t(f) + (r.last - r.first);
    uint64_t first_region = f >> 8, last_region = l >> 8;
    if (last_region - first_region + 1 >= 64) return ~uint64_t(0);
    uint64_t mask = 0;
    for (uint64_t g = first_region; g <= last_region; ++g) mask |= uint64_t(1) << (g % 64);
    return mask;
}

// The key may already have been taken over by a newer owner, so the entry goes only while it still
// names this id.
void erase_if_names(std::unordered_map<uint32_t, uint32_t>& map, uint32_t key, uint32_t id) {
    auto it = map.find(key);
    if (it != map.end() && it->second == id) map.erase(it);
}

void erase_if_names(std::unordered_map<uint64_t, uint32_t>& map, uint64_t key, uint32_t id) {
    auto it = map.find(key);
    if (it != map.end() && it->second == id) map.erase(it);
}

// A record being destroyed must not stay named anywhere: the memo, the target lists, the region
// lists and the texture source state hold plain references.
void unlink(RvgVram& v, VramOwner* o) {
    // The record must still be alive here, since its id and kind are read; callers destroy it
    // afterwards.
    rvg_vram_owner_memo_drop(o->id);
    if (rvg_textures().source.owner == o) rvg_texture_source_clear();
    if (o->kind == RVG_OWNER_TARGET) {
        v.targetOwners.erase(std::remove(v.targetOwners.begin(), v.targetOwners.end(), o->id), v.targetOwners.end());
        v.regionListsDirty = true;
    }
    // Every list is searched, not just those of the record's present range, because the lists may
    // date from before that range changed.
    for (auto& list : v.regionLists) list.erase(std::remove(list.begin(), list.end(), o), list.end());
}

}  // namespace

// Not symmetric in its arguments, so the same values combined in another order give another hash.
uint64_t rvg_vram_combine(uint64_t h, uint64_t v) { return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)); }

// Reads eight bytes at a time, then the n % 8 left over one by one. The seed lets several buffers
// be chained, and with n = 0 nothing is read and the result depends on the seed alone.
uint64_t rvg_content_hash(const void* bytes, size_t n, uint64_t seed) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t h = seed;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w = 0;
        // The word is put together byte by byte with the lowest address lowest, so the buffer
        // needs no alignment and the hash is the same on any byte order.
        for (int k = 7; k >= 0; --k) w = w << 8 | p[i + size_t(k)];
        h = rvg_vram_mix(h, w);
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h ^ (h >> 29);
}

RvgBlockRange rvg_block_range(uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y, uint32_t width,
                              uint32_t height) {
    GsBlockRange r = gs_block_range(psm, base, fbw, x, y, width, height);
    if (r.last < r.first) return RvgBlockRange{};
    // The last block is rebuilt as first plus length and is not wrapped, so it may exceed 0x3FFF;
    // code using it as a table index has to mask it.
    return RvgBlockRange{uint32_t(r.first), uint32_t(r.first) + uint32_t(r.last - r.first)};
}

bool rvg_block_ranges_overlap(RvgBlockRange a, RvgBlockRange b) {
    if (a.empty() || b.empty()) return false;
    // Each range reduced modulo 16384 (its last moved with it), then tested as it is and with
    // either one shifted up by 16384, so a range running past the end meets one at the start.
    uint64_t af = a.first & 0x3FFF, al = af + (a.last - a.first);
    // For example 0x3FF0 to 0x4010 against 0 to 0x20: unshifted they miss, but the second moved up
    // becomes 0x4000 to 0x4020 and they meet.
    uint64_t bf = b.first & 0x3FFF, bl = bf + (b.last - b.first);
    auto meet = [](uint64_t f1, uint64_t l1, uint64_t f2, uint64_t l2) { return f1 <= l2 && f2 <= l1; };
    return meet(af, al, bf, bl) || meet(af + kRvgVramBlocks, al + kRvgVramBlocks, bf, bl) ||
           meet(af, al, bf + kRvgVramBlocks, bl + kRvgVramBlocks);
}

VramOwner::~VramOwner() {
    for (void* object : {planeTexture, planeRenderView, planeView, captureView, surfaceTexture, surfaceView}) {
        rvg_texture_object_release(object);
    }
}

RvgVram& rvg_vram() {
    if (!g_vram) {
        g_vram = new RvgVram();  // lives for the run: owners hold Direct3D objects released late
        // The pointer is set before this call because the reset calls rvg_vram() itself and would
        // otherwise recurse without end.
        rvg_vram_reset();
    }
    return *g_vram;
}

void rvg_vram_reset() {
    RvgVram& v = rvg_vram();
    v.owners.clear();
    std::memset(v.ownerIds, 0, sizeof v.ownerIds);
    std::memset(v.blockStamps, 0, sizeof v.blockStamps);
    std::memset(v.baseBlocks, 0, sizeof v.baseBlocks);
    std::memset(v.regionVersions, 0, sizeof v.regionVersions);
    // The memo holds plain pointers to the records just destroyed, so it has to be emptied along
    // with them.
    std::memset(v.memo, 0, sizeof v.memo);
    rvg_texture_lookups_stale();
    // Ids start at 1 because 0 in the block tables means that no owner is named.
    v.nextOwnerId = 1;
    v.writeSerial = v.freshSerial = v.regionBumps = 0;
    v.sets.clear();
    v.planes.clear();
    v.images.clear();
    v.surfaces.clear();
    v.targetOwners.clear();
    for (auto& list : v.regionLists) list.clear();
    v.regionListsDirty = true;
}

// The owner records and the block stamps stay. A later mark by the same owner can thus find equal
// stamps but different ids, a case rvg_vram_mark watches for on its own.
void rvg_vram_clear_owner_tables() {
    RvgVram& v = rvg_vram();
    std::memset(v.ownerIds, 0, sizeof v.ownerIds);
    std::memset(v.baseBlocks, 0, sizeof v.baseBlocks);
    rvg_texture_lookups_stale();
}

uint64_t rvg_vram_next_write_serial() { return next(&rvg_vram().writeSerial); }

// The map owns the record; the returned pointer is good until the owner is swept, forgotten, reset
// or replaced after an id wrap.
VramOwner* rvg_vram_owner_create(uint8_t kind) {
    RvgVram& v = rvg_vram();
    auto owner = std::make_unique<VramOwner>();
    owner->id = v.nextOwnerId;
    owner->kind = kind;
    // After 0xFFFFFFFF the counter goes to 1, skipping the 0 that stands for no owner.
    v.nextOwnerId = v.nextOwnerId + 1 == 0 ? 1 : v.nextOwnerId + 1;
    VramOwner* o = owner.get();
    auto it = v.owners.find(o->id);
    if (it != v.owners.end()) {
        // The id counter wrapped onto a live owner: that record goes, and nothing may keep
        // naming it (its blocks keep the id, which now names the new owner).
        unlink(v, it->second.get());
        it->second = std::move(owner);
    } else {
        v.owners.emplace(o->id, std::move(owner));
    }
    if (kind == RVG_OWNER_TARGET) {
        v.targetOwners.push_back(o->id);
        v.regionListsDirty = true;
    }
    return o;
}

VramOwner* rvg_vram_owner_find(uint32_t id) {
    // Tested before the memo because an empty memo slot also has id 0.
    if (id == 0) return nullptr;
    RvgVram& v = rvg_vram();
    // The memo has 256 slots found by the id's low byte, so ids 5 and 261 take turns in slot 5.
    // Failed searches are not remembered, so an id created later is found at once.
    RvgVram::MemoSlot& slot = v.memo[id & 0xFF];
    if (slot.id == id) return slot.owner;
    auto it = v.owners.find(id);
    if (it == v.owners.end()) return nullptr;
    slot = {id, it->second.get()};
    return slot.owner;
}

void rvg_vram_owner_memo_drop(uint32_t id) {
    RvgVram::MemoSlot& slot = rvg_vram().memo[id & 0xFF];
    // The slot may by now belong to another id with the same low byte, which is left in place.
    if (slot.id == id) slot = {0, nullptr};
}

// Returns which parts of a 32-bit word a format occupies: bit 0 for the low 24 bits, bit 1 for the
// top 8. The 24-bit formats leave the top alone, the three H formats live only there, and the rest
// count as both.
uint32_t rvg_vram_psm_halves(uint32_t psm) {
    switch (psm) {
    case GS_PSM_CT24:
    case GS_PSM_Z24:
        return 1;
    case GS_PSM_T8H:
    case GS_PSM_T4HL:
    case GS_PSM_T4HH:
        return 2;
    default:
        return 3;
    }
}

// The high bits keep the classes apart: bit 63 for sets, 62 for images, 61 for targets, none of
// them for the plain serials. For sets, images and targets the stamp follows from the record, so
// marking unchanged content again bumps no region.
uint64_t rvg_vram_owner_stamp(const VramOwner& o) {
    switch (o.kind) {
    case RVG_OWNER_SET: {
        uint64_t s = rvg_vram_mix(kSetTag, o.id);
        s = rvg_vram_mix(s, o.uploadBase & 0x3FFF);
        s = rvg_vram_mix(s, o.dataVersion);
        return s | 0x8000000000000000ull;
    }
    case RVG_OWNER_IMAGE: {
        uint64_t s = rvg_vram_mix(rvg_vram_mix(kImageTag, o.imageKey), o.id);
        return (s & 0x3FFFFFFFFFFFFFFFull) | 0x4000000000000000ull;
    }
    case RVG_OWNER_TARGET:
        return (rvg_vram_mix(kTargetTag, o.id) & 0x1FFFFFFFFFFFFFFFull) | 0x2000000000000000ull;
    default:
        // Surfaces and planes get a new serial at each call, so every mark of theirs counts as a
        // change.
        return next(&rvg_vram().freshSerial);
    }
}

void rvg_vram_mark(VramOwner* owner, uint32_t psm, uint32_t base, uint32_t fbw, int32_t x, int32_t y, int32_t width,
                   int32_t height, uint32_t halves, std::vector<RvgBlockNote>* notes) {
    if (width <= 0 || height <= 0) return;
    RvgBlockRange range = rvg_block_range(psm, base, fbw, uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height));
    if (range.empty()) return;
    RvgVram& v = rvg_vram();
    // Taken once for the whole rectangle: for a surface or plane a call per block would give each
    // block a different stamp.
    uint64_t stamp = rvg_vram_owner_stamp(*owner);
    GsPsmGeometry g = gs_psm_geometry(psm);
    uint64_t changed = 0;
    bool plane_lost = false, owners_changed = false;
    uint32_t lost_block = 0;
    // Coordinates are taken as the synthesiser takes them, modulo 2^32, like the block range.
    uint64_t x_end = uint64_t(uint32_t(x)) + uint32_t(width), y_end = uint64_t(uint32_t(y)) + uint32_t(height);
    // Partly covered blocks count whole. With blocks 8 wide, x = 6 and width = 4 end at 10, so
    // columns 0 and 1 are both marked.
    for (uint64_t yb = uint32_t(y) / g.block_height; yb <= (y_end - 1) / g.block_height; ++yb) {
        for (uint64_t xb = uint32_t(x) / g.block_width; xb <= (x_end - 1) / g.block_width; ++xb) {
            uint32_t block =
                gs_address(psm, base, fbw, uint32_t(xb * g.block_width), uint32_t(yb * g.block_height)) & 0x3FFF;
            if (halves & 1) {
                if (v.ownerIds[RVG_HALF_RGB][block] != owner->id) owners_changed = true;
                v.ownerIds[RVG_HALF_RGB][block] = owner->id;
                if (v.blockStamps[RVG_HALF_RGB][block] != stamp) {
                    v.blockStamps[RVG_HALF_RGB][block] = stamp;
                    changed |= uint64_t(1) << region_of(block);
                }
            }
            if (halves & 2) {
                if (v.blockStamps[RVG_HALF_TOP][block] != stamp) {
                    v.blockStamps[RVG_HALF_TOP][block] = stamp;
                    changed |= uint64_t(1) << region_of(block);
                }
                // Read before the id is overwritten below, as this is the last trace of a plane
                // that a target is about to cover. Only the first such plane is kept for the hook.
                uint32_t before = v.ownerIds[RVG_HALF_TOP][block];
                if (!plane_lost && owner->kind == RVG_OWNER_TARGET && before != 0 && before != owner->id) {
                    VramOwner* previous = rvg_vram_owner_find(before);
                    if (previous && previous->kind == RVG_OWNER_PLANE) {
                        plane_lost = true;
                        lost_block = previous->planeBlock;
                    }
                }
                if (before != owner->id) owners_changed = true;
                v.ownerIds[RVG_HALF_TOP][block] = owner->id;
            }
            // Every visited block is noted, even one whose id and stamp were already right.
            if (notes) notes->push_back({block, halves});
        }
    }
    rvg_vram_regions_bump(changed);
    // Ids can change under equal stamps, for instance after the owner tables were cleared; no
    // region is bumped then, yet a lookup's answer may differ.
    if (owners_changed) rvg_texture_lookups_stale();
    // Called after the loop, so the hook sees the tables with the whole rectangle marked, and at
    // most once a mark.
    if (plane_lost && owner->target && g_plane_loss) g_plane_loss(*owner, lost_block);
    rvg_vram_targets_touched(range, owner->id);
}

void rvg_vram_regions_bump(uint64_t mask) {
    if (mask == 0) return;
    // A zero mask returns above, so a mark that changed no stamp does not cost the front checks
    // their hits here.
    rvg_texture_lookups_stale();
    RvgVram& v = rvg_vram();
    for (uint32_t r = 0; r < kRvgVramRegions; ++r) {
        if (mask >> r & 1) {
            ++v.regionVersions[r];
            ++v.regionBumps;
        }
    }
}

bool rvg_vram_snapshot_add(VramRegionSnapshot* s, uint32_t region) {
    region &= 63;
    for (uint32_t i = 0; i < s->count; ++i) {
        // A region already held keeps its earlier version, so a change between the two calls still
        // makes the snapshot fail.
        if (s->regions[i] == region) return true;
    }
    // A fifth distinct region does not fit; false tells the caller that the snapshot does not
    // cover it.
    if (s->count == 4) return false;
    s->regions[s->count] = uint8_t(region);
    s->versions[s->count] = rvg_vram().regionVersions[region];
    ++s->count;
    return true;
}

bool rvg_vram_snapshot_add_range(VramRegionSnapshot* s, uint32_t first, uint32_t count) {
    if (count == 0) return true;
    uint32_t region = region_of(first & 0x3FFF);
    // Wraps like the blocks do: first 0x3FF0 with count 0x20 ends at block 0x000F, so the walk
    // takes region 63 and then 0. If it fails midway, the regions already added stay in the
    // snapshot.
    uint32_t last = region_of((first + count - 1) & 0x3FFF);
    for (uint32_t step = 0; step < 64; ++step) {
        if (!rvg_vram_snapshot_add(s, region)) return false;
        if (region == last) break;
        region = (region + 1) & 63;
    }
    return true;
}

// A snapshot with no regions holds trivially.
bool rvg_vram_snapshot_valid(const VramRegionSnapshot& s) {
    const RvgVram& v = rvg_vram();
    for (uint32_t i = 0; i < s.count; ++i) {
        if (v.regionVersions[s.regions[i] & 63] != s.versions[i]) return false;
    }
    return true;
}

void rvg_vram_targets_touched(RvgBlockRange range, uint32_t writer) {
    RvgVram& v = rvg_vram();
    // The lists are rebuilt only here, when needed, so several changes to the targets cost one
    // rebuild.
    if (v.regionListsDirty) {
        for (auto& list : v.regionLists) list.clear();
        for (uint32_t id : v.targetOwners) {
            VramOwner* o = rvg_vram_owner_find(id);
            if (!o) continue;
            uint64_t mask = range_regions(o->range);
            for (uint32_t r = 0; r < kRvgVramRegions; ++r) {
                if (mask >> r & 1) v.regionLists[r].push_back(o);
            }
        }
        v.regionListsDirty = false;
    }
    uint64_t mask = range_regions(range);
    for (uint32_t r = 0; r < kRvgVramRegions; ++r) {
        if (!(mask >> r & 1)) continue;
        for (VramOwner* o : v.regionLists[r]) {
            // Sharing a region is only a coarse filter, so the exact ranges are compared. A target
            // listed in several regions may be flagged more than once, to no effect. The writer is
            // left out, or its own mark would ask for another.
            if (o->id != writer && rvg_block_ranges_overlap(o->range, range)) o->remarkRgb = o->remarkTop = 1;
        }
    }
}

void rvg_vram_mark_target(void* target, uint32_t* owner_id, const RvgTargetBlocks& t, bool wrote_rgb,
                          bool wrote_top) {
    RvgVram& v = rvg_vram();
    VramOwner* o = rvg_vram_owner_find(*owner_id);
    // The caller's id may be 0, swept away or reused after a wrap, so kind and target must match
    // too before the record is taken as this target's.
    if (!o || o->kind != RVG_OWNER_TARGET || o->target != target) {
        o = rvg_vram_owner_create(RVG_OWNER_TARGET);
        o->target = target;
        *owner_id = o->id;
    }
    o->targetBlocks = t;
    // Depth formats are the colour ones with 0x30 set: 1 becomes 0x31, 24-bit depth, which has no
    // top half.
    const uint32_t psm = (uint32_t(t.psm) & 0xF) | (t.is_depth ? 0x30u : 0u);
    // Without a buffer width it is derived from the pixels, rounded up to units of 64: 640 gives
    // 10.
    const int32_t fbw = t.fbw ? t.fbw : (t.gs_width + 63) / 64;
    const uint32_t halves = rvg_vram_psm_halves(psm);
    if (t.gs_width != o->markedWidth || t.gs_height != o->markedHeight || fbw != o->markedFbw)
        o->remarkRgb = o->remarkTop = 1;
    // A half is marked only if this draw wrote it, the format has it and its flag is set. Repeated
    // draws into an undisturbed target therefore stop at the return below.
    uint32_t mask = 0;
    if (wrote_rgb && (halves & 1) && o->remarkRgb) mask |= 1;
    if (wrote_top && (halves & 2) && o->remarkTop) mask |= 2;
    if (!mask) return;
    const RvgBlockRange range = rvg_block_range(psm, t.block, uint32_t(fbw), 0, 0, uint32_t(std::max(t.gs_width, 0)),
                                                uint32_t(std::max(t.gs_height, 0)));
    if (range.first != o->range.first || range.last != o->range.last) v.regionListsDirty = true;
    // Must be stored before the mark, which ends by rebuilding the region lists from the targets'
    // ranges if they are dirty.
    o->range = range;
    o->markedWidth = t.gs_width;
    o->markedHeight = t.gs_height;
    o->markedFbw = fbw;
    rvg_vram_mark(o, psm, t.block, uint32_t(fbw), 0, 0, t.gs_width, t.gs_height, mask, nullptr);
    // A half not written now keeps its flag and is marked by the first later draw that writes it.
    if (mask & 1) o->remarkRgb = 0;
    if (mask & 2) o->remarkTop = 0;
    o->writeSerial = rvg_vram_next_write_serial();
}

void rvg_vram_forget_target(uint32_t* owner_id) {
    if (!owner_id || *owner_id == 0) return;
    RvgVram& v = rvg_vram();
    uint32_t id = *owner_id;
    // The target's own stamp depends on its id alone, so the blocks it leaves need a different one
    // for snapshots over them to fail.
    uint64_t stamp = next(&v.freshSerial);
    uint64_t changed = 0;
    for (uint32_t half = 0; half < 2; ++half) {
        for (uint32_t block = 0; block < kRvgVramBlocks; ++block) {
            if (v.ownerIds[half][block] != id) continue;
            v.ownerIds[half][block] = 0;
            v.blockStamps[half][block] = stamp;
            changed |= uint64_t(1) << region_of(block);
        }
    }
    rvg_vram_regions_bump(changed);
    auto it = v.owners.find(id);
    if (it != v.owners.end()) {
        unlink(v, it->second.get());
        v.owners.erase(it);
    } else {
        // With the record already gone, its id may still stand in the target list, so that and the
        // memo are cleaned by id.
        v.targetOwners.erase(std::remove(v.targetOwners.begin(), v.targetOwners.end(), id), v.targetOwners.end());
        rvg_vram_owner_memo_drop(id);
    }
    v.regionListsDirty = true;
    *owner_id = 0;
}

void rvg_vram_set_plane_loss(RvgPlaneLossFn fn) { g_plane_loss = fn; }
void rvg_vram_set_plane_captures_sweep(RvgPlaneCapturesFn fn) { g_plane_captures = fn; }

// Works as mark and sweep: clears every record's flag, sets it for the ids still found in the
// block tables, then drops records by kind. Targets are not dropped here; they go through
// rvg_vram_forget_target.
void rvg_vram_owner_sweep() {
    RvgVram& v = rvg_vram();
    const RvgTextures& t = rvg_textures();
    for (auto& entry : v.owners) entry.second->referenced = 0;
    for (uint32_t half = 0; half < 2; ++half) {
        uint32_t previous = 0;
        for (uint32_t block = 0; block < kRvgVramBlocks; ++block) {
            uint32_t id = v.ownerIds[half][block];
            // Neighbouring blocks mostly share an owner, so a run of one id costs a single search.
            if (id == 0 || id == previous) continue;
            previous = id;
            if (VramOwner* o = rvg_vram_owner_find(id)) o->referenced = 1;
        }
    }
    for (auto it = v.owners.begin(); it != v.owners.end();) {
        VramOwner* o = it->second.get();
        bool drop = false;
        switch (o->kind) {
        case RVG_OWNER_IMAGE:
        case RVG_OWNER_SURFACE:
        case RVG_OWNER_PLANE:
            drop = !o->referenced;
            break;
        case RVG_OWNER_SET:
            // A set may be drawn again without owning blocks, so it also has to be idle: with
            // alwaysAge at 600, one last used at 100 s goes after 700 s.
            drop = !o->referenced && t.frameTime > o->lastUse + t.limits.alwaysAge;
            break;
        default:
            break;
        }
        if (!drop) {
            ++it;
            continue;
        }
        // The keys are read from the record, so its table entry is removed before the record is.
        switch (o->kind) {
        case RVG_OWNER_IMAGE: erase_if_names(v.images, o->imageKey, o->id); break;
        case RVG_OWNER_PLANE: erase_if_names(v.planes, o->planeBlock, o->id); break;
        case RVG_OWNER_SURFACE:
            // The key packs the base below bit 16 and the width above it: base 0x1A00 with width
            // 10 gives 0xA1A00.
            erase_if_names(v.surfaces, uint64_t(o->surfaceTbp) | uint64_t(uint32_t(o->surfaceTbw)) << 16, o->id);
            break;
        case RVG_OWNER_SET: erase_if_names(v.sets, o->setAddress, o->id); break;
        default: break;
        }
        unlink(v, o);
        it = v.owners.erase(it);
    }
    // Runs after every sweep, even one that dropped nothing, and finds the dropped records already
    // gone.
    if (g_plane_captures) g_plane_captures();
}

const char* rvg_vram_owner_kind_name(uint32_t kind) {
    static const char* const names[] = {"a Tex1 set", "an image upload", "a PSMCT32 surface", "a render target", "a plane"};
    // Only the low byte counts, and a kind past the table gives "?" instead of reading beyond it.
    kind &= 0xFF;
    return kind < 5 ? names[kind] : "?";
}

const char* rvg_vram_owner_kind_word(uint32_t kind) {
    static const char* const words[] = {"set", "image", "surface", "target", "plane"};
    kind &= 0xFF;
    return kind < 5 ? words[kind] : "?";
}
