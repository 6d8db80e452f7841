#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/textures/rvg_clut.h"
#include "engine/rvg/textures/rvg_texture_decode.h"
#include "tex1_builder/tex1_builder.h"
#include "textures_fixture.h"

namespace {

using TextureDecodeTest = TexturesTest;

constexpr uint32_t kDecTbp = 0x400, kDecTbw = 2, kDecW = 128, kDecH = 64, kDecClut = 0x900;
constexpr uint32_t kDecSetRef = 0x4000;

uint32_t dec_bits(uint32_t psm) {
    switch (psm) {
    case GS_PSM_CT32: case GS_PSM_Z32: return 32;
    case GS_PSM_CT24: case GS_PSM_Z24: return 24;
    case GS_PSM_CT16: case GS_PSM_CT16S: case GS_PSM_Z16: case GS_PSM_Z16S: return 16;
    case GS_PSM_T8: case GS_PSM_T8H: return 8;
    default: return 4;
    }
}

std::vector<uint8_t> dec_image(uint32_t psm, uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<uint8_t> b(size_t(w) * h * dec_bits(psm) / 8);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 37 + seed * 101 + (i >> 5) * 11) ^ (i >> 3));
    // Some pixels all zero, so that the TEXA rule for black shows.
    for (size_t i = 0; i < b.size() && i < 12; ++i) b[i] = 0;
    return b;
}

// The pixel value n of data packed as the game uploads it (4-bit pixels low nibble first).
uint32_t dec_pixel(const std::vector<uint8_t>& data, uint32_t bits, uint32_t n) {
    if (bits == 4) return (data[n / 2] >> (n % 2 * 4)) & 15;
    uint32_t v = 0;
    for (uint32_t k = 0; k < bits / 8; ++k) v |= uint32_t(data[size_t(n) * (bits / 8) + k]) << (8 * k);
    return v;
}

// The quadrant of the picture at (qx, qy), packed as its own upload.
std::vector<uint8_t> dec_quadrant(uint32_t psm, const std::vector<uint8_t>& image, uint32_t qx, uint32_t qy) {
    uint32_t bits = dec_bits(psm), w = kDecW / 2, h = kDecH / 2;
    std::vector<uint8_t> out(size_t(w) * h * bits / 8, 0);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t v = dec_pixel(image, bits, (qy + y) * kDecW + qx + x), n = y * w + x;
            if (bits == 4) {
                out[n / 2] = uint8_t(out[n / 2] | v << (n % 2 * 4));
            } else {
                for (uint32_t k = 0; k < bits / 8; ++k) out[size_t(n) * (bits / 8) + k] = uint8_t(v >> (8 * k));
            }
        }
    }
    return out;
}

// The synthesiser's colour rules, written out for the reference.
uint32_t dec_colour(uint32_t psm, uint32_t v, const std::vector<uint32_t>& palette, const GsTexaWide& texa) {
    uint32_t bits = dec_bits(psm);
    if (bits <= 8) return palette[v];
    if (bits == 32) return v;
    if (bits == 24) return v | uint32_t((texa.aem && v == 0) ? 0 : texa.ta0) << 24;
    uint32_t rgb = (v & 31u) << 3 | ((v >> 5) & 31u) << 11 | ((v >> 10) & 31u) << 19;
    uint32_t a = (v & 0x8000) ? texa.ta1 : (texa.aem && (v & 0x7FFF) == 0) ? 0 : texa.ta0;
    return rgb | a << 24;
}

// The texels of the sampled rectangle straight from the uploaded picture.
std::vector<uint32_t> dec_reference(uint32_t psm, const std::vector<uint8_t>& image, uint32_t x, uint32_t y,
                                    uint32_t w, uint32_t h, const std::vector<uint32_t>& palette,
                                    const GsTexaWide& texa) {
    std::vector<uint32_t> out;
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t c = 0; c < w; ++c) {
            out.push_back(dec_colour(psm, dec_pixel(image, dec_bits(psm), (y + r) * kDecW + x + c), palette, texa));
        }
    }
    return out;
}

