#include "engine/rvg/textures/rvg_texture_lookup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log/log.h"
#include "engine/diag/rvg_flicker.h"
#include "engine/gs/rvg_gs.h"
#include "engine/gs/rvg_gs_memory.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/exec/rvg_runs.h"
#include "engine/rvg/meshes/rvg_decode_ahead.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_clut.h"
#include "engine/rvg/textures/rvg_host_image.h"
#include "engine/rvg/textures/rvg_planes.h"
#include "engine/rvg/textures/rvg_surface_keys.h"
#include "engine/rvg/textures/rvg_texrepl.h"
#include "engine/rvg/textures/rvg_texture_bind.h"
#include "engine/rvg/textures/rvg_texture_decode.h"
#include "engine/rvg/textures/rvg_texture_direct.h"
#include "engine/rvg/textures/rvg_texture_jobs.h"
#include "engine/rvg/textures/rvg_texture_replacement.h"
#include "engine/rvg/textures/rvg_vram.h"
#include "engine/rvg/textures/rvg_vram_report.h"

namespace {

enum : int { kStageTexDecode = 9 };
enum : int { kCountDecodes = 3, kCountTexSlow = 16, kCountTexSlowSet = 41, kCountTexSlowOther = 42 };

uint32_t g_fail_next = 0;

bool top_byte_psm(uint32_t psm) { return psm == GS_PSM_T8H || psm == GS_PSM_T4HL || psm == GS_PSM_T4HH; }

uint64_t words(uint32_t low, uint32_t high) { return uint64_t(low) | uint64_t(high) << 32; }

// The registers as the caches compare them.
struct LookupRegs {
    uint32_t tex0Low, tex0High;  // high without CLD
    uint32_t clampLow, clampHigh, texaLow, texaHigh;
    GsTex0Wide tex0;
    GsClampWide clamp;
    GsTexaWide texa;
    uint64_t clutKey;
    uint8_t noRgb, top;
    uint32_t half, tbp0;
};

}  // namespace

void rvg_texel_summary(const std::vector<uint32_t>& texels, TextureEntry* e) {
    uint64_t sums[4] = {};
    uint32_t low = 255, high = 0;
    for (uint32_t v : texels) {
        for (int k = 0; k < 4; ++k) sums[k] += (v >> (8 * k)) & 0xFF;
        uint32_t a = v >> 24;
        low = std::min(low, a);
        high = std::max(high, a);
    }
    uint64_t n = std::max<uint64_t>(texels.size(), 1);
    e->meanColour = 0;
    for (int k = 0; k < 4; ++k) e->meanColour |= uint32_t(sums[k] / n) << (8 * k);
    e->alphaMin = uint8_t(texels.empty() ? 0 : low);
    e->alphaMax = uint8_t(texels.empty() ? 0 : high);
}

