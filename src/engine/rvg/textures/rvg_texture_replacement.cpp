/*
 * Gives a decoded texture its content key and, at a draw, binds what is loaded under that key. The
 * key is a hash of the texels; blocks that hold the set's palettes are zeroed in a copy first, so
 * that a palette change leaves the key alone. Binding works only on an entry whose key has been
 * computed, and prefers the highlight of the selected texture to a loaded replacement. The entry
 * holds the highlight and replacement objects, while the replacements' bytes are also summed in
 * the shared RvgTextures state.
 */
#include "engine/rvg/textures/rvg_texture_replacement.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log/log.h"
#include "engine/gs/rvg_gs_memory.h"
#include "engine/rvg/textures/rvg_texrepl.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"

namespace {

// Block numbers wrap at this count. The map has one bit per block, so it takes 2048 bytes; block
// 10 is bit 2 of byte 1.
constexpr uint32_t kKeyBlocks = 16384;

bool key_clut_format(uint32_t cpsm) { return cpsm == GS_PSM_CT32 || cpsm == GS_PSM_CT16 || cpsm == GS_PSM_CT16S; }

// Marks the blocks of a CLUT image at `cbp` (buffer width 1) in the CPSM's layout.
void key_mark_clut(std::vector<uint8_t>* map, uint32_t psm, uint32_t cpsm, uint32_t cbp, uint32_t csa) {
    const bool eight = psm == GS_PSM_T8 || psm == GS_PSM_T8H;
    // An 8-bit texture's palette is 16x16 entries from the origin, whatever the CSA. A 4-bit one
    // is 8x2: CSA 5 gives x0 8 and y0 4, so entries 8-15 of rows 4 and 5 are marked.
    const uint32_t x0 = eight ? 0 : (csa & 1) * 8, y0 = eight ? 0 : csa & 14;
    const uint32_t w = eight ? 16 : 8, h = eight ? 16 : 2;
    for (uint32_t y = y0; y < y0 + h; ++y) {
        for (uint32_t x = x0; x < x0 + w; ++x) {
            const uint32_t b = gs_address(cpsm, cbp, 1, x, y) % kKeyBlocks;
            (*map)[b >> 3] |= uint8_t(1u << (b & 7));
        }
    }
}

bool key_marked(const std::vector<uint8_t>& map, uint32_t b) { return map[b >> 3] >> (b & 7) & 1; }

const char* const kKeyPsmUnknown = "?";

}  // namespace