// A CLUT image of 16 x 16 colours at kDecClut and the palette an index sees: a 256-entry load
// reads the image with bits 3 and 4 of the entry number trading places; a 16-entry one (here at
// CSA 2) reads its first 8 x 2 pixels.
std::vector<uint32_t> dec_load_palette(uint32_t psm, uint32_t seed) {
    std::vector<uint32_t> image(256);
    for (uint32_t i = 0; i < 256; ++i) image[i] = (i * 0x00010307u + seed * 0x0F0E0D0Cu) | 0x01000000u;
    rvg_vram_image_upload(kDecClut, 1, GS_PSM_CT32, 0, 0, 16, 16, image.data(), 1024);
    bool big = psm == GS_PSM_T8 || psm == GS_PSM_T8H;
    GsTex0Wide t{0, 1, psm, 0, 0, 0, 0, kDecClut, GS_PSM_CT32, 0, big ? 0u : 2u, 1};
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    rvg_clut_load(lo, hi);
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < (big ? 256u : 16u); ++i) {
        uint32_t p = big ? (i & ~0x18u) | ((i & 0x08u) << 1) | ((i & 0x10u) >> 1) : (i >> 3) * 16 + (i & 7);
        palette.push_back(image[p]);
    }
    return palette;
}

TextureDraw dec_draw(uint32_t psm, uint32_t tbp, const GsTexaWide& texa) {
    TextureDraw d;
    d.tex0 = GsTex0Wide{tbp, kDecTbw, psm, 7, 6, 1, 0, kDecClut, GS_PSM_CT32, 0, 0, 0};
    bool big = psm == GS_PSM_T8 || psm == GS_PSM_T8H;
    if (gs_psm_indexed(psm)) d.tex0.csa = big ? 0 : 2;
    d.clamp = GsClampWide{0, 0, 0, 0, 0, 0};
    d.texa = texa;
    if (gs_psm_indexed(psm)) d.clutKey = rvg_clut_key(big ? 256 : 16, false, d.tex0.csa, 0, 0);
    return d;
}

constexpr uint32_t kDecPsms[] = {GS_PSM_CT32, GS_PSM_CT24, GS_PSM_CT16, GS_PSM_CT16S, GS_PSM_T8,
                                 GS_PSM_T4,   GS_PSM_T8H,  GS_PSM_T4HL, GS_PSM_T4HH,  GS_PSM_Z32,
                                 GS_PSM_Z24,  GS_PSM_Z16,  GS_PSM_Z16S};

VramOwner* dec_owner_at(uint32_t psm, uint32_t block) {
    bool top = psm == GS_PSM_T8H || psm == GS_PSM_T4HL || psm == GS_PSM_T4HH;
    return rvg_vram_owner_find(rvg_vram().ownerIds[top ? RVG_HALF_TOP : RVG_HALF_RGB][block & 0x3FFF]);
}

