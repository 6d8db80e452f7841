#include "engine/rvg/textures/rvg_clut.h"

#include <algorithm>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_compose.h"
#include "engine/rvg/textures/rvg_tex1_owners.h"
#include "engine/rvg/textures/rvg_vram.h"

namespace {

constexpr uint64_t kClutMul = 0xFF51AFD7ED558CCDull;  // the multiplier of the VRAM mix

bool clut_big(uint32_t psm) { return psm == GS_PSM_T8 || psm == GS_PSM_T8H; }

uint64_t with_id_bit(uint64_t h) { return h | 1; }

void ensure_slots(RvgClut& c) {
    // Allocated for the default sizes; the stress values only lower the modulus.
    if (c.loadSlots.empty()) c.loadSlots.resize(16384);
    if (c.ownerSlots.empty()) c.ownerSlots.resize(16384);
}

void copy_pending(RvgClut& c) {
    while (c.pending) {
        uint32_t r = 0;
        while (!(c.pending >> r & 1)) ++r;
        const RvgClut::Row& row = c.rows[r];
        uint32_t group = row.half / 2u;
        for (uint32_t j = 0; j < 16; ++j) {
            size_t i = size_t(group) * 16 + j;
            uint32_t v = row.record && i < row.record->entries.size() ? row.record->entries[i] : 0;
            c.entries[r * 16 + j] = uint16_t((row.half & 1) ? v >> 16 : v);
        }
        c.pending &= ~(uint32_t(1) << r);
    }
}

uint32_t rows_mask(const ClutRecord& record) {
    uint32_t m = 0;
    for (const ClutRecord::Row& r : record.rows) m |= uint32_t(1) << r.row;
    return m;
}

uint32_t format_bits(const GsTex0Wide& tex0) {
    uint32_t big = clut_big(tex0.psm) ? 1 : 0;
    return ((tex0.csa | big << 5) << 5) | (tex0.csm & 1) << 4 | (tex0.cpsm & 15);
}

const ClutRecord* memo_insert(std::unique_ptr<ClutRecord> record) {
    RvgClut& c = rvg_clut();
    RvgTextures& t = rvg_textures();
    // The memo never holds more than its limit: the load that would pass it empties it, after
    // the rows that point at its records were copied out; the new epoch makes every slot that
    // holds a record stale.
    if (c.memo.size() >= t.limits.clutMemoEntries) {
        copy_pending(c);
        for (RvgClut::Row& row : c.rows) row.record = nullptr;
        c.memo.clear();
        rvg_texture_epoch_advance();
    }
    uint64_t key = record->key;
    const ClutRecord* out = record.get();
    c.memo[key] = std::move(record);
    return out;
}

// The CLUT's blocks, or CBP alone when that is empty.
void clut_blocks(const GsTex0Wide& tex0, uint32_t* first, uint32_t* count) {
    GsBlockRange r = gs_clut_range(tex0, false, nullptr);
    *first = uint32_t(r.first) & 0x3FFF;
    *count = r.last >= r.first ? uint32_t(std::min<int64_t>(r.last - r.first + 1, kRvgVramBlocks)) : 1;
}

std::unique_ptr<ClutRecord> record_from(const GsTex0Wide& tex0, uint64_t key, const uint32_t* entries, uint32_t count) {
    auto r = std::make_unique<ClutRecord>();
    r->cpsm = tex0.cpsm;
    r->offset = tex0.csa * 16;
    r->count = count;
    r->key = key;
    r->entries.assign(entries, entries + count);
    bool is16 = gs_clut_is_16bit(tex0.cpsm);
    const uint32_t groups = count / 16;  // 1 or 16
    for (uint32_t i = 0; i < groups; ++i) {
        uint64_t id = with_id_bit(rvg_vram_mix(0, key ^ (i + 1)));
        if (is16) {
            r->rows.push_back({uint8_t((tex0.csa + i) % 32), uint8_t(2 * i), id});
        } else {
            uint8_t row = uint8_t((tex0.csa + i) % 16);
            r->rows.push_back({row, uint8_t(2 * i), id});
            r->rows.push_back({uint8_t(row + 16), uint8_t(2 * i + 1), with_id_bit(rvg_vram_mix(0, id ^ 0x48))});
        }
    }
    return r;
}

// The entries a load of tex0 reads out of `memory` (16, or 256 for an 8-bit PSM); their count.
uint32_t clut_read(const GsMemory& memory, const GsTex0Wide& tex0, uint32_t entries[256]) {
    const uint32_t count = clut_big(tex0.psm) ? 256 : 16;
    GsClut clut;
    gs_clut_load(&clut, memory, tex0, nullptr);
    for (uint32_t i = 0; i < count; ++i) entries[i] = gs_clut_lookup(clut, tex0.psm, tex0.csa, i);
    return count;
}

// The key of a palette read from uploads or surfaces: its entries and the load identity (its
// place, formats, CSM and CSA).
uint64_t clut_content_key(const uint32_t* entries, uint32_t count, uint64_t identity) {
    uint64_t h = rvg_content_hash(entries, size_t(count) * 4, 0xA54FF53A5F1D36F1ull);
    return rvg_vram_mix(h, identity ^ 0x1F83D9ABFB41BD6Bull);
}

// The one upload or surface that wrote the CLUT's blocks (either half), or null when another
// owner (or none) lies there: a palette composed from it alone is a function of its pixels.
const VramOwner* sole_writer(uint32_t first, uint32_t count) {
    const RvgVram& v = rvg_vram();
    uint32_t id = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t block = (first + i) & 0x3FFF;
        for (uint32_t half = 0; half < 2; ++half) {
            const uint32_t at = v.ownerIds[half][block];
            if (at == 0 || at == id) continue;
            if (id != 0) return nullptr;
            id = at;
        }
    }
    const VramOwner* o = rvg_vram_owner_find(id);
    return o && (o->kind == RVG_OWNER_SURFACE || o->kind == RVG_OWNER_IMAGE) ? o : nullptr;
}

