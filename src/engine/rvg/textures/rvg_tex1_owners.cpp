/*
 * Keeps one VRAM owner for each texture set address and marks the blocks its uploads cover when
 * the set is copied to a base. An upload or source command first gets the owner: an unchanged
 * descriptor keeps the parsed set and only its upload bytes are checked, while a changed one is
 * parsed again into the same owner. A new load stamp at the address leads to a new owner. Marking
 * then moves the set's block runs from its own base to the copy's base and writes owner, base and
 * stamp into the shared VRAM tables. Changes to owners or data make the texture lookups stale.
 */
#include "engine/rvg/textures/rvg_tex1_owners.h"

#include "engine/rvg/textures/rvg_texture_jobs.h"
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/gs/rvg_gs_memory.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_texture_jobs.h"
#include "engine/rvg/textures/rvg_texture_logs.h"
#include "engine/rvg/textures/rvg_textures.h"

namespace {

// Byte sizes of the head, of one texture record and of one upload record. In a descriptor copy
// they follow each other: with two textures the upload records start at 48 + 2 * 40 = 128.
constexpr uint32_t kHead = 48, kTexture = 40, kUpload = 12;
constexpr uint32_t kSmallUpload = 4096;

// The load stamp of each set address. It tells a set loaded over an old one apart from it even
// when their descriptors are equal.
struct SetStamps {
    uint64_t counter = 1;
    std::unordered_map<uint32_t, uint64_t> byAddress;
};
SetStamps& stamps() {
    static SetStamps s;
    return s;
}

// Built from single bytes, low byte first, so the address needs no alignment.
uint16_t get16(const uint8_t* p, uint32_t at) { return uint16_t(p[at] | p[at + 1] << 8); }
uint32_t get32(const uint8_t* p, uint32_t at) {
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}

// Every block of an upload's rectangle, walked block by block (modulo 16384).
template <typename Fn>
void for_each_block(const Tex1Upload& u, Fn fn) {
    // Without this return, an extent of 0 would wrap in the unsigned subtractions below and the
    // loops would run over a huge range.
    if (u.width == 0 || u.height == 0) return;
    GsPsmGeometry g = gs_psm_geometry(u.psm);
    for (uint32_t yb = 0; yb <= (u.height - 1) / g.block_height; ++yb) {
        for (uint32_t xb = 0; xb <= (u.width - 1) / g.block_width; ++xb) {
            fn(gs_address(u.psm, u.block, u.fbw, xb * g.block_width, yb * g.block_height) & 0x3FFF);
        }
    }
}

// The head and upload records a registration compares and stores.
struct Descriptor {
    // These point into the game's memory or the command's copy and are not owned; store_descriptor
    // copies what must last.
    const uint8_t* head = nullptr;
    const uint8_t* textures = nullptr;
    const uint8_t* records = nullptr;  // null: none
};

// Fills the descriptor from the command's copy, or from the live set when there is none. False
// when the head counts uploads but no records can be reached.
bool describe(const uint8_t* set, const uint8_t* copy, Descriptor* d) {
    if (copy) {
        d->head = copy;
        uint32_t records = kHead;
        if (get32(copy, 24) != 0) {
            d->textures = copy + kHead;
            records += kTexture * get16(copy, 20);
        }
        d->records = get32(copy, 28) != 0 ? copy + records : nullptr;
    } else {
        d->head = set;
        uint32_t count = get16(set, 22);
        d->records = rvg_game_ptr(get32(set, 28), kUpload * count);
    }
    return !(get16(d->head, 22) != 0 && !d->records);
}

// The head and records equal the owner's copies where a change matters: a set moved to another
// own base with the same layout is the same set.
bool unchanged(const VramOwner& o, const Descriptor& d) {
    // The own base at offset 16 is deliberately not among the compared fields; it only enters
    // through the relative block test below.
    const uint8_t* h = d.head;
    const uint8_t* c = o.headCopy;
    for (uint32_t at : {4u, 8u, 12u, 24u, 28u, 32u, 36u}) {
        if (get32(h, at) != get32(c, at)) return false;
    }
    for (uint32_t at : {18u, 20u, 22u}) {
        if (get16(h, at) != get16(c, at)) return false;
    }
    uint32_t count = d.records ? get16(h, 22) : 0;
    // This size check must precede the loop, which indexes the stored records by the new count.
    if (size_t(count) * kUpload != o.uploadRecordsCopy.size()) return false;
    uint16_t own = get16(h, 16), copy_own = get16(c, 16);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = d.records + kUpload * i;
        const uint8_t* k = o.uploadRecordsCopy.data() + kUpload * i;
        if (get32(r, 0) != get32(k, 0) || r[6] != k[6] || r[7] != k[7] || get16(r, 8) != get16(k, 8) ||
            get16(r, 10) != get16(k, 10)) {
            return false;
        }
        // Compares blocks relative to the own base, in 16 bits so that wrapping agrees: block 130
        // with base 100 matches block 230 with base 200, as both give 30.
        if (uint16_t(get16(r, 4) - own) != uint16_t(get16(k, 4) - copy_own)) return false;
    }
    return true;
}