TEST_F(TextureDecodeTest, TexelsOfEveryFormatEqualTheReferenceWholeAndComposed) {
    const GsTexaWide texa{0x33, 1, 0xA5};
    for (uint32_t psm : kDecPsms) {
        for (bool split : {false, true}) {
            rvg_vram_reset();
            rvg_textures_reset();
            std::vector<uint32_t> palette = gs_psm_indexed(psm) ? dec_load_palette(psm, psm) : std::vector<uint32_t>{};
            std::vector<uint8_t> image = dec_image(psm, kDecW, kDecH, psm);
            // A 32-bit picture becomes part of a surface: the texture is read from the surface's
            // second page row (its first is sampled from the surface's own texture).
            bool surface = psm == GS_PSM_CT32;
            uint32_t y0 = surface ? kDecH : 0, tbp = surface ? kDecTbp + 4 * 32 : kDecTbp;
            if (!split) {
                rvg_vram_image_upload(kDecTbp, kDecTbw, psm, 0, y0, kDecW, kDecH, image.data(), uint32_t(image.size()));
            } else {
                // Four quadrant uploads (whole blocks of every format): the texture is composed.
                for (uint32_t q = 0; q < 4; ++q) {
                    uint32_t qx = q % 2 * kDecW / 2, qy = q / 2 * kDecH / 2;
                    std::vector<uint8_t> part = dec_quadrant(psm, image, qx, qy);
                    rvg_vram_image_upload(kDecTbp, kDecTbw, psm, qx, y0 + qy, kDecW / 2, kDecH / 2, part.data(),
                                          uint32_t(part.size()));
                }
            }
            TextureDraw d = dec_draw(psm, tbp, texa);
            VramOwner* o = dec_owner_at(psm, tbp);
            ASSERT_NE(o, nullptr) << gs_psm_name(psm);
            TextureDecodeWork w;
            ASSERT_TRUE(rvg_texture_decode_prepare(d, o, false, 0, &w)) << gs_psm_name(psm);
            EXPECT_EQ(w.atPlacement, split || surface ? 0 : 1) << gs_psm_name(psm);
            std::vector<uint32_t> texels;
            rvg_texture_decode_texels(d, o, &w, &texels);
            std::vector<uint32_t> want = dec_reference(psm, image, 0, 0, kDecW, kDecH, palette, texa);
            ASSERT_EQ(texels.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(texels[i], want[i]) << gs_psm_name(psm) << (split ? " composed" : " whole") << " texel "
                                              << i % kDecW << "," << i / kDecW;
            }
            if (surface) {
                TextureDraw own = dec_draw(psm, kDecTbp, texa);
                EXPECT_FALSE(rvg_texture_decode_prepare(own, o, false, 0, &w)) << "a surface read whole";
            }
        }
    }
}

TEST_F(TextureDecodeTest, ARegionClampSamplesItsRectangleOnly) {
    const GsTexaWide texa{0x80, 0, 0x80};
    std::vector<uint8_t> image = dec_image(GS_PSM_CT16, kDecW, kDecH, 5);
    rvg_vram_image_upload(kDecTbp, kDecTbw, GS_PSM_CT16, 0, 0, kDecW, kDecH, image.data(), uint32_t(image.size()));
    TextureDraw d = dec_draw(GS_PSM_CT16, kDecTbp, texa);
    d.clamp = GsClampWide{2, 2, 4, 11, 3, 30};  // 8 wide from x 4; from y 3 to the bottom
    VramOwner* o = dec_owner_at(GS_PSM_CT16, kDecTbp);
    TextureDecodeWork w;
    ASSERT_TRUE(rvg_texture_decode_prepare(d, o, false, 0, &w));
    EXPECT_EQ(w.x, 4u);
    EXPECT_EQ(w.y, 3u);
    EXPECT_EQ(w.width, 8u);
    EXPECT_EQ(w.height, 28u);
    std::vector<uint32_t> texels;
    rvg_texture_decode_texels(d, o, &w, &texels);
    EXPECT_EQ(texels, dec_reference(GS_PSM_CT16, image, 4, 3, 8, 28, {}, texa));
}

// A region clamp over a texture composed of four uploads, its rectangle across the quadrants'
// edges: each upload gives the part of it inside the rectangle, placed where it lies.
TEST_F(TextureDecodeTest, ARegionClampOverAComposedTextureTakesEachUploadsPartOfIt) {
    const GsTexaWide texa{0x80, 0, 0x80};
    for (uint32_t psm : {GS_PSM_CT16, GS_PSM_T8}) {
        rvg_vram_reset();
        rvg_textures_reset();
        std::vector<uint32_t> palette = gs_psm_indexed(psm) ? dec_load_palette(psm, 4) : std::vector<uint32_t>{};
        std::vector<uint8_t> image = dec_image(psm, kDecW, kDecH, 6);
        for (uint32_t q = 0; q < 4; ++q) {
            uint32_t qx = q % 2 * kDecW / 2, qy = q / 2 * kDecH / 2;
            std::vector<uint8_t> part = dec_quadrant(psm, image, qx, qy);
            rvg_vram_image_upload(kDecTbp, kDecTbw, psm, qx, qy, kDecW / 2, kDecH / 2, part.data(), uint32_t(part.size()));
        }
        TextureDraw d = dec_draw(psm, kDecTbp, texa);
        d.clamp = GsClampWide{2, 2, 48, 79, 20, 43};  // x 48..79 and y 20..43
        VramOwner* o = dec_owner_at(psm, kDecTbp);
        ASSERT_NE(o, nullptr) << gs_psm_name(psm);
        TextureDecodeWork w;
        ASSERT_TRUE(rvg_texture_decode_prepare(d, o, false, 0, &w)) << gs_psm_name(psm);
        ASSERT_EQ(w.x, 48u);
        ASSERT_EQ(w.y, 20u);
        ASSERT_EQ(w.width, 32u);
        ASSERT_EQ(w.height, 24u);
        std::vector<uint32_t> texels;
        rvg_texture_decode_texels(d, o, &w, &texels);
        EXPECT_EQ(texels, dec_reference(psm, image, 48, 20, 32, 24, palette, texa)) << gs_psm_name(psm);
    }
}

