// The CPU part of decoding a texture at a draw: the rectangle the draw samples, the key that
// names the texture by what decides its texels (never by where the game put it, so a set
// uploaded at another base or re-uploaded unchanged keys to the same texture), the palette, and
// the texels as RGBA8 from a texture set's own memory, an image upload read whole, or a composed
// window of VRAM. Executor thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gs/rvg_gs.h"
#include "engine/gs/rvg_gs_memory.h"
#include "engine/rvg/textures/rvg_compose.h"
#include "engine/rvg/textures/rvg_vram.h"

// A draw's decoded texture registers; clutKey as the lookup computed it (0 for direct formats).
struct TextureDraw {
    GsTex0Wide tex0;
    GsClampWide clamp;
    GsTexaWide texa;
    uint64_t clutKey = 0;
};

struct TextureDecodeWork {
    uint32_t x = 0, y = 0, width = 1, height = 1;
    RvgBlockRange range;
    uint8_t whole = 0, fromSet = 0, atPlacement = 0;
    uint32_t setBase = 0;  // a set's upload base relative to its own base
    uint32_t paletteSize = 0;
    uint64_t paletteHash = 0;
    const uint32_t* palette = nullptr;  // paletteSize entries (the palette memo's slot)
    uint64_t descriptorKey = 0, key = 0, indexKey = 0;
    std::vector<uint8_t> blockMap;  // a set texture's blocks in the set's numbering, 16384 bits
    std::vector<RvgComposeOwner> owners;  // a composed texture's owners, oldest first
    GsMemory composed;                    // the window it is read from, written only when decoded
};

// The packed TEXA of the key: TA0 | AEM << 8 | TA1 << 16.
inline uint32_t rvg_texa_packed(const GsTexaWide& texa) {
    return (texa.ta0 & 0xFF) | (texa.aem & 1) << 8 | (texa.ta1 & 0xFF) << 16;
}

// Steps before the table: rectangle, block range, whether the owner is read whole, palette and
// key. `from_source`: the set the "tex source" command names, at the source's block base.
// Answers false for a PSMCT32 surface read whole at its own block and width (it is sampled from
// the surface's own texture, not decoded).
bool rvg_texture_decode_prepare(const TextureDraw& draw, VramOwner* owner, bool from_source, uint32_t source_base,
                                TextureDecodeWork* work);
// The texels of the prepared texture, width x height RGBA8 (R in the low byte).
void rvg_texture_decode_texels(const TextureDraw& draw, VramOwner* owner, TextureDecodeWork* work,
                               std::vector<uint32_t>* texels);
// The blocks the prepared rectangle touches with the texture at `base`, as bits of a 16384-bit map.
void rvg_texture_block_map(const TextureDraw& draw, const TextureDecodeWork& work, uint32_t base,
                           std::vector<uint8_t>* map);
// The descriptor key: the texture's format, size, sampled rectangle, palette and TEXA.
uint64_t rvg_texture_descriptor_key(const TextureDraw& draw, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                    uint64_t palette_hash);