TextureKey rvg_texture_key(const TextureKeyInput& in, bool* left_out) {
    if (left_out) *left_out = false;
    thread_local std::vector<uint8_t> map;
    thread_local std::vector<uint32_t> copy;
    bool any = false;
    if (in.set) {
        // The map keeps its memory between calls, so the marks of the previous key must be cleared
        // here.
        map.assign(kKeyBlocks / 8, 0);
        const std::vector<Tex1Texture>& textures = in.set->textures;
        for (const Tex1Texture& r : textures) {
            GsTex0Wide t;
            gs_tex0_decode(uint32_t(r.tex0), uint32_t(r.tex0 >> 32), &t);
            if (!gs_psm_valid(t.psm) || !gs_psm_indexed(t.psm) || !key_clut_format(t.cpsm)) continue;
            key_mark_clut(&map, t.psm, t.cpsm, t.cbp, t.csa);
            any = true;
        }
        for (const std::vector<uint32_t>& list : in.set->variations) {
            for (uint32_t code : list) {
                // A variation packs the texture's index from bit 23 up, the CPSM in bits 19-22,
                // the CLUT's block offset from the set's base in bits 5-18 and the CSA in bits
                // 0-3. An index past the list is skipped before it is used.
                const uint32_t index = code >> 23, cpsm = code >> 19 & 15, offset = code >> 5 & 0x3FFF;
                if (index >= textures.size() || !key_clut_format(cpsm)) continue;
                GsTex0Wide t;
                gs_tex0_decode(uint32_t(textures[index].tex0), uint32_t(textures[index].tex0 >> 32), &t);
                if (!gs_psm_valid(t.psm) || !gs_psm_indexed(t.psm)) continue;
                key_mark_clut(&map, t.psm, cpsm, (in.set->base_block + offset) % kKeyBlocks, code & 15);
                any = true;
            }
        }
    }
    const uint32_t* words = in.texels;
    if (any && in.width && in.height) {
        const GsPsmGeometry g = gs_psm_geometry(in.tex0.psm);
        const uint32_t x_end = in.x + in.width, y_end = in.y + in.height;
        bool copied = false;
        // The walk starts at the block holding the rectangle's corner, which may begin outside it:
        // with blocks 8 texels wide and x 20, tx starts at 16. The mask needs block sizes that are
        // powers of two.
        for (uint32_t ty = in.y & ~(g.block_height - 1); ty < y_end; ty += g.block_height) {
            for (uint32_t tx = in.x & ~(g.block_width - 1); tx < x_end; tx += g.block_width) {
                const uint32_t b = gs_address(in.tex0.psm, in.block, in.tex0.tbw, tx, ty) % kKeyBlocks;
                if (!key_marked(map, b)) continue;
                // Copied once, at the first marked block; a texture that shares no block with a
                // palette is hashed straight from the caller's texels.
                if (!copied) {
                    copy.assign(in.texels, in.texels + size_t(in.width) * in.height);
                    copied = true;
                }
                // The block is cut to the rectangle, because the copy holds nothing outside it and
                // is indexed from the rectangle's corner.
                for (uint32_t y = std::max(ty, in.y); y < std::min(ty + g.block_height, y_end); ++y) {
                    for (uint32_t x = std::max(tx, in.x); x < std::min(tx + g.block_width, x_end); ++x) {
                        copy[size_t(y - in.y) * in.width + (x - in.x)] = 0;
                    }
                }
            }
        }
        if (copied) {
            words = copy.data();
            if (left_out) *left_out = true;
        }
    }
    return texrepl_key_hash(words, in.width, in.height);
}

TextureKey rvg_texture_key_log_with(const TextureKeyInput& in, bool log) {
    bool left_out = false;
    const TextureKey key = rvg_texture_key(in, &left_out);
    if (!log) return key;
    uint32_t low = 255, high = 0;
    bool black = true;
    const size_t n = size_t(in.width) * in.height;
    // The range and the black test read the caller's texels, not the zeroed copy, and black
    // ignores alpha. An empty texture logs alpha 255..0 and all black.
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = in.texels[i];
        low = std::min(low, v >> 24);
        high = std::max(high, v >> 24);
        if (v & 0xFFFFFF) black = false;
    }
    char text[17];
    texrepl_key_text(uint32_t(key), uint32_t(key >> 32), text);
    const char* psm = gs_psm_name(in.tex0.psm);
    const char* cpsm = gs_psm_name(in.tex0.cpsm);
    log_printf("textures: hashed %s %ux%u at (%u,%u) %s TBW %u, CPSM %s, alpha %u..%u%s%s", text, in.width, in.height,
               in.x, in.y, psm ? psm : kKeyPsmUnknown, in.tex0.tbw, cpsm ? cpsm : kKeyPsmUnknown, low, high,
               left_out ? ", CLUT blocks left out" : "", black ? ", all black" : "");
    return key;
}

TextureKey rvg_texture_key_log(const TextureKeyInput& in) {
    // Read once, at the first call; changing the variable later has no effect.
    static const bool log = [] {
        const char* v = std::getenv("KZ8PC_TEXREPL_LOG");
        return v && v[0] == '1';
    }();
    return rvg_texture_key_log_with(in, log);
}