void store_descriptor(VramOwner* o, const Descriptor& d) {
    std::memcpy(o->headCopy, d.head, kHead);
    uint32_t count = d.records ? get16(d.head, 22) : 0;
    o->uploadRecordsCopy.assign(d.records, d.records + size_t(count) * kUpload);
}

void check_uploads_in_place(VramOwner* o) {
    size_t n = std::min(o->uploads.size(), o->parsed.uploads.size());
    for (size_t i = 0; i < n; ++i) {
        const Tex1Upload& u = o->parsed.uploads[i];
        if (!u.data) continue;
        SetUpload& r = o->uploads[i];
        // The copy starts empty, so the first check of a small upload goes on to the hash and
        // fills it; later checks of equal bytes end here.
        if (r.small && r.copy.size() == u.size && std::memcmp(r.copy.data(), u.data, u.size) == 0) continue;
        uint64_t h = rvg_upload_hash(u.data, u.size);
        if (r.small) r.copy.assign(u.data, u.data + u.size);
        if (h == r.hash) continue;
        ++r.changeCount;
        r.hash = h;
        ++o->dataVersion;
        rvg_texture_lookups_stale();
        // A memory model already written is patched in place; one not yet written will read the
        // current bytes when it is first asked for.
        if (o->gsMemoryWritten) {
            gs_memory_upload_rect(&o->gsMemory, {u.block, u.fbw, u.psm, 0, 0, u.width, u.height}, u.data, u.size);
        }
    }
}

// The set's block in the game's memory: how many bytes its header says, when they lie there.
uint32_t block_bytes(const uint8_t* set, const uint8_t* head) {
    // Gives 0 when the set has no game reference or the stated size does not fit there.
    uint32_t size = get32(head, 12);
    uint32_t ref = rvg_game_ref(set);
    return ref && rvg_game_ptr(ref, size) ? size : 0;
}

}  // namespace

uint64_t rvg_sampled_hash(const uint8_t* data, uint32_t n) {
    if (n < 256) return rvg_content_hash(data, n, 0x5A3C96E1u);
    uint64_t h = uint64_t(n) ^ 0x5A3C96E1u;
    uint32_t step = (n - 8) / 31;
    for (uint32_t i = 0; i < 32; ++i) {
        // The last sample is pinned to the final 8 bytes because the step is rounded down. For n =
        // 5000 the step is 161, and 31 * 161 = 4991 would stop one byte short of 4992.
        uint32_t at = i == 31 ? n - 8 : i * step;
        uint64_t w = uint64_t(get32(data, at)) | uint64_t(get32(data, at + 4)) << 32;
        h = rvg_vram_mix(h, w);
    }
    return h;
}

uint64_t rvg_upload_hash(const uint8_t* data, uint32_t n) {
    if (!data) return 0;
    // An upload of 4096 bytes is hashed whole; from 4097 on, 32 samples of 8 bytes stand for it.
    return n > kSmallUpload ? rvg_sampled_hash(data, n) : rvg_content_hash(data, n, kRvgHashSeed);
}

std::vector<SetUpload> rvg_set_uploads_build(const Tex1Set& set) {
    std::vector<SetUpload> list;
    list.reserve(set.uploads.size());
    std::vector<uint32_t> blocks;
    for (const Tex1Upload& u : set.uploads) {
        SetUpload r;
        r.range = rvg_block_range(u.psm, u.block, u.fbw, 0, 0, u.width, u.height);
        blocks.clear();
        for_each_block(u, [&](uint32_t b) { blocks.push_back(b); });
        std::sort(blocks.begin(), blocks.end());
        // Runs need ascending blocks without repeats: 5, 7, 6, 6 becomes the single run of first 5
        // and count 3.
        blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
        for (uint32_t b : blocks) {
            if (!r.runs.empty() && uint32_t(r.runs.back().first) + r.runs.back().count == b) {
                ++r.runs.back().count;
            } else {
                r.runs.push_back({uint16_t(b), 1});
            }
        }
        r.hash = rvg_upload_hash(u.data, u.size);
        // The same limit as in rvg_upload_hash: exactly the uploads hashed whole may also keep a
        // byte copy.
        r.small = u.size < kSmallUpload + 1;
        list.push_back(std::move(r));
    }
    return list;
}