// An upload of another format over the texture's blocks is no part of the texture's picture:
// the texels are what the synthesiser's memory holds there, read in the texture's format (the
// pixel-by-pixel model of its memory gives them).
TEST_F(TextureDecodeTest, AnUploadOfAnotherFormatOverTheTextureIsReadAsTheMemoryHoldsIt) {
    const GsTexaWide texa{0x80, 0, 0x80};
    std::vector<uint8_t> image = dec_image(GS_PSM_CT16, kDecW, kDecH, 11);
    rvg_vram_image_upload(kDecTbp, kDecTbw, GS_PSM_CT16, 0, 0, kDecW, kDecH, image.data(), uint32_t(image.size()));
    const uint32_t ox = 16, oy = 8, ow = 32, oh = 16;
    std::vector<uint8_t> other = dec_image(GS_PSM_CT16S, ow, oh, 12);
    rvg_vram_image_upload(kDecTbp, kDecTbw, GS_PSM_CT16S, ox, oy, ow, oh, other.data(), uint32_t(other.size()));
    GsMemory memory;
    gs_memory_init(&memory, 0, 0x4000);
    for (uint32_t n = 0; n < kDecW * kDecH; ++n)
        gs_memory_write_pixel(&memory, GS_PSM_CT16, kDecTbp, kDecTbw, n % kDecW, n / kDecW, dec_pixel(image, 16, n));
    for (uint32_t n = 0; n < ow * oh; ++n)
        gs_memory_write_pixel(&memory, GS_PSM_CT16S, kDecTbp, kDecTbw, ox + n % ow, oy + n / ow, dec_pixel(other, 16, n));
    TextureDraw d = dec_draw(GS_PSM_CT16, kDecTbp, texa);
    VramOwner* o = dec_owner_at(GS_PSM_CT16, kDecTbp);
    ASSERT_NE(o, nullptr);
    TextureDecodeWork w;
    ASSERT_TRUE(rvg_texture_decode_prepare(d, o, false, 0, &w));
    std::vector<uint32_t> texels;
    rvg_texture_decode_texels(d, o, &w, &texels);
    ASSERT_EQ(texels.size(), size_t(kDecW) * kDecH);
    for (uint32_t n = 0; n < kDecW * kDecH; ++n) {
        const uint32_t v = gs_memory_read_pixel(memory, GS_PSM_CT16, kDecTbp, kDecTbw, n % kDecW, n / kDecW);
        ASSERT_EQ(texels[n], dec_colour(GS_PSM_CT16, v, {}, texa)) << "texel " << n % kDecW << "," << n / kDecW;
    }
}

// A set whose own base is 0x2000 holding one 128 x 64 PSMT8 picture.
Tex1Build dec_set(const std::vector<uint8_t>& image) {
    Tex1Build b;
    b.baseBlock = 0x2000;
    b.sizeBlocks = 64;
    b.textures.push_back({});
    b.uploads.push_back({0x2000, uint8_t(kDecTbw), uint8_t(GS_PSM_T8), uint16_t(kDecW), uint16_t(kDecH), image});
    return b;
}