namespace {

void stamp_use(const RvgTextures& t, TextureEntry* e) {
    e->used = t.frameCount;
    e->lastUse = t.frameTime;
}

RvgBindingNote g_note;

// The key of the palette an indexed texture sees now (0 for any other), at the textures' CLUT
// generation.
uint64_t palette_key(uint64_t generation, uint32_t psm, uint32_t tex0_high, uint32_t texa_low, uint32_t texa_high) {
    const bool indexed = psm == GS_PSM_T8 || psm == GS_PSM_T4 || psm == GS_PSM_T8H || psm == GS_PSM_T4HL || psm == GS_PSM_T4HH;
    if (!indexed) return 0;
    const uint32_t size = (psm == GS_PSM_T8 || psm == GS_PSM_T8H) ? 256 : 16;
    const uint32_t cpsm = (tex0_high >> 19) & 0xF, csa = (tex0_high >> 24) & 0x1F;
    const bool is16 = cpsm == GS_PSM_CT16 || cpsm == GS_PSM_CT16S;
    const uint32_t texa_packed = is16 ? (texa_low & 0xFF) | (texa_low >> 15 & 1) << 8 | (texa_high & 0xFF) << 16 : 0;
    uint64_t key;
    if (rvg_clut_key_memo(rvg_clut(), generation, size, is16, csa, texa_packed, 0, &key)) return key;
    return rvg_clut_key(size, is16, csa, texa_packed, 0);
}

void note_binding(const SetFrontSlot& slot, uint32_t half) {
    if (!rvg_clut().noting) return;
    g_note.kind = 1;
    g_note.half = uint8_t(half);
    g_note.slot = slot;
}

// The owner of an id as rvg_vram_owner_find gives it, its memo read here.
VramOwner* owner_of(const RvgVram& v, uint32_t id) {
    if (id == 0) return nullptr;
    const RvgVram::MemoSlot& slot = v.memo[id & 0xFF];
    return slot.id == id ? slot.owner : rvg_vram_owner_find(id);
}

bool set_slot_hits(const SetFrontSlot& s, const LookupRegs& r, const VramOwner& o, uint32_t offset,
                   uint32_t masked_low, uint32_t masked_high, uint64_t epoch) {
    if (!s.entry || s.epoch != epoch) return false;
    if (s.ownerId != o.id || s.parseCount != o.parseCount || s.blockOffset != offset) return false;
    if (s.topHalf != r.top || s.noRgb != r.noRgb) return false;
    if (s.tex0Low != masked_low || s.tex0High != masked_high || s.clampLow != r.clampLow ||
        s.clampHigh != r.clampHigh || s.texaLow != r.texaLow || s.texaHigh != r.texaHigh || s.clutKey != r.clutKey) {
        return false;
    }
    if (s.entryVersion != s.entry->version) return false;
    if (s.signature.count == 255) return s.dataVersion == o.dataVersion;
    return rvg_upload_signature_holds(s.signature, o.uploads);
}

bool tex0_slot_hits(const TexFrontSlot& s, const LookupRegs& r, const RvgVram& v, uint64_t epoch) {
    if (!s.entry || s.epoch != epoch) return false;
    if (s.tex0Low != r.tex0Low || s.tex0High != r.tex0High || s.clampLow != r.clampLow || s.clampHigh != r.clampHigh ||
        s.texaLow != r.texaLow || s.texaHigh != r.texaHigh || s.clutKey != r.clutKey || s.noRgb != r.noRgb) {
        return false;
    }
    if (s.entryVersion != s.entry->version) return false;
    if (s.fromSet) {
        const uint32_t b = r.tbp0;
        return s.blockStamps[0] == v.blockStamps[RVG_HALF_RGB][b] && s.blockStamps[1] == v.blockStamps[RVG_HALF_TOP][b];
    }
    // rvg_vram_snapshot_valid, read here.
    for (uint32_t i = 0; i < s.regions.count; ++i) {
        if (v.regionVersions[s.regions.regions[i] & 63] != s.regions.versions[i]) return false;
    }
    return true;
}

uint32_t front_check_slot(uint64_t tex0, uint64_t clamp, uint64_t texa) {
    const uint64_t h = rvg_vram_mix(tex0 ^ (clamp << 7 | clamp >> 57), texa);
    return uint32_t(h >> 8) & (kRvgFrontChecks - 1);
}

void front_check_fill(FrontCheckSlot* check, uint64_t tex0, uint64_t clamp, uint64_t texa,
                      const TextureLookupResult& result) {
    check->tex0 = tex0;
    check->clamp = clamp;
    check->texa = texa;
    check->generation = rvg_textures().lookupGeneration;
    check->result = result;
}

// A note of this kind for an owner, with the registers the lookup was given (TEX0 whole but for
// CLD, CLAMP, TEXA, the palette key) and the epoch: what a surface's and an image's note hold.
SetFrontSlot& note_registers(uint8_t kind, const LookupRegs& r, uint32_t owner_id) {
    g_note.kind = kind;
    g_note.half = uint8_t(r.half);
    g_note.target = nullptr;
    SetFrontSlot& n = g_note.slot;
    n = SetFrontSlot{};
    n.ownerId = owner_id;
    n.tex0Low = r.tex0Low;
    n.tex0High = r.tex0High;
    n.clampLow = r.clampLow;
    n.clampHigh = r.clampHigh;
    n.texaLow = r.texaLow;
    n.texaHigh = r.texaHigh;
    n.clutKey = r.clutKey;
    n.epoch = rvg_textures().epoch;
    return n;
}

// A surface read whole through its own texture, noted (while noting) as a binding that stands
// while the same surface owns the block, keeps its size and its texture: what the lookup then
// gives follows from those and the registers alone. Not noted: a texture named by the "tex
// source", a draw that writes no RGB (it may read a target's top bytes instead), a TEX0 of the
// form that names a host image, and a surface drawn from a high-resolution readback.
// The note holds what texture replacement drew in the texture's place (none: the texture itself).
void note_surface(const LookupRegs& r, const VramOwner& o, bool from_source, const TextureLookupResult& result) {
    if (!rvg_clut().noting || from_source || r.noRgb || r.top || r.tex0.tbw == 0 || result.hires || !result.view ||
        o.hiresKey != 0) {
        return;
    }
    note_registers(3, r, o.id);
    g_note.view = o.surfaceView;
    g_note.width = o.cpuWidth;
    g_note.height = o.cpuHeight;
    g_note.replaced = texrepl_active() ? o.surfaceKey.view : nullptr;
}

// A PSMCT32 texture over a whole surface reads the surface's texture, at the rectangle it samples
// (or the replacement of that rectangle's pixels).
bool read_from_surface(const LookupRegs& r, VramOwner* o, bool from_source, TextureLookupResult* result) {
    const GsRegion g = gs_clamp_region(r.tex0, r.clamp);
    if (!rvg_texture_from_surface(o, g.u0, g.v0, g.width, g.height, result)) return false;
    rvg_surface_replacement(r.tex0, o, g.u0, g.v0, std::max(g.width, 1u), std::max(g.height, 1u), result);
    note_surface(r, *o, from_source, *result);
    return true;
}

// The decoded texture's replacement key, its dump in "all" mode and its pixels for the texture
// menu when it is the chosen one.
void key_and_offer(const LookupRegs& r, VramOwner* owner, const TextureDecodeWork& work,
                   const std::vector<uint32_t>& texels, TextureEntry* fresh) {
    TextureKeyInput in;
    in.set = work.fromSet ? &owner->parsed : nullptr;
    in.tex0 = r.tex0;
    in.block = work.fromSet ? (r.tex0.tbp0 - work.setBase) & 0x3FFF : r.tex0.tbp0 & 0x3FFF;
    in.x = work.x;
    in.y = work.y;
    in.width = work.width;
    in.height = work.height;
    in.texels = texels.data();
    const TextureKey key = rvg_texture_key_log(in);
    fresh->contentKey = key;
    fresh->keyComputed = 1;
    // An indexed texture's palette is tracked by where its CLUT lies and how it is read.
    const uint64_t palette = gs_psm_indexed(r.tex0.psm)
        ? (uint64_t(r.tex0.cbp) << 16 | uint64_t(r.tex0.cpsm) << 8 | r.tex0.csa) + 1 : 0;
    rvg_texture_dump_and_offer(fresh, texels.data(), work.width, work.height, palette);
}

// A kept texture decoded again into a picture of its own (its texture stays as it was) while
// replacement is active: for its key when it was decoded before replacement was, or for its
// highlight when the texture menu selects it.
void key_again(const LookupRegs& r, VramOwner* owner, const TextureDecodeWork& work, TextureDraw& draw,
               TextureEntry* entry) {
    RvgTextures& t = rvg_textures();
    const TextureKey selected = texrepl_selected_key();
    const bool keyless = !entry->keyComputed;
    if (!keyless && (selected == 0 || selected != entry->contentKey || entry->highlightView)) return;
    TextureDecodeWork again = work;
    std::vector<uint32_t> texels;
    rvg_texture_decode_texels(draw, owner, &again, &texels);
    if (texels.size() != size_t(entry->width) * entry->height) return;
    if (keyless) {
        key_and_offer(r, owner, again, texels, entry);
        t.byContentKey.emplace(entry->contentKey, entry);
        return;
    }
    rvg_texture_make_highlight(entry, texels.data(), entry->width, entry->height);
    texrepl_offer_selected(entry->contentKey, texels.data(), entry->width, entry->height);
}

// An image upload's texture read at its placement, noted (while noting) as a binding that stands
// while the same image owns the block and no other owner wrote into the texture's blocks: its
// owner is found by the upload's content and placement, so the texture found is the same entry.
// Noted from a front-cache hit as from a decode.
void note_image(const LookupRegs& r, bool from_source, TextureEntry* entry) {
    if (!rvg_clut().noting || from_source || r.noRgb || !entry) return;
    GsTex0Wide t;
    gs_tex0_decode(r.tex0Low, r.tex0High, &t);
    GsClampWide clamp;
    gs_clamp_decode(r.clampLow, r.clampHigh, &clamp);
    const RvgVram& v = rvg_vram();
    const VramOwner* o = owner_of(v, v.ownerIds[r.half][r.tbp0]);
    if (t.tbw == 0 || !o || o->kind != RVG_OWNER_IMAGE || entry->ownerId != o->id || uint32_t(o->imagePsm) != t.psm ||
        uint32_t(o->imageTbp & 0x3FFF) != r.tbp0 || uint32_t(o->imageTbw) != t.tbw || o->imageX != 0 || o->imageY != 0) {
        return;
    }
    const GsRegion g = gs_clamp_region(t, clamp);
    const RvgBlockRange range =
        rvg_block_range(t.psm, t.tbp0, t.tbw, g.u0, g.v0, std::max(g.width, 1u), std::max(g.height, 1u));
    if (range.empty()) return;
    const uint32_t blocks = std::min<uint32_t>(range.last - range.first + 1, kRvgVramBlocks);
    for (uint32_t i = 0; i < blocks; ++i) {
        const uint32_t id = v.ownerIds[r.half][(range.first + i) & 0x3FFF];
        if (id != 0 && id != o->id) return;
    }
    SetFrontSlot& n = note_registers(4, r, o->id);
    n.entry = entry;
    n.entryVersion = entry->version;
    g_note.first_block = range.first;
    g_note.blocks = blocks;
}

// Decodes (or finds in the table) the texture of a set, upload or composed range, binds it and
// refills the front caches.
bool decode_and_bind(const LookupRegs& r, VramOwner* owner, bool from_source, TexFrontSlot* tex_slot,
                     SetFrontSlot* set_slot, VramOwner* set_slot_owner, uint32_t set_offset, uint32_t masked_low,
                     uint32_t masked_high, TextureLookupResult* result) {
    RvgTextures& t = rvg_textures();
    TextureDraw draw;
    draw.tex0 = r.tex0;
    draw.clamp = r.clamp;
    draw.texa = r.texa;
    draw.clutKey = r.clutKey;
    TextureDecodeWork work;
    if (!rvg_texture_decode_prepare(draw, owner, from_source, t.source.blockBase, &work)) {
        if (owner->kind == RVG_OWNER_SURFACE) return read_from_surface(r, owner, from_source, result);
        return false;
    }

    auto it = t.table.find(work.key);
    // Textures decoded ahead are looked for before decoding here.
    if (it == t.table.end() && rvg_texjobs_publish()) it = t.table.find(work.key);
    TextureEntry* entry = nullptr;
    if (it != t.table.end()) {
        entry = &it->second;
        if (entry->unusedSinceAhead) {
            entry->unusedSinceAhead = 0;
            rvg_decode_ahead_note_taken(kRvgAheadTextures);
        }
        if (texrepl_active()) key_again(r, owner, work, draw, entry);
    } else {
        const bool profile = rvg_profiling();
        if (profile) rvg_profile_mark(kStageTexDecode);
        rvg_exec_counters().counts[kCountDecodes]++;
        if (work.fromSet && rvg_decode_ahead_running()) rvg_decode_ahead_note_self(kRvgAheadTextures);
        std::vector<uint32_t> texels;
        rvg_texture_decode_texels(draw, owner, &work, &texels);
        TextureEntry fresh;
        fresh.x = work.x;
        fresh.y = work.y;
        fresh.width = work.width;
        fresh.height = work.height;
        rvg_texel_summary(texels, &fresh);
        fresh.ownerId = owner->id;
        fresh.ownerKind = owner->kind;
        if (work.fromSet) {
            fresh.setAddress = owner->setAddress;
            fresh.setStamp = owner->setStamp;
        }
        fresh.decodedAt = t.frameCount;
        const bool from_image = !work.fromSet && work.atPlacement;
        if (rvg_flicker_enabled()) {
            rvg_flicker_note("texture decoded: 0x%X %s TBW %u (%u,%u) %ux%u from %s, mean %08X (%u cached)",
                             r.tex0.tbp0, gs_psm_name(r.tex0.psm), r.tex0.tbw, work.x, work.y, work.width, work.height,
                             work.fromSet ? "a Tex1 set" : from_image ? "an image upload" : "composed VRAM",
                             fresh.meanColour, uint32_t(t.table.size() + 1));
        }
        if (texrepl_active()) key_and_offer(r, owner, work, texels, &fresh);
        bool made;
        if (g_fail_next > 0) {
            --g_fail_next;
            made = false;
        } else {
            made = rvg_texture_objects_make(work.width, work.height, texels.data(), &fresh.texture, &fresh.view);
        }
        if (!made) {
            rvg_log_once("rvg-tex-create", "rvg: could not create a %ux%u texture", work.width, work.height);
            if (profile) rvg_profile_end();
            return false;
        }
        entry = &t.table.emplace(work.key, std::move(fresh)).first->second;
        t.decodedBytes += work.width * work.height * 4;
        if (entry->keyComputed) t.byContentKey.emplace(entry->contentKey, entry);
        if (profile) {
            rvg_texture_note(r.tex0, work.x, work.y, work.width, work.height, *owner, work.fromSet, from_image,
                             work.range);
            rvg_profile_end();
        }
    }

    stamp_use(t, entry);
    result->view = entry->view;
    result->x = float(entry->x);
    result->y = float(entry->y);
    result->width = float(entry->width);
    result->height = float(entry->height);
    result->mode = 0;
    result->target = nullptr;
    result->depth = 0;
    result->meanColour = entry->meanColour;
    result->decoded = 1;
    result->alphaMin = entry->alphaMin;
    result->alphaMax = entry->alphaMax;
    result->entry = entry;
    result->fromSet = work.fromSet;
    const bool active = texrepl_active();
    // A set's texture, an image the game uploaded or one it composed in the graphics memory.
    if (active || entry->lookUpAgain || entry->highlightView) {
        const void* before[2] = {entry->replacementView, entry->highlightView};
        rvg_texture_bind_replacement(entry, active, texrepl_selected_key(), result);
        // Front slots that hold the entry's earlier picture miss from now on.
        if (before[0] != entry->replacementView || before[1] != entry->highlightView) {
            ++entry->version;
            rvg_texture_lookups_stale();
        }
    }

    if (!work.fromSet && work.atPlacement) note_image(r, from_source, entry);
    if (tex_slot) {
        // A set's texture is checked by the stamps of its first block; any other by the versions
        // of the regions it lies in, kept only when they are few.
        VramRegionSnapshot regions;
        bool keep = true;
        if (!work.fromSet) {
            keep = rvg_vram_snapshot_add(&regions, (r.tex0.tbp0 & 0x3FFF) >> 8);
            if (keep && !work.range.empty()) {
                uint32_t count = std::min<uint32_t>(work.range.last - work.range.first + 1, kRvgVramBlocks);
                keep = rvg_vram_snapshot_add_range(&regions, work.range.first, count);
            }
        }
        const RvgVram& v = rvg_vram();
        uint32_t b = r.tex0.tbp0 & 0x3FFF;
        TexFrontSlot& s = *tex_slot;
        s.tex0Low = r.tex0Low;
        s.tex0High = r.tex0High;
        s.clampLow = r.clampLow;
        s.clampHigh = r.clampHigh;
        s.texaLow = r.texaLow;
        s.texaHigh = r.texaHigh;
        s.clutKey = r.clutKey;
        s.noRgb = r.noRgb;
        s.fromSet = work.fromSet;
        s.epoch = t.epoch;
        s.blockStamps[0] = v.blockStamps[RVG_HALF_RGB][b];
        s.blockStamps[1] = v.blockStamps[RVG_HALF_TOP][b];
        s.regions = regions;
        s.entry = keep ? entry : nullptr;
        s.entryVersion = entry->version;
        s.result = *result;
    }
    if (set_slot && work.fromSet && set_slot_owner == owner) {
        SetFrontSlot& s = *set_slot;
        s.ownerId = owner->id;
        s.parseCount = owner->parseCount;
        s.dataVersion = owner->dataVersion;
        rvg_upload_signature_build(&s.signature, owner->uploads, work.range, work.blockMap.data(), 0);
        s.blockOffset = set_offset;
        s.topHalf = r.top;
        s.noRgb = r.noRgb;
        s.tex0Low = masked_low;
        s.tex0High = masked_high;
        s.clampLow = r.clampLow;
        s.clampHigh = r.clampHigh;
        s.texaLow = r.texaLow;
        s.texaHigh = r.texaHigh;
        s.clutKey = r.clutKey;
        s.epoch = t.epoch;
        s.entry = entry;
        s.entryVersion = entry->version;
        s.result = *result;
        note_binding(s, r.half);
    }
    return true;
}

// A colour target read by a draw into another target, through its own blocks' owner: noted (while
// noting) as a binding that stands while the same target owns the block at the same offset.
void note_target(const LookupRegs& r, const void* draw_target, uint32_t masked_low) {
    if (!rvg_clut().noting) return;
    const RvgVram& v = rvg_vram();
    const VramOwner* o = owner_of(v, v.ownerIds[r.half][r.tbp0]);
    if (!o || o->kind != RVG_OWNER_TARGET || !o->target || o->target == draw_target || o->targetBlocks.is_depth) return;
    g_note.kind = 2;
    g_note.half = uint8_t(r.half);
    g_note.target = o->target;
    SetFrontSlot& n = g_note.slot;
    n = SetFrontSlot{};
    n.ownerId = o->id;
    n.blockOffset = (r.tbp0 - o->targetBlocks.block) & 0x3FFF;
    n.tex0Low = masked_low;
    n.tex0High = r.tex0High & 0x1FF8001Fu;
    n.clampLow = r.clampLow;
    n.clampHigh = r.clampHigh;
    n.texaLow = r.texaLow;
    n.texaHigh = r.texaHigh;
    n.epoch = rvg_textures().epoch;
}

// A lookup that missed the front caches: the registers decoded whole, the owner of the texels
// chosen and the texture found in the table or decoded. Kept out of rvg_texture_find so that the
// hits run in a small frame.
__attribute__((noinline)) bool find_slow(LookupRegs& r, uint64_t tex1, void* target, bool from_source,
                                         TexFrontSlot* tex_slot, SetFrontSlot* set_slot, VramOwner* set_slot_owner,
                                         uint32_t set_offset, uint32_t masked_low, uint32_t masked_high,
                                         TextureLookupResult* result) {
    const TextureSource& source = rvg_textures().source;
    const RvgVram& v = rvg_vram();
    const uint32_t psm = (r.tex0Low >> 20) & 0x3F;
    const uint32_t tbp0 = r.tbp0;
    gs_tex0_decode(r.tex0Low, r.tex0High, &r.tex0);
    gs_texa_decode(r.texaLow, r.texaHigh, &r.texa);
    rvg_lookup_result_begin(result);
    RvgExecCounters& counters = rvg_exec_counters();
    counters.counts[kCountTexSlow]++;
    counters.counts[set_slot ? kCountTexSlowSet : kCountTexSlowOther]++;

    gs_clamp_decode(r.clampLow, r.clampHigh, &r.clamp);
    GsTex1Wide level;
    gs_tex1_decode(uint32_t(tex1), uint32_t(tex1 >> 32), &level);
    if (!gs_psm_valid(psm)) {
        rvg_log_once("rvg-tex-psm", "rvg: texture with an invalid PSM 0x%X: not drawn", psm);
        return false;
    }
    if (level.mxl != 0) rvg_log_once("rvg-tex-mip", "rvg: mipmapped textures (MXL %u): level 0 only", level.mxl);

    VramOwner* owner = nullptr;
    if (from_source) {
        owner = source.owner;
    } else {
        uint32_t id = v.ownerIds[r.half][tbp0];
        owner = id ? rvg_vram_owner_find(id) : nullptr;
    }
    if (r.top && rvg_afterimage_log_line()) {
        const bool plane = owner && owner->kind == RVG_OWNER_PLANE;
        const char* channel = !plane ? "" : owner->planeChannel == 0 ? " (R)" : owner->planeChannel == 1 ? " (G)" : " (B)";
        log_printf("rvg afterimage: frame %llu: %s texture at block 0x%X (TBW %u, CSA %u): the top byte is %s%s",
                   static_cast<unsigned long long>(rvg_targets_frame_number()), gs_psm_name(psm), tbp0, r.tex0.tbw,
                   r.tex0.csa, owner ? rvg_vram_owner_kind_name(owner->kind) : "unwritten", channel);
    }
    if (psm == GS_PSM_CT32 && !from_source && r.noRgb) {
        // An alpha-only draw over blocks whose top bytes a colour target wrote reads that target.
        uint32_t top_id = v.ownerIds[RVG_HALF_TOP][tbp0];
        if (top_id != 0 && top_id != v.ownerIds[RVG_HALF_RGB][tbp0]) {
            VramOwner* top = rvg_vram_owner_find(top_id);
            if (top && top->kind == RVG_OWNER_TARGET && top->target) owner = top;
        }
    }

    if (!owner) {
        char key[48];
        std::snprintf(key, sizeof key, "rvg-tex-none-%X-%X", tbp0, psm);
        rvg_log_once(key, "rvg: texture at block 0x%X (%s %ux%u) has no source: not drawn", tbp0, gs_psm_name(psm),
                     1u << std::min(r.tex0.tw, 31u), 1u << std::min(r.tex0.th, 31u));
        return false;
    }
    if (owner->kind == RVG_OWNER_TARGET) {
        if (!rvg_texture_from_target(r.tex0, *owner, target, result)) return false;
        note_target(r, target, masked_low);
        return true;
    }
    if (owner->kind == RVG_OWNER_PLANE) return rvg_texture_from_plane(r.tex0, r.texa, owner, result);
    return decode_and_bind(r, owner, from_source, tex_slot, set_slot, set_slot_owner, set_offset, masked_low,
                           masked_high, result);
}

}  // namespace