// The key of a palette read from that one writer: the writer, its pixels as they stand (a
// surface's version moves with any change of its pixels or size; an image is named by its
// bytes), the load and the blocks read.
uint64_t sole_writer_key(const VramOwner& o, const GsTex0Wide& tex0, uint64_t identity, uint32_t first,
                         uint32_t count) {
    uint64_t h = rvg_vram_mix(0, (uint64_t(o.id) | uint64_t(o.kind) << 32) ^ 0x6A09E667F3BCC908ull);
    h = rvg_vram_mix(h, o.kind == RVG_OWNER_SURFACE ? uint64_t(o.cpuPixelsVersion) : o.imageKey);
    h = rvg_vram_mix(h, identity ^ uint64_t(tex0.psm) << 40);
    return rvg_vram_mix(h, uint64_t(first) | uint64_t(count) << 32);
}

// The key of a CLUT inside a set uploaded at block b, with the signature of the uploads under it.
uint64_t set_clut_key(const VramOwner& o, const GsTex0Wide& tex0, uint64_t identity, uint32_t b,
                      UploadSignature* signature) {
    uint64_t p = ((uint64_t((tex0.cbp - b) & 0x3FFF)) | (identity & ~uint64_t(0xFFFF))) ^ 0x9E3779B97F4A7C15ull;
    uint64_t q = uint64_t(o.setAddress ^ uint32_t(o.setStamp)) | (o.setStamp >> 32) << 32;
    uint64_t h = (p * kClutMul) ^ (q * kClutMul);
    h ^= h >> 32;
    h = rvg_vram_mix(0, h);
    uint32_t first, count;
    clut_blocks(tex0, &first, &count);
    RvgBlockRange moved;
    moved.first = (first + o.ownBase - b) & 0x3FFF;
    moved.last = moved.first + count - 1;
    UploadSignature scratch;
    return rvg_upload_signature_build(signature ? signature : &scratch, o.uploads, moved, nullptr, h);
}

// A set's CLUT read from its own memory, at CBP moved into the set's block numbering.
std::unique_ptr<ClutRecord> read_from_set(VramOwner* o, const GsTex0Wide& tex0, uint32_t b, uint64_t key) {
    GsTex0Wide moved = tex0;
    moved.cbp = (tex0.cbp - b + o->ownBase) & 0x3FFF;
    std::unique_ptr<ClutRecord> r = rvg_clut_record_build(rvg_tex1_gs_memory(o), moved, key);
    r->offset = tex0.csa * 16;
    return r;
}

void note_fill(const VramOwner& o, const GsTex0Wide& tex0, uint32_t offset, const UploadSignature& signature,
               const ClutRecord& record) {
    RvgClut& c = rvg_clut();
    if (!c.noting) return;
    c.note.valid = 1;
    c.note.ownerId = o.id;
    c.note.parseCount = o.parseCount;
    c.note.dataVersion = o.dataVersion;
    c.note.offset = offset;
    c.note.format = format_bits(tex0);
    c.note.rowsMask = rows_mask(record);
    c.note.signature = signature;
}

}  // namespace