TEST_F(TextureDecodeTest, ASetTextureKeysAlikeAtTwoBasesAndKeepsItsIndexesAcrossPalettes) {
    const GsTexaWide texa{0x80, 0, 0x80};
    std::vector<uint8_t> image = dec_image(GS_PSM_T8, kDecW, kDecH, 3);
    uint8_t* set = place(kDecSetRef, tex1_build(dec_set(image), kDecSetRef));
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    rvg_tex1_upload_execute(set, 0x3000, nullptr);
    std::vector<uint32_t> palette = dec_load_palette(GS_PSM_T8, 1);

    uint64_t keys[2];
    const uint32_t bases[2] = {0x1000, 0x3000};
    for (int i = 0; i < 2; ++i) {
        TextureDraw d = dec_draw(GS_PSM_T8, bases[i], texa);
        VramOwner* o = dec_owner_at(GS_PSM_T8, bases[i]);
        ASSERT_NE(o, nullptr);
        TextureDecodeWork w;
        ASSERT_TRUE(rvg_texture_decode_prepare(d, o, false, 0, &w));
        EXPECT_EQ(w.fromSet, 1);
        keys[i] = w.key;
        std::vector<uint32_t> texels;
        rvg_texture_decode_texels(d, o, &w, &texels);
        EXPECT_EQ(texels, dec_reference(GS_PSM_T8, image, 0, 0, kDecW, kDecH, palette, texa)) << "base " << bases[i];
    }
    EXPECT_EQ(keys[0], keys[1]);  // one table entry: decoded once
    // Seen twice, the indexes are kept; a third draw under a new palette applies only the palette.
    EXPECT_EQ(rvg_textures().indexCache.size(), 1u);
    std::vector<uint32_t> animated = dec_load_palette(GS_PSM_T8, 2);
    TextureDraw d = dec_draw(GS_PSM_T8, 0x1000, texa);
    VramOwner* o = dec_owner_at(GS_PSM_T8, 0x1000);
    TextureDecodeWork w;
    ASSERT_TRUE(rvg_texture_decode_prepare(d, o, false, 0, &w));
    EXPECT_NE(w.key, keys[0]);
    std::vector<uint32_t> texels;
    rvg_texture_decode_texels(d, o, &w, &texels);
    EXPECT_EQ(texels, dec_reference(GS_PSM_T8, image, 0, 0, kDecW, kDecH, animated, texa));
}

TEST_F(TextureDecodeTest, TheKeyFollowsWhatDecidesTheTexelsOnly) {
    const GsTexaWide texa{0x80, 0, 0x80};
    std::vector<uint8_t> image = dec_image(GS_PSM_CT16, kDecW, kDecH, 8);
    rvg_vram_image_upload(kDecTbp, kDecTbw, GS_PSM_CT16, 0, 0, kDecW, kDecH, image.data(), uint32_t(image.size()));
    VramOwner* o = dec_owner_at(GS_PSM_CT16, kDecTbp);
    auto key_of = [&](const TextureDraw& d) {
        TextureDecodeWork w;
        EXPECT_TRUE(rvg_texture_decode_prepare(d, o, false, 0, &w));
        return w.key;
    };
    TextureDraw d = dec_draw(GS_PSM_CT16, kDecTbp, texa);
    uint64_t base = key_of(d);
    TextureDraw other_texa = d;
    other_texa.texa.ta0 = 0x10;  // 16-bit texels expand with TEXA
    EXPECT_NE(key_of(other_texa), base);
    TextureDraw other_fields = d;
    other_fields.tex0.tcc = 0;  // TCC, TFX, CBP do not change texels
    other_fields.tex0.tfx = 1;
    other_fields.tex0.cbp = 0x123;
    EXPECT_EQ(key_of(other_fields), base);
    // The same picture uploaded again changes nothing; another picture changes the key.
    rvg_vram_image_upload(kDecTbp, kDecTbw, GS_PSM_CT16, 0, 0, kDecW, kDecH, image.data(), uint32_t(image.size()));
    EXPECT_EQ(key_of(d), base);
    std::vector<uint8_t> changed = dec_image(GS_PSM_CT16, kDecW, kDecH, 9);
    rvg_vram_image_upload(kDecTbp, kDecTbw, GS_PSM_CT16, 0, 0, kDecW, kDecH, changed.data(), uint32_t(changed.size()));
    o = dec_owner_at(GS_PSM_CT16, kDecTbp);
    EXPECT_NE(key_of(d), base);
}

}  // namespace