void rvg_texture_objects_fail_next(uint32_t count) { g_fail_next = count; }

namespace {

// The front caches, after the front check missed.
__attribute__((noinline)) bool find_in_fronts(uint64_t tex0, uint64_t tex1, uint64_t clamp, uint64_t texa,
                                              uint32_t write_mask, void* target, uint64_t check_tex0,
                                              TextureLookupResult* result) {
    RvgTextures& t = rvg_textures();
    if (t.texFronts.empty() || t.setFronts.empty() || t.frontChecks.empty()) {
        // Before the renderer's start (tests): the caches at their default sizes.
        const RvgTextureLimits defaults;
        t.texFronts.assign(defaults.texFronts, TexFrontSlot{});
        t.setFronts.assign(defaults.setFronts, SetFrontSlot{});
        t.frontChecks.assign(kRvgFrontChecks, FrontCheckSlot{});
    }
    // Recorded runs note the set slot a hit came from, which a front check does not keep: while
    // they note, no check is stored (turning the noting on makes the stored ones stale).
    FrontCheckSlot* check = rvg_clut().noting ? nullptr : &t.frontChecks[front_check_slot(check_tex0, clamp, texa)];
    // Host images (TBW and PSM zero) are not registered yet: such a TEX0 is an ordinary texture.
    LookupRegs r;
    r.tex0Low = uint32_t(tex0);
    r.tex0High = uint32_t(tex0 >> 32) & 0x1FFFFFFFu;
    r.clampLow = uint32_t(clamp);
    r.clampHigh = uint32_t(clamp >> 32);
    r.texaLow = uint32_t(texa);
    r.texaHigh = uint32_t(texa >> 32);
    // The caches compare the registers as words: a hit reads only the few fields of TEX0 that
    // pick the caches' slots straight from its bits (PSM 20-25, TBP0 0-13, CPSM 51-54, CSA 56-60)
    // and TEXA's packed form (TA0, AEM, TA1); the registers are decoded whole on a miss.
    const uint32_t psm = (r.tex0Low >> 20) & 0x3F;
    const uint32_t tbp0 = r.tex0Low & 0x3FFF;
    r.tbp0 = tbp0;
    r.clutKey = palette_key(t.clutGeneration, psm, r.tex0High, r.texaLow, r.texaHigh);
    r.noRgb = (write_mask & 7) == 0;
    r.top = top_byte_psm(psm);
    r.half = r.top ? RVG_HALF_TOP : RVG_HALF_RGB;
    const RvgVram& v = rvg_vram();

    const TextureSource& source = t.source;
    const bool from_source =
        source.owner && source.tex0Low == r.tex0Low && source.tex0High == r.tex0High;

    // TEX0 without TBP0, and without CBP and CLD: the set cache names the texture by its place in
    // the set, not in memory.
    const uint32_t masked_low = r.tex0Low & ~0x3FFFu;
    const uint32_t masked_high = r.tex0High & ~(0x3FFFu << 5) & 0x1FFFFFFFu;
    TexFrontSlot* tex_slot = nullptr;
    if (!from_source) {
        uint64_t h = rvg_vram_mix(0, words(r.tex0Low, r.tex0High) ^ words(r.clampLow, r.clampHigh));
        h = rvg_vram_mix(h, r.clutKey);
        tex_slot = &t.texFronts[rvg_front_slot(h, t.limits.texFronts)];
    }
    SetFrontSlot* set_slot = nullptr;
    VramOwner* set_slot_owner = nullptr;
    uint32_t set_offset = 0;
    // A 32-bit texture sampled by a draw that writes no RGB may read a render target's top bytes,
    // which this cache does not record.
    if (!from_source && (!r.noRgb || r.top || psm != GS_PSM_CT32)) {
        const uint32_t id = v.ownerIds[r.half][tbp0];
        VramOwner* o = owner_of(v, id);
        if (o && o->kind == RVG_OWNER_SET) {
            set_offset = (tbp0 - v.baseBlocks[r.half][tbp0]) & 0x3FFF;
            uint64_t h = rvg_vram_mix(0, words(masked_low, masked_high) ^ clamp);
            h = rvg_vram_mix(h, words(r.texaLow, r.texaHigh) ^ r.clutKey);
            // The owner's id as read from the table (the owner's own, as owner_of found it), so
            // that the slot is known before the owner is read.
            h = rvg_vram_mix(h, uint64_t(r.noRgb) | uint64_t(r.top) << 1 |
                                    (uint64_t(set_offset) | uint64_t(id) << 18) << 2);
            set_slot = &t.setFronts[rvg_front_slot(h, t.limits.setFronts)];
            set_slot_owner = o;
            if (set_slot_hits(*set_slot, r, *o, set_offset, masked_low, masked_high, t.epoch)) {
                note_binding(*set_slot, r.half);
                stamp_use(t, set_slot->entry);
                *result = set_slot->result;  // every field
                result->frontCache = 1;
                if (check) front_check_fill(check, check_tex0, clamp, texa, *result);
                return true;
            }
        }
    }

    if (tex_slot) {
        if (tex0_slot_hits(*tex_slot, r, v, t.epoch)) {
            stamp_use(t, tex_slot->entry);
            *result = tex_slot->result;
            result->frontCache = 1;
            if (result->target) note_target(r, target, masked_low);
            else if (!tex_slot->fromSet) note_image(r, from_source, tex_slot->entry);
            if (check) front_check_fill(check, check_tex0, clamp, texa, *result);
            return true;
        }
    }

    return find_slow(r, tex1, target, from_source, tex_slot, set_slot, set_slot_owner, set_offset, masked_low,
                     masked_high, result);
}

}  // namespace

