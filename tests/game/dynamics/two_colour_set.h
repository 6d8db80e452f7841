// A 16 x 16 picture in a texture set as the race's files carry it, read into the game's memory
// and checked like the flare object's pictures: red on the first side of its middle, blue on the
// other, split between rows (top, bottom) or between columns (left, right).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/gs/rvg_gs.h"
#include "game/course_draw/course_flares.h"
#include "kernel/game_heap.h"
#include "tex1_builder/tex1_builder.h"

inline void* twoColourTextureSet(bool splitRows, const char* path) {
    std::vector<uint8_t> texels(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t c = (splitRows ? y : x) < 8 ? 0x800000FFu : 0x80FF0000u;
            std::memcpy(texels.data() + 4 * (16 * y + x), &c, 4);
        }
    GsTex0Wide t0{0x400, 1, GS_PSM_CT32, 4, 4, 1, 0, 0, GS_PSM_CT32, 0, 0, 0};  // modulated
    uint32_t lo, hi;
    gs_tex0_encode(t0, &lo, &hi);
    Tex1Build b;
    b.baseBlock = 0x400;
    b.sizeBlocks = 4;
    Tex1BuildTexture t;
    t.tex0 = uint64_t(lo) | uint64_t(hi) << 32;
    t.clamp = uint64_t(15) << 14 | uint64_t(15) << 34;
    b.textures = {t};
    b.uploads.push_back({0x400, 1, uint8_t(GS_PSM_CT32), 16, 16, texels});
    const std::vector<uint8_t> bytes = tex1_build(b, 0);
    void* block = gameHeapMemalign(64, bytes.size());
    if (!block) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    return flareTextureSetRelocate(block, uint32_t(bytes.size()), path);
}