// Uploads in the texture's own format on top of one another: each texel is the one the newest
// upload wrote there (uploads stop where their data ends), and a texel none wrote is a zero
// texel. Every upload keeps blocks of its own, so each still counts. The window of GS memory is
// rebuilt only where the uploads cannot be read in place (here a 4-bit upload of odd width).
TEST_F(TextureDecodeTest, UploadsOnTopOfOneAnotherGiveTheNewestTexels) {
    struct Upload {
        uint32_t x, y, w, h, pixels;  // pixels: how many the data holds
    };
    const std::vector<Upload> plain = {
        {0, 0, kDecW, kDecH, kDecW * 50 + 6},  // rows 50 and on mostly unwritten
        {16, 8, 48, 24, 48 * 24},
        {96, 40, 32, 32, 32 * 32},  // half of it below the texture
        {0, 56, 64, 8, 64 * 4 + 2},
    };
    std::vector<Upload> odd = plain;
    odd.push_back({33, 2, 5, 3, 14});  // the last texel not in the data
    const struct {
        uint32_t psm;
        const std::vector<Upload>* uploads;
        uint32_t rebuilds;
    } cases[] = {
        {GS_PSM_CT24, &plain, 0}, {GS_PSM_CT16, &plain, 0}, {GS_PSM_CT16S, &plain, 0},
        {GS_PSM_T8, &plain, 0},   {GS_PSM_T4, &plain, 0},   {GS_PSM_T4, &odd, 1},
    };
    const GsTexaWide texa{0x33, 0, 0xA5};  // a zero texel is not black and clear
    for (const auto& c : cases) {
        rvg_vram_reset();
        rvg_textures_reset();
        const uint32_t bits = dec_bits(c.psm);
        std::vector<uint32_t> palette = gs_psm_indexed(c.psm) ? dec_load_palette(c.psm, 9) : std::vector<uint32_t>{};
        std::vector<int64_t> model(size_t(kDecW) * kDecH, -1);  // the pixel value written, -1 none
        uint32_t seed = 1;
        for (const Upload& u : *c.uploads) {
            std::vector<uint8_t> data = dec_image(c.psm, u.w, u.h, seed++);
            data.resize(size_t(u.pixels) * bits / 8);
            rvg_vram_image_upload(kDecTbp, kDecTbw, c.psm, u.x, u.y, u.w, u.h, data.data(), uint32_t(data.size()));
            for (uint32_t n = 0; n < u.pixels; ++n) {
                uint32_t x = u.x + n % u.w, y = u.y + n / u.w;
                if (x < kDecW && y < kDecH) model[size_t(y) * kDecW + x] = dec_pixel(data, bits, n);
            }
        }
        TextureDraw d = dec_draw(c.psm, kDecTbp, texa);
        VramOwner* o = dec_owner_at(c.psm, kDecTbp);
        ASSERT_NE(o, nullptr) << gs_psm_name(c.psm);
        RvgExecCounters counters{};
        rvg_exec_counters_install(&counters);
        TextureDecodeWork w;
        ASSERT_TRUE(rvg_texture_decode_prepare(d, o, false, 0, &w)) << gs_psm_name(c.psm);
        std::vector<uint32_t> texels;
        rvg_texture_decode_texels(d, o, &w, &texels);
        rvg_exec_counters_install(nullptr);
        EXPECT_EQ(counters.counts[RVG_COUNT_COMPOSES], c.rebuilds) << gs_psm_name(c.psm);
        ASSERT_EQ(texels.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i) {
            uint32_t want = dec_colour(c.psm, model[i] < 0 ? 0u : uint32_t(model[i]), palette, texa);
            ASSERT_EQ(texels[i], want) << gs_psm_name(c.psm) << " (" << c.uploads->size() << " uploads) texel "
                                       << i % kDecW << "," << i / kDecW;
        }
    }
}