bool rvg_texture_find(uint64_t tex0, uint64_t tex1, uint64_t clamp, uint64_t texa, uint32_t write_mask, void* target,
                      TextureLookupResult* result) {
    // A replay's deferred palette loads are made before a texture is looked up.
    rvg_run_clut_flush();
    RvgTextures& t = rvg_textures();
    g_note.kind = 0;
    // The front check: the same registers as an earlier front-cache hit, and nothing that could
    // change the answer since (the lookup generation stayed).
    const uint64_t check_tex0 = (tex0 & 0x1FFFFFFFFFFFFFFFull) | uint64_t((write_mask & 7) == 0) << 63;
    if (!t.frontChecks.empty()) {
        const FrontCheckSlot& check = t.frontChecks[front_check_slot(check_tex0, clamp, texa)];
        if (check.generation == t.lookupGeneration && check.tex0 == check_tex0 && check.clamp == clamp &&
            check.texa == texa) {
            ++t.frontCheckHits;
            stamp_use(t, check.result.entry);
            *result = check.result;
            return true;
        }
    }
    return find_in_fronts(tex0, tex1, clamp, texa, write_mask, target, check_tex0, result);
}

void rvg_binding_note_get(RvgBindingNote* out) { *out = g_note; }

namespace {

uint32_t g_run_log_left = 0;
bool g_run_log_read = false;

struct CheckNow {
    const VramOwner* owner = nullptr;
    uint32_t offset = 0;
};

bool run_check_fails(const RvgBindingNote& note, uint64_t tex0, const char* reason, const CheckNow& now) {
    if (!g_run_log_read) {
        g_run_log_read = true;
        const char* value = std::getenv("KZ8PC_RVG_RUN_LOG");
        g_run_log_left = value && std::strcmp(value, "0") != 0 ? 40 : 0;
    }
    if (g_run_log_left == 0) return false;
    --g_run_log_left;
    const SetFrontSlot& n = note.slot;
    const VramOwner* o = now.owner;
    log_printf("rvg runs: a texture's identity failed: %s (kind %u, TEX0 %016llX; recorded obj %u parse %u content %u "
               "ofs 0x%X epoch %llu refs %u; now owner %s %u parse %u content %u ofs 0x%X epoch %llu)",
               reason, unsigned(note.kind), static_cast<unsigned long long>(tex0), n.ownerId, n.parseCount,
               n.dataVersion, n.blockOffset, static_cast<unsigned long long>(n.epoch), unsigned(n.signature.count),
               o ? rvg_vram_owner_kind_name(o->kind) : "none", o ? o->id : 0u, o ? o->parseCount : 0u,
               o ? o->dataVersion : 0u, o ? now.offset : 0u, static_cast<unsigned long long>(rvg_textures().epoch));
    return false;
}

}  // namespace