std::vector<VramBlockRun> rvg_set_block_runs(const Tex1Set& set) {
    std::vector<uint8_t> map(kRvgVramBlocks, 0);
    for (const Tex1Upload& u : set.uploads) {
        uint8_t halves = uint8_t(rvg_vram_psm_halves(u.psm));
        // Uploads sharing a block add up their halves. A run ends where the halves change, so
        // blocks 10 and 11 with halves 1 and block 12 with halves 3 give two runs.
        for_each_block(u, [&](uint32_t b) { map[b] |= halves; });
    }
    std::vector<VramBlockRun> runs;
    for (uint32_t b = 0; b < kRvgVramBlocks; ++b) {
        if (!map[b]) continue;
        if (!runs.empty() && runs.back().halves == map[b] && uint32_t(runs.back().first) + runs.back().count == b) {
            ++runs.back().count;
        } else {
            runs.push_back({uint16_t(b), 1, map[b]});
        }
    }
    return runs;
}

void rvg_tex1_set_loaded(const void* set) {
    if (!set) return;
    SetStamps& s = stamps();
    // A fresh stamp on each load makes the next upload from this address reject the owner made
    // under the earlier stamp.
    s.byAddress[rvg_game_ref(set)] = ++s.counter;
    rvg_texjob_create(set, s.counter);
}

void rvg_tex1_stamps_reset() {
    stamps().counter = 1;
    stamps().byAddress.clear();
}

VramOwner* rvg_tex1_set_upload(const void* set_pointer, uint32_t base, const uint8_t* copy) {
    const auto* set = static_cast<const uint8_t*>(set_pointer);
    uint32_t address = rvg_game_ref(set);
    SetStamps& s = stamps();
    auto stamp_it = s.byAddress.find(address);
    // A set whose load was not announced gets its stamp at first use and keeps it until a load is.
    if (stamp_it == s.byAddress.end()) stamp_it = s.byAddress.emplace(address, ++s.counter).first;
    uint64_t stamp = stamp_it->second;

    Descriptor d;
    if (!describe(set, copy, &d)) return nullptr;
    RvgVram& v = rvg_vram();
    VramOwner* o = nullptr;
    if (auto it = v.sets.find(address); it != v.sets.end()) o = rvg_vram_owner_find(it->second);
    // Another set now lives at the address: a new owner (the old one keeps its blocks until they
    // are written over and the sweep drops it).
    if (o && (o->kind != RVG_OWNER_SET || o->setStamp != stamp)) o = nullptr;
    if (o && unchanged(*o, d)) {
        o->uploadBase = base;
        check_uploads_in_place(o);
        // Stored even though nothing that matters changed, because the own base may have moved.
        // ownBase stays that of the parse, since the parsed blocks and the runs are measured from
        // it.
        store_descriptor(o, d);
        return o;
    }
    Tex1Set parsed;
    const char* error = nullptr;
    uint32_t bytes = block_bytes(set, d.head);
    bool ok = copy ? tex1_parse_snapshot(d.head, d.textures, d.records, set, bytes, &parsed, &error)
                   : tex1_parse(set, bytes, &parsed, &error);
    if (!ok) {
        rvg_log_once("rvg-tex1-parse", "rvg: a Tex1 set at %p does not parse: not uploaded\n", set_pointer);
        return nullptr;
    }
    // A changed descriptor under the same stamp keeps its owner, and with it the id already
    // written in the block tables.
    if (!o) {
        o = rvg_vram_owner_create(RVG_OWNER_SET);
        o->setAddress = address;
        o->setStamp = stamp;
        v.sets[address] = o->id;
    }
    o->parsed = std::move(parsed);
    o->ownBase = o->parsed.base_block & 0x3FFF;
    // The model and the block runs belong to the old parse; clearing both makes them be rebuilt on
    // their next use.
    o->gsMemoryWritten = 0;
    ++o->dataVersion;
    ++o->parseCount;
    rvg_texture_lookups_stale();
    o->uploadBase = base;
    o->blockRuns.clear();
    o->uploads = rvg_set_uploads_build(o->parsed);
    store_descriptor(o, d);
    return o;
}

void rvg_tex1_upload_execute(const void* set, uint32_t base, const uint8_t* copy) {
    if (!set) return;
    VramOwner* o = rvg_tex1_set_upload(set, base, copy);
    if (!o) return;
    // Marking comes before the count, as it builds the block runs when they are empty.
    rvg_tex1_mark(o);
    uint32_t blocks = 0;
    for (const VramBlockRun& run : o->blockRuns) blocks += run.count;
    rvg_tex1_upload_log(set, o->id, base & 0x3FFF, blocks);
}