RvgClut& rvg_clut() {
    static RvgClut* clut = new RvgClut;  // lives for the run: no destruction-order hazard at exit
    return *clut;
}

void rvg_clut_reset() {
    RvgClut& c = rvg_clut();
    c.memo.clear();
    for (auto& e : c.entries) e = 0;
    for (auto& r : c.rows) r = RvgClut::Row{};
    c.pending = 0;
    c.identity = 0;
    c.identityValid = false;
    c.loadSlots.assign(16384, ClutLoadSlot{});
    c.ownerSlots.assign(16384, ClutOwnerSlot{});
    for (auto& k : c.keyMemo) k = ClutKeySlot{};
    c.noting = false;
    c.note = ClutNote{};
    c.lookups = c.reads = 0;
}

uint32_t rvg_clut_load_bits(const GsTex0Wide& tex0) {
    uint32_t big = clut_big(tex0.psm) ? 1 : 0;
    return ((((big << 5 | (tex0.csa & 31)) << 1 | (tex0.csm & 1)) << 4 | (tex0.cpsm & 15)) << 14) | (tex0.cbp & 0x3FFF);
}

uint64_t rvg_clut_load_identity(const GsTex0Wide& tex0) {
    uint64_t big = clut_big(tex0.psm) ? 1 : 0;
    return uint64_t(tex0.cbp & 0x3FFF) | uint64_t(tex0.cpsm & 15) << 16 | uint64_t(tex0.csm & 1) << 20 |
           uint64_t(tex0.csa & 31) << 24 | big << 32;
}

uint64_t rvg_clut_range_version(uint64_t identity, uint32_t first, uint32_t count) {
    const RvgVram& v = rvg_vram();
    uint64_t h = rvg_vram_mix(0, identity ^ 0xBB67AE8584CAA73Bull);
    h = rvg_vram_mix(h, v.ownerIds[RVG_HALF_RGB][first & 0x3FFF]);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t block = (first + i) & 0x3FFF;
        h = rvg_vram_mix(h, v.blockStamps[RVG_HALF_RGB][block]);
        h = rvg_vram_mix(h, v.blockStamps[RVG_HALF_TOP][block]);
    }
    return h;
}

std::unique_ptr<ClutRecord> rvg_clut_record_build(const GsMemory& memory, const GsTex0Wide& tex0, uint64_t key) {
    uint32_t entries[256];
    const uint32_t count = clut_read(memory, tex0, entries);
    return record_from(tex0, key, entries, count);
}

void rvg_clut_apply(const ClutRecord& record, uint64_t identity) {
    RvgClut& c = rvg_clut();
    bool same = true;
    for (const ClutRecord::Row& r : record.rows) same = same && c.rows[r.row].contentId == r.id;
    c.identity = identity;
    c.identityValid = true;
    if (same) return;
    for (const ClutRecord::Row& r : record.rows) {
        RvgClut::Row& row = c.rows[r.row];
        row.contentId = r.id;
        row.record = &record;
        row.half = r.half;
        c.pending |= uint32_t(1) << r.row;
    }
    rvg_counter_advance(&rvg_textures().clutGeneration);
    rvg_texture_lookups_stale();
}

uint64_t rvg_clut_key(uint32_t size, bool is16, uint32_t csa, uint32_t texa_packed, uint32_t texa_high) {
    RvgClut& c = rvg_clut();
    uint64_t generation = rvg_textures().clutGeneration;
    uint64_t key;
    if (rvg_clut_key_memo(c, generation, size, is16, csa, texa_packed, texa_high, &key)) return key;
    ClutKeySlot& slot = c.keyMemo[(is16 ? 1 : 0) | (size == 256 ? 2 : 0) | (csa % 32) << 2];
    uint64_t first = uint64_t(size | uint32_t(is16) << 16 | csa << 24) | uint64_t(csa >> 8) << 32;
    uint64_t h = rvg_vram_mix(0, first ^ 0x3C6EF372FE94F82Bull);
    h = rvg_vram_mix(h, uint64_t(texa_packed) | uint64_t(texa_high) << 32);
    for (uint32_t i = 0; i < (size + 15) / 16; ++i) {
        if (is16) {
            h = rvg_vram_mix(h, c.rows[(csa + i) % 32].contentId);
        } else {
            uint32_t row = (csa + i) % 16;
            h = rvg_vram_mix(h, c.rows[row].contentId);
            h = rvg_vram_mix(h, c.rows[row + 16].contentId);
        }
    }
    slot = ClutKeySlot{generation, h, size, csa, uint32_t(is16), texa_packed, texa_high};
    return h;
}