namespace {

// The palette an indexed texture was decoded with must be the one loaded now: it is when the
// replay's loads of its rows were those recorded; else it is worked out from the loads made. And
// no replacement may have been loaded for the entry since; a holding entry counts as used.
bool palette_and_entry_hold(const RvgBindingNote& note, uint64_t tex0, uint64_t texa, const CheckNow& now) {
    RvgTextures& t = rvg_textures();
    const SetFrontSlot& n = note.slot;
    const uint32_t low = uint32_t(tex0), high = uint32_t(tex0 >> 32);
    const bool indexed = gs_tex0_indexed(low, high);
    if (!indexed || !rvg_run_clut_verify(low, high)) {
        if (indexed) rvg_run_clut_flush();
        const uint64_t palette =
            palette_key(t.clutGeneration, (low >> 20) & 0x3F, high & 0x1FFFFFFFu, uint32_t(texa), uint32_t(texa >> 32));
        if (palette != n.clutKey) return run_check_fails(note, tex0, "the palette", now);
    }
    if (n.entry->version != n.entryVersion) return run_check_fails(note, tex0, "its replacement loaded since", now);
    stamp_use(t, n.entry);
    return true;
}

// The same registers and no "tex source" naming them (the checks a surface and an image share).
bool registers_check(const RvgBindingNote& note, uint64_t tex0, uint64_t clamp, uint64_t texa) {
    const SetFrontSlot& n = note.slot;
    const TextureSource& source = rvg_textures().source;
    CheckNow now;
    const uint32_t low = uint32_t(tex0), high = uint32_t(tex0 >> 32) & 0x1FFFFFFFu;
    if (n.epoch != rvg_textures().epoch) return run_check_fails(note, tex0, "the epoch", now);
    if (low != n.tex0Low || high != n.tex0High) return run_check_fails(note, tex0, "TEX0's fields", now);
    if (uint32_t(clamp) != n.clampLow || uint32_t(clamp >> 32) != n.clampHigh) {
        return run_check_fails(note, tex0, "CLAMP", now);
    }
    if (uint32_t(texa) != n.texaLow || uint32_t(texa >> 32) != n.texaHigh) return run_check_fails(note, tex0, "TEXA", now);
    if (source.owner && source.tex0Low == low && source.tex0High == high) {
        return run_check_fails(note, tex0, "the tex source", now);
    }
    return true;
}

// An image's noted binding: the same image owning the block and no other owner in the texture's
// blocks, the palette (for an indexed texture) the one it was decoded with, and no replacement
// loaded for the entry since.
bool image_check(const RvgBindingNote& note, uint64_t tex0, uint64_t clamp, uint64_t texa) {
    if (!registers_check(note, tex0, clamp, texa)) return false;
    const SetFrontSlot& n = note.slot;
    CheckNow now;
    const RvgVram& v = rvg_vram();
    VramOwner* o = owner_of(v, v.ownerIds[note.half][uint32_t(tex0) & 0x3FFF]);
    now.owner = o;
    if (!n.entry || !o || o->id != n.ownerId || o->kind != RVG_OWNER_IMAGE) {
        return run_check_fails(note, tex0, "the owner", now);
    }
    for (uint32_t i = 0; i < note.blocks; ++i) {
        const uint32_t id = v.ownerIds[note.half][(note.first_block + i) & 0x3FFF];
        if (id != 0 && id != o->id) return run_check_fails(note, tex0, "another owner in its blocks", now);
    }
    return palette_and_entry_hold(note, tex0, texa, now);
}

// A surface's noted binding: the same registers, no "tex source" naming them, the same surface
// owning the block with the size it had, and its texture (brought up to date with the uploads
// since) the one noted.
bool surface_check(const RvgBindingNote& note, uint64_t tex0, uint64_t clamp, uint64_t texa) {
    if (!registers_check(note, tex0, clamp, texa)) return false;
    CheckNow now;
    const RvgVram& v = rvg_vram();
    VramOwner* o = owner_of(v, v.ownerIds[RVG_HALF_RGB][uint32_t(tex0) & 0x3FFF]);
    now.owner = o;
    if (!o || o->id != note.slot.ownerId || o->kind != RVG_OWNER_SURFACE) {
        return run_check_fails(note, tex0, "the owner", now);
    }
    if (o->hiresKey != 0 || o->cpuWidth != note.width || o->cpuHeight != note.height || rvg_surface_texture(o) != note.view) {
        return run_check_fails(note, tex0, "the surface's texture", now);
    }
    // Texture replacement draws for the rectangle's pixels (keyed again only when they changed)
    // what it drew then.
    void* replaced = nullptr;
    if (texrepl_active()) {
        GsTex0Wide t;
        gs_tex0_decode(uint32_t(tex0), uint32_t(tex0 >> 32), &t);
        GsClampWide c;
        gs_clamp_decode(uint32_t(clamp), uint32_t(clamp >> 32), &c);
        const GsRegion g = gs_clamp_region(t, c);
        TextureLookupResult scratch;
        scratch.view = note.view;
        rvg_surface_replacement(t, o, g.u0, g.v0, std::max(g.width, 1u), std::max(g.height, 1u), &scratch);
        replaced = o->surfaceKey.view;
    }
    if (replaced != note.replaced) return run_check_fails(note, tex0, "its replacement", now);
    return true;
}

}  // namespace