void rvg_texture_dump_and_offer(TextureEntry* entry, const uint32_t* texels, uint32_t width, uint32_t height,
                                uint64_t palette) {
    // The entry's contentKey must be set before this call, as the dump and the comparison below
    // both use it.
    texrepl_dump(entry->contentKey, texels, width, height, palette);
    if (entry->contentKey == texrepl_selected_key()) {
        rvg_texture_make_highlight(entry, texels, width, height);
        texrepl_offer_selected(entry->contentKey, texels, width, height);
    }
}

void rvg_texture_make_highlight(TextureEntry* e, const uint32_t* texels, uint32_t width, uint32_t height) {
    if (e->highlightView || width == 0 || height == 0) return;
    // The texture's own shape in green: red and blue cleared, green full, its alpha kept.
    std::vector<uint32_t> green(size_t(width) * height);
    // For example 0x80FF1020 becomes 0x8000FF00.
    for (size_t i = 0; i < green.size(); ++i) green[i] = (texels[i] & 0xFF000000u) | 0x0000FF00u;
    if (!rvg_texture_objects_make(width, height, green.data(), &e->highlightTexture, &e->highlightView)) {
        // With both pointers null the entry counts as having no highlight, and a later call may
        // try again.
        e->highlightTexture = e->highlightView = nullptr;
    }
}

void rvg_texture_bind_replacement(TextureEntry* e, bool active, TextureKey selected, TextureLookupResult* result) {
    RvgTextures& t = rvg_textures();
    // The highlight wins over a replacement and changes only the view: mode, mean colour and alpha
    // range stay as the caller set them.
    if (active && e->keyComputed && selected != 0 && selected == e->contentKey && e->highlightView) {
        result->view = e->highlightView;
        return;
    }
    // An entry that is no longer the active selection gives its highlight back; choosing it again
    // needs a new one made from texels.
    if (e->highlightTexture || e->highlightView) {
        rvg_texture_object_release(e->highlightView);
        rvg_texture_object_release(e->highlightTexture);
        e->highlightView = e->highlightTexture = nullptr;
    }
    // With replacing switched off, a replacement already held stays in the entry but is not bound.
    if (!active || !e->keyComputed || !texrepl_replace_on()) return;
    // An entry without a replacement asks at each bind, one with a replacement only when it is
    // flagged.
    if (!e->replacementView || e->lookUpAgain) {
        ReplacementLookup found;
        const int answer = texrepl_lookup(e->contentKey, &found);
        // While the answer is still loading, an older replacement stays bound and lookUpAgain
        // stays set, so the next bind asks again. Any other answer drops the old one, even if
        // nothing takes its place.
        if (answer != kTexreplLoading) {
            if (e->replacementView || e->replacementTexture) {
                rvg_texture_object_release(e->replacementView);
                rvg_texture_object_release(e->replacementTexture);
                e->replacementView = e->replacementTexture = nullptr;
                // The min keeps the unsigned total from wrapping below zero.
                t.replacementBytes -= std::min(t.replacementBytes, e->replacementBytes);
                e->replacementBytes = 0;
            }
            e->lookUpAgain = 0;
            if (answer == kTexreplReady) {
                // From here the entry holds these objects, and its release() gives them back.
                e->replacementTexture = found.texture;
                e->replacementView = found.view;
                e->replacementMeanColour = found.meanColour;
                e->replacementAlphaMin = found.alphaMin;
                e->replacementAlphaMax = found.alphaMax;
                e->replacementBytes = found.dataSize;
                t.replacementBytes += found.dataSize;
            }
        }
    }
    if (e->replacementView) {
        result->view = e->replacementView;
        result->mode = 3;
        // The result must describe the texels that will be sampled, so these values come from the
        // replacement, not from the decoded texture.
        result->meanColour = e->replacementMeanColour;
        result->alphaMin = e->replacementAlphaMin;
        result->alphaMax = e->replacementAlphaMax;
    }
}
