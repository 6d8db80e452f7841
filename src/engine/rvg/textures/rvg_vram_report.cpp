/*
 * Puts the block tables into words. The dump and the source text of a drawn texture both look an
 * owner id up in ownerIds and have rvg_vram_owner_describe word it; the source text then compares
 * that owner with the one the texture was decoded from. The notes are separate: rvg_texture_note
 * keeps a text and a count for each distinct decode in one map, which stays until its reader
 * empties it.
 */
#include "engine/rvg/textures/rvg_vram_report.h"

#include <cstdarg>
#include <cstdio>

#include "base/log/log.h"
#include "engine/rvg/textures/rvg_textures.h"

namespace {

// Sets are named by their 32-bit address in the game's memory, printed the same on every C library.
constexpr const char* kSetName = "set %u (0x%08X stamp %llu";

std::unordered_map<uint64_t, RvgTextureNote>* g_notes = nullptr;

// These formats take their indices from the top byte of 32-bit pixels, so their owner is looked up
// in the top half's table, and that of other formats in the RGB table.
bool top_half_format(uint32_t psm) { return psm == GS_PSM_T8H || psm == GS_PSM_T4HL || psm == GS_PSM_T4HH; }

// uint64_t is unsigned long on some platforms; the cast makes it match %llu everywhere.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Appends to a text kept within `limit` characters.
void append(std::string* text, size_t limit, const char* format, ...) __attribute__((format(printf, 3, 4)));
// One call adds at most 511 characters, as vsnprintf cuts the part to its buffer; the whole text
// is then cut to the limit.
void append(std::string* text, size_t limit, const char* format, ...) {
    char part[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(part, sizeof part, format, args);
    va_end(args);
    text->append(part);
    if (text->size() > limit) text->resize(limit);
}

// Whether `current` is not the owner the entry was decoded from.
bool not_the_source(const VramOwner* current, const TextureEntry& e) {
    if (!current) return true;
    // Surfaces, images and the other kinds are compared by id. A set is compared by address and
    // stamp instead, so the same set registered again under a new id still counts as the source.
    if (e.ownerKind != RVG_OWNER_SET) return current->id != e.ownerId;
    return current->kind != RVG_OWNER_SET || current->setAddress != e.setAddress || current->setStamp != e.setStamp;
}

}  // namespace

std::string rvg_vram_owner_describe(const VramOwner* o, uint32_t block, uint32_t half) {
    if (!o) return "nothing";
    std::string text;
    const size_t limit = 223;
    switch (o->kind) {
    case RVG_OWNER_SET:
        append(&text, limit, kSetName, o->id, o->setAddress, ull(o->setStamp));
        // Only a set's text depends on the block and half: baseBlocks tells which of its copies
        // covers the block. Both indices are masked, so no argument can read outside the table.
        append(&text, limit, ", at 0x%X, this block's copy at 0x%X, version %u, uploaded %llu frames ago)",
               o->uploadBase, uint32_t(rvg_vram().baseBlocks[half & 1][block & 0x3FFF]), o->dataVersion,
               ull(rvg_textures().frameCount - o->frame));
        break;
    case RVG_OWNER_IMAGE:
        append(&text, limit, "image %u (key %016llX: %s at 0x%X TBW %u, %ux%u)", o->id, ull(o->imageKey),
               gs_psm_name(uint32_t(o->imagePsm)), uint32_t(o->imageTbp), uint32_t(o->imageTbw),
               uint32_t(o->imageWidth), uint32_t(o->imageHeight));
        break;
    case RVG_OWNER_SURFACE:
        append(&text, limit, "surface %u (0x%X FBW %u)", o->id, o->surfaceTbp, uint32_t(o->surfaceTbw));
        break;
    case RVG_OWNER_TARGET: {
        // Without a target, zeros are printed in place of the geometry left from its last write.
        const bool has = o->target != nullptr;
        append(&text, limit, "target %u (0x%X %dx%d)", o->id, has ? o->targetBlocks.block : 0u,
               has ? o->targetBlocks.gs_width : 0, has ? o->targetBlocks.gs_height : 0);
        break;
    }
    case RVG_OWNER_PLANE:
        append(&text, limit, "plane %u (0x%X)", o->id, o->planeBlock);
        break;
    default:
        break;
    }
    return text;
}

void rvg_vram_owners_dump() {
    const RvgVram& v = rvg_vram();
    log_printf("rvg owners: VRAM at the end of the traced frame (registry frame %llu), a line per run of blocks",
               ull(rvg_textures().frameCount));
    for (uint32_t half = 0; half < 2; ++half) {
        uint32_t first = 0;
        while (first < kRvgVramBlocks) {
            const uint32_t id = v.ownerIds[half][first];
            VramOwner* o = id ? rvg_vram_owner_find(id) : nullptr;
            // A set copied at two bases is two runs: the base-blocks entry tells the copies apart.
            const bool set = o && o->kind == RVG_OWNER_SET;
            uint32_t last = first;
            // For example, owner 7 at base 0x100 over blocks 0x100-0x11F and at base 0x120 over
            // 0x120-0x13F gives two lines, though the id never changes.
            while (last + 1 < kRvgVramBlocks && v.ownerIds[half][last + 1] == id &&
                   (!set || v.baseBlocks[half][last + 1] == v.baseBlocks[half][first])) {
                ++last;
            }
            // Blocks with id 0 are left out. An id whose owner is gone still gets its line, which
            // reads "nothing".
            if (id != 0) {
                log_printf("rvg owners %s 0x%04X-0x%04X: %s", half == RVG_HALF_RGB ? "RGB" : "top", first, last,
                           rvg_vram_owner_describe(o, first, half).c_str());
            }
            first = last + 1;
        }
    }
}

void rvg_texture_source_text(uint32_t tex0_low, uint32_t tex0_high, const TextureLookupResult& result, char* buffer,
                             size_t size) {
    if (!buffer || size == 0) return;
    GsTex0Wide tex0;
    gs_tex0_decode(tex0_low, tex0_high, &tex0);
    // Only the first block is looked at, so a texture whose later blocks were taken by another
    // owner is not flagged below.
    const uint32_t block = tex0.tbp0 & 0x3FFF;
    const uint32_t half = top_half_format(tex0.psm) ? RVG_HALF_TOP : RVG_HALF_RGB;
    const uint32_t id = rvg_vram().ownerIds[half][block];
    const VramOwner* current = id ? rvg_vram_owner_find(id) : nullptr;
    std::string text;
    const size_t limit = 4096;
    // Without an entry there is no source to name or compare, and the text gives just the block's
    // present owner.
    if (const TextureEntry* e = result.entry) {
        append(&text, limit, "decoded %s %llu frames ago%s from ", e->ahead ? "ahead" : "at a draw",
               ull(rvg_textures().frameCount - e->decodedAt), result.frontCache ? " (bound by the front cache)" : "");
        if (e->ownerKind != RVG_OWNER_SET) {
            append(&text, limit, "%s %u", rvg_vram_owner_kind_word(e->ownerKind), e->ownerId);
        } else {
            append(&text, limit, kSetName, e->ownerId, e->setAddress, ull(e->setStamp));
            text += ")";
        }
        text += "; ";
    }
    append(&text, limit, "block 0x%X: %s", block, rvg_vram_owner_describe(current, block, half).c_str());
    if (result.entry && not_the_source(current, *result.entry)) text += " - NOT THE TEXTURE'S SOURCE";
    // The mismatch warning stands last, so a small buffer loses it first.
    std::snprintf(buffer, size, "%s", text.c_str());
}

std::unordered_map<uint64_t, RvgTextureNote>& rvg_texture_notes() {
    if (!g_notes) g_notes = new std::unordered_map<uint64_t, RvgTextureNote>();  // lives for the run
    return *g_notes;
}

void rvg_texture_note(const GsTex0Wide& tex0, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                      const VramOwner& owner, uint8_t from_set, uint8_t from_image, RvgBlockRange range) {
    std::unordered_map<uint64_t, RvgTextureNote>& notes = rvg_texture_notes();
    if (notes.size() >= kRvgTextureNotes) return;
    // A set is known by its address, anything else by the id of the owner passed in; the tag keeps
    // an address from matching an equal id. A set's key leaves TBP0 out, so the same texture
    // decoded from copies at two bases shares one note.
    const uint64_t src = from_set ? owner.setAddress : owner.id;
    const uint64_t tag = from_set ? 1 : from_image ? 2 : 3;
    const uint64_t t = from_set ? 0 : tex0.tbp0 & 0x3FFF;
    // For example, psm 0x13, tbw 8, tw 8, th 7, csa 0 and t 0x2000 pack to 0x200000780813.
    const uint64_t T = uint64_t(tex0.psm) | uint64_t(tex0.tbw) << 8 | uint64_t(tex0.tw) << 16 |
                       uint64_t(tex0.th) << 20 | uint64_t(tex0.csa) << 24 | t << 32;
    const uint64_t R = uint64_t(x) | uint64_t(y) << 16 | uint64_t(width) << 32 | uint64_t(height) << 48;
    const uint64_t key = rvg_vram_mix(rvg_vram_mix(rvg_vram_mix(T, R), src), tag);

    std::string text;
    const size_t limit = 399;
    // TW and TH are powers of two, so 8 prints as 256; the mask keeps the shift within 32 bits.
    append(&text, limit,
           "%s %s %ux%u (rect %u,%u %ux%u) TBP0 0x%X TBW %u CBP 0x%X CSA %u, TBP0's owner: %s %u",
           from_set ? "a set's" : from_image ? "an image's" : "composed", gs_psm_name(tex0.psm), 1u << (tex0.tw & 31),
           1u << (tex0.th & 31), x, y, width, height, tex0.tbp0 & 0x3FFF, tex0.tbw, tex0.cbp & 0x3FFF, tex0.csa,
           rvg_vram_owner_kind_name(owner.kind), owner.id);
    if (from_set) {
        append(&text, limit, " (0x%08X stamp %llu, data version %u, parsed %u)", owner.setAddress,
               ull(owner.setStamp), owner.dataVersion, owner.parseCount);
    } else if (!from_image) {
        text += "; its blocks owned by";
        if (!range.empty()) {
            const uint32_t half = top_half_format(tex0.psm) ? RVG_HALF_TOP : RVG_HALF_RGB;
            // The cap visits each block at most once. A range past the end wraps: 16380 to 16387
            // is eight blocks, 16380-16383 and then 0-3.
            const uint32_t count = range.last - range.first + 1 < kRvgVramBlocks ? range.last - range.first + 1
                                                                                  : kRvgVramBlocks;
            uint32_t ids[5];
            uint32_t found = 0;
            // Collects up to five different ids in the order they are met; id 0 counts as one and
            // prints as "nothing 0".
            for (uint32_t i = 0; i < count && found < 5; ++i) {
                const uint32_t id = rvg_vram().ownerIds[half][(range.first + i) & 0x3FFF];
                bool seen = false;
                for (uint32_t k = 0; k < found; ++k) seen |= ids[k] == id;
                if (!seen) ids[found++] = id;
            }
            for (uint32_t k = 0; k < found && text.size() < 360; ++k) {
                const VramOwner* o = ids[k] ? rvg_vram_owner_find(ids[k]) : nullptr;
                append(&text, limit, " %s %u%s", o ? rvg_vram_owner_kind_name(o->kind) : "nothing", ids[k],
                       k + 1 < found ? "," : "");
            }
        }
    }
    // The count adds up while the text is replaced, so details outside the key, such as CBP or a
    // set's stamp, are those of the latest decode.
    RvgTextureNote& note = notes[key];
    note.count += 1;
    note.text = std::move(text);
}