bool rvg_run_texture_check(const RvgBindingNote& note, uint64_t tex0, uint64_t clamp, uint64_t texa) {
    if (note.kind == 3) return surface_check(note, tex0, clamp, texa);
    if (note.kind == 4) return image_check(note, tex0, clamp, texa);
    if (note.kind != 1 && note.kind != 2) return false;
    RvgTextures& t = rvg_textures();
    const SetFrontSlot& n = note.slot;
    CheckNow now;
    if (n.epoch != t.epoch || (note.kind == 1 && !n.entry)) return run_check_fails(note, tex0, "the epoch", now);
    const uint32_t low = uint32_t(tex0), high = uint32_t(tex0 >> 32);
    if ((low & ~0x3FFFu) != n.tex0Low || (high & 0x1FF8001Fu) != n.tex0High) {
        return run_check_fails(note, tex0, "TEX0's fields", now);
    }
    if (uint32_t(clamp) != n.clampLow || uint32_t(clamp >> 32) != n.clampHigh) {
        return run_check_fails(note, tex0, "CLAMP", now);
    }
    if (uint32_t(texa) != n.texaLow || uint32_t(texa >> 32) != n.texaHigh) return run_check_fails(note, tex0, "TEXA", now);
    const RvgVram& v = rvg_vram();
    const uint32_t tbp0 = low & 0x3FFF, half = note.half ? RVG_HALF_TOP : RVG_HALF_RGB;
    VramOwner* o = owner_of(v, v.ownerIds[half][tbp0]);
    now.owner = o;
    now.offset = (tbp0 - v.baseBlocks[half][tbp0]) & 0x3FFF;
    if (!o || o->id != n.ownerId) return run_check_fails(note, tex0, "the owner", now);
    if (note.kind == 2) {
        if (gs_tex0_indexed(low, high)) rvg_run_clut_flush();
        if (o->kind != RVG_OWNER_TARGET || o->target != note.target ||
            ((tbp0 - o->targetBlocks.block) & 0x3FFF) != n.blockOffset) {
            return run_check_fails(note, tex0, "the target", now);
        }
        return true;
    }
    if (o->kind != RVG_OWNER_SET || o->parseCount != n.parseCount) return run_check_fails(note, tex0, "the parse", now);
    if (now.offset != n.blockOffset) return run_check_fails(note, tex0, "the place in the set", now);
    if (o->dataVersion != n.dataVersion &&
        (n.signature.count == 255 || !rvg_upload_signature_holds(n.signature, o->uploads))) {
        return run_check_fails(note, tex0, "the uploads under it", now);
    }
    return palette_and_entry_hold(note, tex0, texa, now);
}

bool rvg_texture_lookup(const RvgTextureRegs& regs, bool, void* frame_target, RvgTextureLookup* out) {
    // A picture the PC side made (a glyph page) is named by its slot with buffer width and
    // pixel format 0; a TEX0 of that form that names none is an ordinary texture.
    if (rvg_host_image_named(regs.tex0) && rvg_host_image_texture(uint32_t(regs.tex0), uint32_t(regs.tex0 >> 32), out))
        return true;
    TextureLookupResult found;
    if (!rvg_texture_find(regs.tex0, regs.tex1, regs.clamp, regs.texa, regs.write_mask, frame_target, &found)) {
        return false;
    }
    *out = RvgTextureLookup{};
    out->view = found.view;
    out->target = found.target;
    out->depth = found.depth != 0;
    // A depth target is read through its copy: it may be bound for the draw's depth test.
    out->is_depth_target = found.depth != 0 && found.target != nullptr;
    out->region[0] = int32_t(found.x);
    out->region[1] = int32_t(found.y);
    out->region[2] = int32_t(found.width);
    out->region[3] = int32_t(found.height);
    out->kind = uint32_t(found.mode) & 3;
    out->mean = found.meanColour;
    return true;
}
