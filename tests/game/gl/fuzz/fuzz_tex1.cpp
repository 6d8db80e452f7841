// Fuzz target: a Tex1 set from a disc image or a mod. Whatever it holds, relocation either
// refuses it and leaves it unchanged, or relocates it so that everything done with a loaded set
// (checking it again, moving it in graphics memory, its CLUT variations and animations) stays
// inside the set's block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // The game's memory: a guard in front (reference 0 is null), then the set's block alone, so
    // that the sanitizer sees any read or write past it.
    constexpr size_t kFront = 64;
    std::vector<uint8_t> memory(kFront + size);
    std::memcpy(memory.data() + kFront, data, size);
    rvg_game_memory_set(memory.data(), memory.size());
    uint8_t* set = memory.data() + kFront;
    auto bytes = uint32_t(size);
    std::vector<uint8_t> before(memory);
    bool ok = texture_set_relocate(set, bytes);
    if (!ok) {
        if (memory != before) std::abort();
        return 0;
    }
    if (texture_set_check(set, bytes) != nullptr) std::abort();
    std::vector<uint8_t> once(memory);
    if (!texture_set_relocate(set, bytes) || memory != once) std::abort();
    for (int n = -1, count = texture_set_clut_variations(set); n <= count && n < 64; ++n) texture_set_clut_variation(set, n);
    texture_set_rebase(set, 0x2000u << 6);
    uint32_t animations;
    std::memcpy(&animations, set + 36, 4);
    if (animations) {
        auto* block = reinterpret_cast<RvgPalAnimBlock*>(const_cast<uint8_t*>(rvg_game_ptr(animations, 8)));
        if (!block) std::abort();
        rvgPalAnimAdvance(block, 0.75f, -1);
        rvgPalAnimApplyAll(block);
        rvgPalAnimPreview(block, -1, -0.5f);
        rvgPalAnimRestart(block, -1);
    }
    tex1_set_no_vram(set, 1);
    tex1_set_no_vram(set, 0);
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    return 0;
}
