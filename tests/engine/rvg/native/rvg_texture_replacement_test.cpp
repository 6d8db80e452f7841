// The replacement key of a decoded texture: a palette stored in the texture's own blocks is left
// out (its tiles hash as zero, whatever the palette holds), a texture of a set without palettes
// hashes its texels unchanged, and the key log line.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gs/rvg_gs.h"
#include "engine/rvg/textures/rvg_texture_replacement.h"
#include "engine/texrepl/rvg_texrepl_key.h"
#include "support/log_capture.h"

namespace {

uint64_t register_tex0(uint32_t tbp, uint32_t psm, uint32_t cbp, uint32_t cpsm, uint32_t csa) {
    GsTex0Wide t{tbp, 1, psm, 4, 4, 1, 0, cbp, cpsm, 0, csa, 0};
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

std::vector<uint32_t> texels16(uint32_t seed) {
    std::vector<uint32_t> v(256);
    for (uint32_t i = 0; i < 256; ++i) v[i] = (i * 2654435761u + seed) | 0x80000000u;
    return v;
}

TextureKeyInput input(const Tex1Set* set, const std::vector<uint32_t>& texels) {
    TextureKeyInput in;
    in.set = set;
    in.tex0 = GsTex0Wide{0, 1, GS_PSM_CT32, 4, 4, 1, 0, 0, GS_PSM_CT32, 0, 0, 0};
    in.width = in.height = 16;
    in.texels = texels.data();
    return in;
}

TEST(TextureReplacementKey, PalettesInTheTexturesBlocksAreLeftOut) {
    const std::vector<uint32_t> texels = texels16(7);
    // A set of the 16 x 16 PSMCT32 texture alone: its texels as they are.
    Tex1Set plain;
    plain.textures.push_back({register_tex0(0, GS_PSM_CT32, 0, GS_PSM_CT32, 0), 0, 0, 0, 0});
    bool left_out = true;
    EXPECT_EQ(rvg_texture_key(input(&plain, texels), &left_out), texrepl_key_hash(texels.data(), 16, 16));
    EXPECT_FALSE(left_out);

    // A 16-colour PSMCT32 palette at block 0, CSA 0: an 8 x 2 image in block 0, the texture's
    // top-left 8 x 8 tile, whose texels hash as zero whatever the palette holds.
    Tex1Set with4;
    with4.textures = plain.textures;
    with4.textures.push_back({register_tex0(0x100, GS_PSM_T4, 0, GS_PSM_CT32, 0), 0, 0, 0, 0});
    std::vector<uint32_t> zeroed = texels;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) zeroed[y * 16 + x] = 0;
    const TextureKey want = texrepl_key_hash(zeroed.data(), 16, 16);
    EXPECT_EQ(rvg_texture_key(input(&with4, texels), &left_out), want);
    EXPECT_TRUE(left_out);
    std::vector<uint32_t> other_palette = texels;
    for (uint32_t x = 0; x < 8; ++x) other_palette[x] ^= 0x00FFFFFFu;
    EXPECT_EQ(rvg_texture_key(input(&with4, other_palette), nullptr), want);

    // A 256-colour PSMCT32 palette at block 0 covers the texture's four blocks: all zero.
    Tex1Set with8;
    with8.textures = plain.textures;
    with8.textures.push_back({register_tex0(0x100, GS_PSM_T8, 0, GS_PSM_CT32, 0), 0, 0, 0, 0});
    const std::vector<uint32_t> zero(256, 0);
    EXPECT_EQ(rvg_texture_key(input(&with8, texels), nullptr), texrepl_key_hash(zero.data(), 16, 16));

    // A palette of another format (PSMT8 CLUTs must be 32- or 16-bit) marks nothing.
    Tex1Set odd;
    odd.textures = plain.textures;
    odd.textures.push_back({register_tex0(0x100, GS_PSM_T8, 0, GS_PSM_T8, 0), 0, 0, 0, 0});
    EXPECT_EQ(rvg_texture_key(input(&odd, texels), nullptr), texrepl_key_hash(texels.data(), 16, 16));

    // A CLUT variation (register block 1, PSMCT32, offset 0 from the set's base 0, CSA 0).
    Tex1Set varied;
    varied.textures = with4.textures;
    varied.textures[1].tex0 = register_tex0(0x100, GS_PSM_T4, 0x200, GS_PSM_CT32, 0);
    EXPECT_EQ(rvg_texture_key(input(&varied, texels), nullptr), texrepl_key_hash(texels.data(), 16, 16));
    varied.variations.push_back({1u << 23 | GS_PSM_CT32 << 19});
    EXPECT_EQ(rvg_texture_key(input(&varied, texels), nullptr), want);
}

TEST(TextureReplacementKey, TheLogLineNamesKeyShapeAndAlpha) {
    std::vector<uint32_t> texels(256, 0x40000000u);
    texels[3] = 0x80000000u;
    LogCapture log;
    const TextureKey key = rvg_texture_key_log_with(input(nullptr, texels), true);
    char text[17];
    texrepl_key_text(uint32_t(key), uint32_t(key >> 32), text);
    EXPECT_TRUE(log.contains(std::string("textures: hashed ") + text +
                             " 16x16 at (0,0) CT32 TBW 1, CPSM CT32, alpha 64..128, all black"))
        << log.text();
}

}  // namespace