uint32_t rvg_clut_entry(uint32_t psm, uint32_t cpsm, uint32_t csa, uint32_t index, const GsTexaWide& texa) {
    RvgClut& c = rvg_clut();
    copy_pending(c);
    uint32_t e = (csa * 16 + (index & (clut_big(psm) ? 255u : 15u))) % 512;
    if (gs_clut_is_16bit(cpsm)) return gs_rgba16_to_32(c.entries[e], texa);
    return uint32_t(c.entries[e % 256]) | uint32_t(c.entries[256 + e % 256]) << 16;
}

bool gs_tex0_indexed(uint32_t tex0_low, uint32_t tex0_high) {
    GsTex0Wide tex0;
    gs_tex0_decode(tex0_low, tex0_high, &tex0);
    return gs_psm_indexed(tex0.psm);
}

uint32_t rvg_clut_load_count() { return rvg_textures().clutLoads; }

void rvg_clut_note_enable(bool on) {
    // The texture lookup's front checks are stored only while nothing is noted.
    if (on && !rvg_clut().noting) rvg_texture_lookups_stale();
    rvg_clut().noting = on;
}
void rvg_clut_note_get(ClutNote* out) { *out = rvg_clut().note; }

bool rvg_clut_note_check(uint32_t tex0_low, uint32_t tex0_high, const ClutNote& note) {
    if (!note.valid) return false;
    GsTex0Wide tex0;
    gs_tex0_decode(tex0_low, tex0_high, &tex0);
    if (format_bits(tex0) != note.format) return false;
    uint32_t cbp = tex0.cbp & 0x3FFF;
    VramOwner* o = rvg_vram_owner_find(rvg_vram().ownerIds[RVG_HALF_RGB][cbp]);
    if (!o || o->kind != RVG_OWNER_SET || o->id != note.ownerId || o->parseCount != note.parseCount) return false;
    uint32_t b = rvg_vram().baseBlocks[RVG_HALF_RGB][cbp];
    if (((cbp - b) & 0x3FFF) != note.offset) return false;
    return o->dataVersion == note.dataVersion ||
           (note.signature.count != 255 && rvg_upload_signature_holds(note.signature, o->uploads));
}