void rvg_tex_source_set(const void* set, uint32_t base, uint32_t tex0_low, uint32_t tex0_high, const uint8_t* copy) {
    // Cleared first, so a null set or one that does not parse leaves no earlier source in force.
    rvg_texture_source_clear();
    if (!set) return;
    VramOwner* o = rvg_tex1_set_upload(set, base, copy);
    if (!o) return;
    RvgTextures& t = rvg_textures();
    o->frame = t.frameCount;
    o->lastUse = t.frameTime;
    GsTex0Wide tex0;
    gs_tex0_decode(tex0_low, tex0_high, &tex0);
    t.source = TextureSource{o, base & 0x3FFF, tex0_low, tex0_high & 0x1FFFFFFFu, tex0.cbp & 0x3FFF, tex0.cpsm, tex0.csm};
    rvg_texture_lookups_stale();
}

void rvg_tex1_mark(VramOwner* o) {
    if (o->blockRuns.empty()) o->blockRuns = rvg_set_block_runs(o->parsed);
    RvgVram& v = rvg_vram();
    uint64_t stamp = rvg_vram_owner_stamp(*o);
    // Modulo 16384, so a copy below the own base works too: from 0x3000 to 0x100 the delta is
    // 0x1100, and block 0x3000 lands on 0x100.
    uint32_t delta = (o->uploadBase - o->ownBase) & 0x3FFF;
    uint16_t b = uint16_t(o->uploadBase & 0x3FFF);
    uint64_t changed = 0;
    bool owners_changed = false;
    for (const VramBlockRun& run : o->blockRuns) {
        uint32_t start = (run.first + delta) & 0x3FFF, remaining = run.count;
        while (remaining > 0) {
            // A run that crosses the end of memory is split: 10 blocks from 16380 are marked as 4
            // there and 6 from block 0.
            uint32_t piece = std::min(remaining, kRvgVramBlocks - start);
            for (uint32_t half = 0; half < 2; ++half) {
                if (!(run.halves >> half & 1)) continue;
                for (uint32_t block = start; block < start + piece; ++block) {
                    if (v.ownerIds[half][block] != o->id || v.baseBlocks[half][block] != b) owners_changed = true;
                    v.ownerIds[half][block] = o->id;
                    v.baseBlocks[half][block] = b;
                    if (v.blockStamps[half][block] != stamp) {
                        v.blockStamps[half][block] = stamp;
                        // One bit for each 256 blocks, so 64 bits cover the memory; block 0x1234
                        // sets bit 18.
                        changed |= uint64_t(1) << ((block >> 8) & 63);
                    }
                }
            }
            remaining -= piece;
            start = (start + piece) & 0x3FFF;
        }
    }
    rvg_vram_regions_bump(changed);
    // Needed only when a block changed owner or base; new data under the same marks is reported
    // through the region bump.
    if (owners_changed) rvg_texture_lookups_stale();
    for (const SetUpload& u : o->uploads) {
        RvgBlockRange moved = u.range;
        if (!moved.empty()) {
            moved.first += delta;
            moved.last += delta;
        }
        rvg_vram_targets_touched(moved, o->id);
    }
    o->writeSerial = rvg_vram_next_write_serial();
    o->frame = rvg_textures().frameCount;
    o->lastUse = rvg_textures().frameTime;
}

uint32_t rvg_tex1_delta(const VramOwner& o) { return (o.uploadBase - o.ownBase) & 0x3FFF; }

uint32_t rvg_tex1_block_delta(const VramOwner& o, uint32_t half, uint32_t block) {
    // Uses the base recorded at the block rather than the latest upload base, since blocks of an
    // earlier copy elsewhere may still carry this owner.
    return (uint32_t(rvg_vram().baseBlocks[half & 1][block & 0x3FFF]) - o.ownBase) & 0x3FFF;
}

const GsMemory& rvg_tex1_gs_memory(VramOwner* o) {
    // The parse resets the flag, so the whole set is written once for each parse at most.
    if (!o->gsMemoryWritten) {
        tex1_upload(o->parsed, &o->gsMemory);
        o->gsMemoryWritten = 1;
    }
    return o->gsMemory;
}

uint64_t rvg_set_texture_identity(uint64_t seed, uint32_t set_address, uint64_t set_stamp, uint32_t block_offset,
                                  const std::vector<SetUpload>& uploads, RvgBlockRange texture,
                                  const uint8_t* block_map) {
    uint64_t h = rvg_vram_combine(seed, 6);
    h = rvg_vram_combine(h, rvg_vram_combine(set_address, set_stamp));
    h = rvg_vram_combine(h, block_offset & 0x3FFF);
    for (const SetUpload& u : uploads) {
        // Only uploads that overlap the texture count, so a change in another part of the set
        // leaves this identity as it was.
        if (rvg_upload_overlaps(u, texture, block_map)) h = rvg_vram_combine(h, u.hash);
    }
    return h;
}