void rvg_clut_load(uint32_t tex0_low, uint32_t tex0_high) {
    rvg_exec_counters().counts[RVG_COUNT_CLUTS]++;
    GsTex0Wide tex0;
    gs_tex0_decode(tex0_low, tex0_high, &tex0);
    if (!gs_psm_indexed(tex0.psm)) return;
    tex0.cbp &= 0x3FFF;

    RvgClut& c = rvg_clut();
    RvgTextures& t = rvg_textures();
    ensure_slots(c);
    ++t.clutLoads;
    c.note.valid = 0;
    c.note.rowsMask = 0;
    uint32_t bits = rvg_clut_load_bits(tex0);
    uint64_t identity = rvg_clut_load_identity(tex0);

    // A CLUT of the set a "tex source" command names is read from the set wherever it lies.
    const TextureSource& s = t.source;
    if (s.owner && s.owner->kind == RVG_OWNER_SET && s.cbp == tex0.cbp && s.cpsm == tex0.cpsm &&
        s.csm == tex0.csm) {
        uint64_t key = set_clut_key(*s.owner, tex0, identity, s.blockBase, nullptr);
        auto found = c.memo.find(key);
        const ClutRecord* record = found != c.memo.end() ? found->second.get()
                                                         : memo_insert(read_from_set(s.owner, tex0, s.blockBase, key));
        c.note.rowsMask = rows_mask(*record);
        rvg_clut_apply(*record, identity);
        return;
    }

    RvgVram& v = rvg_vram();
    VramOwner* owner = rvg_vram_owner_find(v.ownerIds[RVG_HALF_RGB][tex0.cbp]);
    uint32_t b = v.baseBlocks[RVG_HALF_RGB][tex0.cbp];
    uint32_t offset = (tex0.cbp - b) & 0x3FFF;
    ClutOwnerSlot* owner_slot = nullptr;
    uint64_t owner_key = 0;
    if (owner && owner->kind == RVG_OWNER_SET) {
        owner_key = rvg_vram_mix(0, (uint64_t(owner->parseCount) | uint64_t(owner->id) << 32) ^ 0x5BE0CD19137E2179ull);
        owner_key = rvg_vram_mix(owner_key, uint64_t(offset) | (identity & ~uint64_t(0xFFFF)));
        owner_slot = &c.ownerSlots[rvg_front_slot(owner_key, t.limits.clutFrontsByOwner)];
        bool holds = owner_slot->signature.count == 255 ? owner_slot->dataVersion == owner->dataVersion
                                                        : rvg_upload_signature_holds(owner_slot->signature, owner->uploads);
        if (owner_slot->record && owner_slot->key == owner_key && owner_slot->epoch == t.epoch && holds) {
            note_fill(*owner, tex0, offset, owner_slot->signature, *owner_slot->record);
            rvg_clut_apply(*owner_slot->record, identity);
            return;
        }
    }

    uint64_t load_key = rvg_vram_mix(0, uint64_t(bits) ^ 0x243F6A8885A308D3ull);
    ClutLoadSlot& load_slot = c.loadSlots[rvg_front_slot(load_key, t.limits.clutFrontsByLoad)];
    if (load_slot.record && load_slot.loadBits == bits && load_slot.epoch == t.epoch &&
        rvg_clut_range_version(identity, load_slot.first, load_slot.count) == load_slot.version) {
        rvg_clut_apply(*load_slot.record, identity);
        return;
    }

    if (!owner) {
        rvg_log_once("rvg-clut-none",
                     "rvg: a CLUT load from block 0x%X that nothing wrote (TEX0 psm %s cpsm 0x%X csa %u; kept the old "
                     "CLUT)",
                     tex0.cbp, gs_psm_name(tex0.psm), tex0.cpsm, tex0.csa);
        return;
    }
    if (owner->kind == RVG_OWNER_TARGET) {
        rvg_log_once("rvg-clut-target",
                     "rvg: a CLUT load from a render target (block 0x%X, TEX0 psm %s tbp 0x%X cpsm 0x%X csa %u): not "
                     "native, the old CLUT kept",
                     tex0.cbp, gs_psm_name(tex0.psm), tex0.tbp0, tex0.cpsm, tex0.csa);
        return;
    }

    uint32_t first, count;
    clut_blocks(tex0, &first, &count);
    uint64_t version = rvg_clut_range_version(identity, first, count);
    bool from_set = owner->kind == RVG_OWNER_SET;
    ++c.lookups;
    rvg_exec_counters().counts[RVG_COUNT_CLUT_SLOW]++;
    UploadSignature signature;
    const ClutRecord* record;
    if (from_set) {
        uint64_t key = set_clut_key(*owner, tex0, identity, b, &signature);
        auto found = c.memo.find(key);
        if (found != c.memo.end()) {
            record = found->second.get();
        } else {
            ++c.reads;
            rvg_exec_counters().counts[RVG_COUNT_CLUT_MISS]++;
            record = memo_insert(read_from_set(owner, tex0, b, key));
        }
    } else {
        // Uploads and surfaces take new stamps with every write, even of the same bytes: their
        // palette is named by its colours, where it lies and how it is read, so a palette
        // uploaded again unchanged is the record already applied and its textures stand.
        // One upload or surface alone under the palette, its pixels unchanged since it was read
        // (an upload of the same bytes keeps them): the palette read then.
        const VramOwner* sole = sole_writer(first, count);
        const uint64_t sole_key = sole ? sole_writer_key(*sole, tex0, identity, first, count) : 0;
        ClutOwnerSlot* sole_slot = sole ? &c.ownerSlots[rvg_front_slot(sole_key, t.limits.clutFrontsByOwner)] : nullptr;
        if (sole_slot && sole_slot->record && sole_slot->key == sole_key && sole_slot->epoch == t.epoch) {
            record = sole_slot->record;
        } else {
            ++c.reads;
            rvg_exec_counters().counts[RVG_COUNT_CLUT_MISS]++;
            GsMemory composed;
            rvg_compose(first, int64_t(first) + count - 1, &composed, nullptr);
            uint32_t entries[256];
            const uint32_t n = clut_read(composed, tex0, entries);
            const uint64_t key = clut_content_key(entries, n, identity);
            auto found = c.memo.find(key);
            record = found != c.memo.end() ? found->second.get()
                                           : memo_insert(record_from(tex0, key, entries, n));
            // Read after the insert: a full memo empties itself and starts a new epoch.
            if (sole_slot) *sole_slot = ClutOwnerSlot{sole_key, t.epoch, UploadSignature{}, 0, record};
        }
    }
    // A slot over more blocks than a small CLUT's never hits: its version would cost too much.
    load_slot = ClutLoadSlot{bits, t.epoch, first, count, version, count <= 16 ? record : nullptr};
    if (from_set) {
        *owner_slot = ClutOwnerSlot{owner_key, t.epoch, signature, owner->dataVersion, record};
        note_fill(*owner, tex0, offset, signature, *record);
    }
    rvg_clut_apply(*record, identity);
}
