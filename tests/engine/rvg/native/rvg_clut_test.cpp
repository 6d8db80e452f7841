#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engine/rvg/textures/rvg_clut.h"
#include "engine/rvg/textures/rvg_compose.h"
#include "engine/rvg/textures/rvg_tex1_owners.h"
#include "tex1_builder/tex1_builder.h"
#include "textures_fixture.h"

namespace {

using ClutTest = TexturesTest;

constexpr uint32_t kClutSetRef = 0x2000;

// Colours with every byte different, so that a wrong entry, half or row shows.
uint32_t clut_colour32(uint32_t i, uint32_t seed) { return (0x01020304u * (i + 1)) ^ (seed * 0x10203A5Bu); }
uint16_t clut_colour16(uint32_t i, uint32_t seed) { return uint16_t((i * 0x0842u + seed * 0x1111u) ^ (i << 15)); }

// The synthesiser's rule for a 16-bit colour: 5-bit channels shifted up by 3; alpha TA1 with bit
// 15 set, else TA0, unless AEM is on and the colour is all zero.
uint32_t clut_expand16(uint16_t v, const GsTexaWide& texa) {
    uint32_t r = (v & 31u) << 3, g = ((v >> 5) & 31u) << 3, b = ((v >> 10) & 31u) << 3;
    uint32_t a = (v & 0x8000) ? texa.ta1 : (texa.aem && v == 0) ? 0 : texa.ta0;
    return r | g << 8 | b << 16 | a << 24;
}

std::vector<uint8_t> clut_image32(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n * 4);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = clut_colour32(i, seed);
        std::memcpy(&bytes[i * 4], &c, 4);
    }
    return bytes;
}

std::vector<uint8_t> clut_image16(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n * 2);
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t c = clut_colour16(i, seed);
        std::memcpy(&bytes[i * 2], &c, 2);
    }
    return bytes;
}

// A 16-entry CLUT image (8 x 2 pixels) uploaded at a block: 16-bit pixels for a 16-bit CPSM,
// 32-bit ones for any other.
void clut_upload16(uint32_t cbp, uint32_t cpsm, uint32_t seed) {
    bool is16 = gs_clut_is_16bit(cpsm);
    std::vector<uint8_t> b = is16 ? clut_image16(16, seed) : clut_image32(16, seed);
    rvg_vram_image_upload(cbp, 1, is16 ? cpsm : GS_PSM_CT32, 0, 0, 8, 2, b.data(), uint32_t(b.size()));
}

GsTex0Wide clut_tex0(uint32_t psm, uint32_t cbp, uint32_t cpsm, uint32_t csa) {
    return GsTex0Wide{0x100, 1, psm, 4, 4, 1, 0, cbp, cpsm, 0, csa, 1};
}

void clut_load(const GsTex0Wide& t) {
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    rvg_clut_load(lo, hi);
}

uint32_t clut_filled_rows() {
    uint32_t m = 0;
    for (uint32_t r = 0; r < 32; ++r) m |= (rvg_clut().rows[r].contentId != 0 ? 1u : 0u) << r;
    return m;
}

TEST_F(ClutTest, ALoadFillsTheRowsOfItsCsaAndEntriesReadBackAsUploaded) {
    const GsTexaWide texa{0x40, 0, 0xC0};
    const struct {
        const char* name;
        uint32_t psm, cpsm, csa;
        uint32_t rows;
    } cases[] = {
        {"PSMT4 16-bit at CSA 17", GS_PSM_T4, GS_PSM_CT16, 17, 1u << 17},
        {"PSMT4 32-bit at CSA 17", GS_PSM_T4, GS_PSM_CT32, 17, 1u << 1 | 1u << 17},
        {"PSMT4 16-bit (S) at CSA 31", GS_PSM_T4, GS_PSM_CT16S, 31, 1u << 31},
        {"PSMT4 24-bit CPSM is a 32-bit CLUT", GS_PSM_T4, GS_PSM_CT24, 3, 1u << 3 | 1u << 19},
    };
    for (const auto& c : cases) {
        rvg_vram_reset();
        rvg_textures_reset();
        clut_upload16(0x300, c.cpsm, 7);
        clut_load(clut_tex0(c.psm, 0x300, c.cpsm, c.csa));
        EXPECT_EQ(clut_filled_rows(), c.rows) << c.name;
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t want = gs_clut_is_16bit(c.cpsm) ? clut_expand16(clut_colour16(i, 7), texa) : clut_colour32(i, 7);
            ASSERT_EQ(rvg_clut_entry(c.psm, c.cpsm, c.csa, i, texa), want) << c.name << " entry " << i;
        }
        EXPECT_EQ(rvg_clut().pending, 0u) << c.name;
    }
}

TEST_F(ClutTest, A256EntryClutFollowsTheBufferLayoutOfItsImage) {
    // In a 16 x 16 CLUT image, entries 8-15 and 16-23 of every 32 trade places. Loaded at a CSA,
    // the palette reads back whole at that CSA: a 16-bit one at CSA 17 fills rows 17 to 31 and
    // wraps round to row 0 of the 32.
    const struct {
        uint32_t cpsm, csa, rows;
    } cases[] = {{GS_PSM_CT32, 0, 0xFFFFFFFFu}, {GS_PSM_CT16, 0, 0xFFFFu}, {GS_PSM_CT16, 17, 0xFFFE0001u}};
    for (const auto& c : cases) {
        rvg_vram_reset();
        rvg_textures_reset();
        bool is16 = gs_clut_is_16bit(c.cpsm);
        std::vector<uint8_t> image = is16 ? clut_image16(256, 3) : clut_image32(256, 3);
        rvg_vram_image_upload(0x500, 1, c.cpsm, 0, 0, 16, 16, image.data(), uint32_t(image.size()));
        clut_load(clut_tex0(GS_PSM_T8, 0x500, c.cpsm, c.csa));
        EXPECT_EQ(clut_filled_rows(), c.rows) << "cpsm " << c.cpsm << " csa " << c.csa;
        const GsTexaWide texa{0x11, 1, 0x99};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t pixel = (i & ~0x18u) | ((i & 0x08u) << 1) | ((i & 0x10u) >> 1);
            uint32_t want = is16 ? clut_expand16(clut_colour16(pixel, 3), texa) : clut_colour32(pixel, 3);
            ASSERT_EQ(rvg_clut_entry(GS_PSM_T8, c.cpsm, c.csa, i, texa), want)
                << "cpsm " << c.cpsm << " csa " << c.csa << " entry " << i;
        }
    }
}

TEST_F(ClutTest, ARepeatedLoadChangesNothingAndANewPaletteAtTheSameBlockIsLoaded) {
    clut_upload16(0x300, GS_PSM_CT32, 1);
    GsTex0Wide t = clut_tex0(GS_PSM_T4, 0x300, GS_PSM_CT32, 0);
    clut_load(t);
    uint64_t generation = rvg_textures().clutGeneration;
    uint64_t key = rvg_clut_key(16, false, 0, 0, 0);
    uint64_t row0 = rvg_clut().rows[0].contentId;
    ASSERT_EQ(rvg_clut().reads, 1u);
    ASSERT_EQ(rvg_clut_entry(GS_PSM_T4, GS_PSM_CT32, 0, 5, {}), clut_colour32(5, 1));

    clut_load(t);
    EXPECT_EQ(rvg_textures().clutGeneration, generation);
    EXPECT_EQ(rvg_clut().rows[0].contentId, row0);
    EXPECT_EQ(rvg_clut_key(16, false, 0, 0, 0), key);
    EXPECT_EQ(rvg_clut().reads, 1u);  // served by the load slot
    EXPECT_EQ(rvg_clut().pending, 0u);  // no row marked to be copied again
    EXPECT_EQ(rvg_clut_load_count(), 2u);

    // The game writes another palette at the same block and loads it with the same TEX0.
    clut_upload16(0x300, GS_PSM_CT32, 2);
    clut_load(t);
    EXPECT_EQ(rvg_clut().reads, 2u);
    EXPECT_NE(rvg_textures().clutGeneration, generation);
    EXPECT_NE(rvg_clut_key(16, false, 0, 0, 0), key);
    EXPECT_EQ(rvg_clut_entry(GS_PSM_T4, GS_PSM_CT32, 0, 5, {}), clut_colour32(5, 2));
}

// A 256-entry palette the game uploads into a 32-bit surface every frame (a surface takes new
// stamps with every write): the same colours uploaded again are the palette already loaded, and
// one colour changed anywhere in it is a new palette, whose entries read back as uploaded.
TEST_F(ClutTest, APaletteUploadedAgainIntoASurfaceStandsUntilOneOfItsColoursChanges) {
    const GsTex0Wide t = clut_tex0(GS_PSM_T8, 0x500, GS_PSM_CT32, 0);
    // Pixel p of the 16 x 16 image is entry p with bits 3 and 4 swapped.
    auto entry_of = [](uint32_t p) { return (p & ~0x18u) | ((p & 0x08u) << 1) | ((p & 0x10u) >> 1); };
    auto upload = [](const std::vector<uint8_t>& image) {
        rvg_vram_image_upload(0x500, 1, GS_PSM_CT32, 0, 0, 16, 16, image.data(), uint32_t(image.size()));
    };
    auto entries_read = [&](const std::vector<uint8_t>& image, const char* what) {
        for (uint32_t p = 0; p < 256; ++p) {
            uint32_t want;
            std::memcpy(&want, &image[4 * p], 4);
            ASSERT_EQ(rvg_clut_entry(GS_PSM_T8, GS_PSM_CT32, 0, entry_of(p), {}), want) << what << ", pixel " << p;
        }
    };
    const struct {
        const char* what;
        int pixel;         // the pixel whose colour changes, -1 none
        uint32_t xor_bits;  // how it changes
    } cases[] = {
        {"the same colours", -1, 0},
        {"entry 0's red", 0, 0x01},
        {"the last entry's alpha", 255, 0x01000000},
        {"a middle entry's blue", 0x6B, 0x00800000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rvg_vram_reset();
        rvg_textures_reset();
        const std::vector<uint8_t> first = clut_image32(256, 5);
        upload(first);
        clut_load(t);
        const uint64_t generation = rvg_textures().clutGeneration;
        const uint64_t key = rvg_clut_key(256, false, 0, 0, 0);
        const size_t records = rvg_clut().memo.size();
        entries_read(first, "first");

        std::vector<uint8_t> again = first;
        if (c.pixel >= 0) {
            uint32_t v;
            std::memcpy(&v, &again[4 * c.pixel], 4);
            v ^= c.xor_bits;
            std::memcpy(&again[4 * c.pixel], &v, 4);
        }
        upload(again);
        clut_load(t);
        entries_read(again, "uploaded again");
        if (c.pixel < 0) {
            EXPECT_EQ(rvg_textures().clutGeneration, generation);
            EXPECT_EQ(rvg_clut_key(256, false, 0, 0, 0), key);
            EXPECT_EQ(rvg_clut().memo.size(), records);
        } else {
            EXPECT_NE(rvg_textures().clutGeneration, generation);
            EXPECT_NE(rvg_clut_key(256, false, 0, 0, 0), key);
            // The first colours uploaded once more are the first palette again.
            upload(first);
            clut_load(t);
            entries_read(first, "the first again");
            EXPECT_EQ(rvg_clut_key(256, false, 0, 0, 0), key);
        }
    }
}

// A palette that one upload or surface alone wrote is read from the memory again only when that
// writer's pixels changed or another owner wrote into its blocks: the steps of a frame loop that
// uploads its palette every frame, each step's loads with the number of reads it must make and the
// colours every entry must read back with.
TEST_F(ClutTest, APaletteOfOneWriterIsReadAgainOnlyWhenItsPixelsOrItsOwnersChange) {
    const GsTex0Wide t8 = clut_tex0(GS_PSM_T8, 0x500, GS_PSM_CT32, 0);
    // Pixel p of the 16 x 16 palette image is entry p with bits 3 and 4 swapped (CSM1).
    auto entry_of = [](uint32_t p) { return (p & ~0x18u) | ((p & 0x08u) << 1) | ((p & 0x10u) >> 1); };
    const std::vector<uint8_t> first = clut_image32(256, 7), other_colour = [&] {
        std::vector<uint8_t> b = first;
        b[4 * 0x93 + 1] ^= 0x40;  // entry 0x8B's green
        return b;
    }();
    // A 16 x 8 picture of another surface (buffer width 2) over the palette's first two blocks:
    // the pixels y < 8 of the palette image (the same place in a page of either width).
    const std::vector<uint8_t> cover = clut_image32(128, 9);
    auto upload = [](const std::vector<uint8_t>& image) {
        rvg_vram_image_upload(0x500, 1, GS_PSM_CT32, 0, 0, 16, 16, image.data(), uint32_t(image.size()));
    };
    auto upload_cover = [&] {
        rvg_vram_image_upload(0x500, 2, GS_PSM_CT32, 0, 0, 16, 8, cover.data(), uint32_t(cover.size()));
    };
    // The colour of pixel p: the palette image's, or the cover's where it lies over it.
    auto colour = [&](const std::vector<uint8_t>& image, bool covered, uint32_t p) {
        uint32_t c;
        std::memcpy(&c, covered && p < 128 ? &cover[4 * p] : &image[4 * p], 4);
        return c;
    };
    struct Step {
        const char* what;
        const std::vector<uint8_t>* palette;  // uploaded into the palette's surface, null none
        bool cover;                           // the other surface's picture uploaded after it
        uint32_t reads;                       // the reads of the memory the load makes
        const std::vector<uint8_t>* expect;
        bool covered;
    };
    const Step steps[] = {
        {"the first upload", &first, false, 1, &first, false},
        {"the same colours again", &first, false, 0, &first, false},
        {"one colour changed", &other_colour, false, 1, &other_colour, false},
        {"the first colours again", &first, false, 1, &first, false},
        {"another surface over its first blocks", nullptr, true, 1, &first, true},
        // Its own blocks again, its pixels as they were read before the other surface came.
        {"the same colours over the other surface's picture", &first, false, 0, &first, false},
        {"the same colours once more", &first, false, 0, &first, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.palette) upload(*s.palette);
        if (s.cover) upload_cover();
        const uint32_t reads = rvg_clut().reads;
        clut_load(t8);
        EXPECT_EQ(rvg_clut().reads - reads, s.reads);
        for (uint32_t p = 0; p < 256; ++p) {
            ASSERT_EQ(rvg_clut_entry(GS_PSM_T8, GS_PSM_CT32, 0, entry_of(p), {}), colour(*s.expect, s.covered, p))
                << "pixel " << p;
        }
    }
    // A 16-bit palette is an image named by its bytes: bytes uploaded before (even with others
    // between) are not read again, new bytes are.
    const GsTex0Wide t4 = clut_tex0(GS_PSM_T4, 0x900, GS_PSM_CT16, 0);
    const struct {
        uint32_t seed, reads;
    } images[] = {{3, 1}, {3, 0}, {4, 1}, {3, 0}};
    for (const auto& image : images) {
        SCOPED_TRACE(testing::Message() << "16-bit palette " << image.seed);
        clut_upload16(0x900, GS_PSM_CT16, image.seed);
        const uint32_t reads = rvg_clut().reads;
        clut_load(t4);
        EXPECT_EQ(rvg_clut().reads - reads, image.reads);
        for (uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(rvg_clut_entry(GS_PSM_T4, GS_PSM_CT16, 0, i, {}),
                      clut_expand16(clut_colour16(i, image.seed), GsTexaWide{}))
                << "entry " << i;
        }
    }
}

// A palette over blocks of several writers reads each block as its last writer left it: a 32-bit
// surface (buffer width 1, so 64 pixels wide) whose 8 x 8 picture lies over the palette's first
// block leaves the second block, which another upload wrote, as that upload wrote it.
TEST_F(ClutTest, APaletteOfSeveralWritersReadsEachBlockFromItsOwnWriter) {
    const GsTex0Wide t8 = clut_tex0(GS_PSM_T8, 0x500, GS_PSM_CT32, 0);
    auto entry_of = [](uint32_t p) { return (p & ~0x18u) | ((p & 0x08u) << 1) | ((p & 0x10u) >> 1); };
    const std::vector<uint8_t> piece = clut_image32(64, 5), again = clut_image32(64, 6), other = clut_image32(64, 8);
    auto surface_piece = [](const std::vector<uint8_t>& b) {
        rvg_vram_image_upload(0x500, 1, GS_PSM_CT32, 0, 0, 8, 8, b.data(), uint32_t(b.size()));
    };
    // The second block's writer: another surface at that block, a 24-bit upload (colours only: the
    // top bytes stay as nothing wrote them) or an 8-bit upload into the top bytes alone.
    enum Other { kSurface, kColours24, kTop8 };
    const std::vector<uint8_t> other24 = [&] {
        std::vector<uint8_t> b;
        for (uint32_t i = 0; i < 64; ++i) b.insert(b.end(), &other[4 * i], &other[4 * i] + 3);
        return b;
    }();
    const std::vector<uint8_t> top8 = [] {
        std::vector<uint8_t> b(64);
        for (uint32_t i = 0; i < 64; ++i) b[i] = uint8_t(0x81 + 3 * i);
        return b;
    }();
    auto write_other = [&](Other kind) {
        if (kind == kSurface) rvg_vram_image_upload(0x501, 1, GS_PSM_CT32, 0, 0, 8, 8, other.data(), 256);
        if (kind == kColours24) rvg_vram_image_upload(0x501, 1, GS_PSM_CT24, 0, 0, 8, 8, other24.data(), 192);
        if (kind == kTop8) rvg_vram_image_upload(0x501, 1, GS_PSM_T8H, 0, 0, 8, 8, top8.data(), 64);
    };
    // The colour pixel i of the second block reads with.
    auto other_colour = [&](Other kind, uint32_t i) {
        uint32_t v;
        std::memcpy(&v, &other[4 * i], 4);
        return kind == kSurface ? v : kind == kColours24 ? v & 0x00FFFFFFu : uint32_t(top8[i]) << 24;
    };
    const struct {
        const char* what;
        Other other;
        bool otherFirst, pieceAgain;
    } cases[] = {
        {"a surface, then the piece", kSurface, true, false},
        {"the piece, then a surface", kSurface, false, false},
        {"a surface, the piece, the piece with new colours", kSurface, true, true},
        {"a 24-bit upload, then the piece", kColours24, true, false},
        {"a 24-bit upload, the piece, the piece with new colours", kColours24, true, true},
        {"an upload of top bytes, then the piece", kTop8, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rvg_vram_reset();
        rvg_textures_reset();
        if (c.otherFirst) write_other(c.other);
        surface_piece(piece);
        if (!c.otherFirst) write_other(c.other);
        if (c.pieceAgain) surface_piece(again);
        const std::vector<uint8_t>& mine = c.pieceAgain ? again : piece;
        clut_load(t8);
        // Pixel (x, y) of the 16 x 16 palette image: the first block holds x < 8, y < 8, the second
        // x >= 8, y < 8; the lower blocks nothing wrote.
        for (uint32_t p = 0; p < 256; ++p) {
            const uint32_t x = p % 16, y = p / 16;
            uint32_t want = 0;
            if (y < 8 && x < 8) std::memcpy(&want, &mine[4 * (y * 8 + x)], 4);
            if (y < 8 && x >= 8) want = other_colour(c.other, y * 8 + x - 8);
            ASSERT_EQ(rvg_clut_entry(GS_PSM_T8, GS_PSM_CT32, 0, entry_of(p), {}), want) << "pixel " << p;
        }
    }
}

TEST_F(ClutTest, DirectAndInvalidFormatsLoadNothing) {
    clut_upload16(0x300, GS_PSM_CT32, 1);
    for (uint32_t psm : {GS_PSM_CT32, 3u, GS_PSM_CT16, GS_PSM_Z32}) {
        clut_load(clut_tex0(psm, 0x300, GS_PSM_CT32, 0));
        EXPECT_EQ(rvg_clut_load_count(), 0u) << "psm " << psm;
        EXPECT_EQ(clut_filled_rows(), 0u) << "psm " << psm;
        EXPECT_EQ(rvg_textures().clutGeneration, 1u) << "psm " << psm;
    }
}

TEST_F(ClutTest, ALoadFromUnwrittenBlocksKeepsTheOldPalette) {
    clut_upload16(0x300, GS_PSM_CT32, 4);
    clut_load(clut_tex0(GS_PSM_T4, 0x300, GS_PSM_CT32, 0));
    clut_load(clut_tex0(GS_PSM_T4, 0x900, GS_PSM_CT32, 0));
    EXPECT_EQ(rvg_clut_load_count(), 2u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(rvg_clut_entry(GS_PSM_T4, GS_PSM_CT32, 0, i, {}), clut_colour32(i, 4));
}

TEST_F(ClutTest, A16BitEntryTakesItsAlphaFromTexa) {
    const struct {
        uint16_t colour;
        uint32_t aem;
        uint32_t alpha;
    } cases[] = {
        {0x0000, 1, 0x00}, {0x0000, 0, 0x30}, {0x0001, 1, 0x30}, {0x8000, 1, 0xA0}, {0x7FFF, 0, 0x30},
    };
    for (const auto& c : cases) {
        rvg_vram_reset();
        rvg_textures_reset();
        std::vector<uint8_t> image(32, 0);
        std::memcpy(image.data(), &c.colour, 2);
        rvg_vram_image_upload(0x300, 1, GS_PSM_CT16, 0, 0, 8, 2, image.data(), 32);
        clut_load(clut_tex0(GS_PSM_T4, 0x300, GS_PSM_CT16, 0));
        uint32_t entry = rvg_clut_entry(GS_PSM_T4, GS_PSM_CT16, 0, 0, {0x30, c.aem, 0xA0});
        EXPECT_EQ(entry >> 24, c.alpha) << std::hex << c.colour << " aem " << c.aem;
    }
}

TEST_F(ClutTest, TheKeyNamesTheRowsATextureSeesAndTheTexa) {
    clut_upload16(0x300, GS_PSM_CT16, 1);
    clut_upload16(0x301, GS_PSM_CT16, 2);
    clut_load(clut_tex0(GS_PSM_T4, 0x300, GS_PSM_CT16, 0));
    uint64_t at0 = rvg_clut_key(16, true, 0, 0x8000, 0);
    EXPECT_NE(rvg_clut_key(16, true, 0, 0x8001, 0), at0);  // another TEXA
    EXPECT_NE(rvg_clut_key(16, true, 1, 0x8000, 0), at0);  // another CSA
    // A load into another row leaves the key of row 0 as it was.
    clut_load(clut_tex0(GS_PSM_T4, 0x301, GS_PSM_CT16, 5));
    EXPECT_EQ(rvg_clut_key(16, true, 0, 0x8000, 0), at0);
    // Loading the first palette into row 0 again after another one gives the first key again.
    clut_load(clut_tex0(GS_PSM_T4, 0x301, GS_PSM_CT16, 0));
    EXPECT_NE(rvg_clut_key(16, true, 0, 0x8000, 0), at0);
    clut_load(clut_tex0(GS_PSM_T4, 0x300, GS_PSM_CT16, 0));
    EXPECT_EQ(rvg_clut_key(16, true, 0, 0x8000, 0), at0);
}

TEST_F(ClutTest, TheMemoPastItsLimitIsEmptiedOnceAndTheEpochAdvances) {
    // One 16-entry CLUT in each of the 16384 blocks, loaded once each, then one more load.
    for (uint32_t block = 0; block < kRvgVramBlocks; ++block) clut_upload16(block, GS_PSM_CT32, block);
    for (uint32_t block = 0; block < kRvgVramBlocks; ++block) clut_load(clut_tex0(GS_PSM_T4, block, GS_PSM_CT32, 0));
    EXPECT_EQ(rvg_clut().memo.size(), 16384u);
    EXPECT_EQ(rvg_textures().epoch, 1u);
    clut_load(clut_tex0(GS_PSM_T4, 0, GS_PSM_CT32, 1));
    EXPECT_EQ(rvg_clut().memo.size(), 1u);
    EXPECT_EQ(rvg_textures().epoch, 2u);
    EXPECT_EQ(rvg_clut_entry(GS_PSM_T4, GS_PSM_CT32, 1, 9, {}), clut_colour32(9, 0));
    // Every slot filled before is stale: the load of block 7 reads its CLUT again.
    uint32_t reads = rvg_clut().reads;
    clut_load(clut_tex0(GS_PSM_T4, 7, GS_PSM_CT32, 0));
    EXPECT_EQ(rvg_clut().reads, reads + 1);
    EXPECT_EQ(rvg_clut_entry(GS_PSM_T4, GS_PSM_CT32, 0, 9, {}), clut_colour32(9, 7));
}

TEST_F(ClutTest, RowsStillPendingSurviveTheMemoBeingEmptied) {
    rvg_textures().limits.clutMemoEntries = 8;
    for (uint32_t n = 0; n < 9; ++n) clut_upload16(0x300 + n, GS_PSM_CT16, 10 + n);
    // Nine loads into nine rows, no entry read in between: the ninth empties the memo.
    for (uint32_t n = 0; n < 9; ++n) clut_load(clut_tex0(GS_PSM_T4, 0x300 + n, GS_PSM_CT16, n));
    EXPECT_EQ(rvg_textures().epoch, 2u);
    const GsTexaWide texa{0, 0, 0x80};
    for (uint32_t n = 0; n < 9; ++n) {
        for (uint32_t i = 0; i < 16; ++i) {
            ASSERT_EQ(rvg_clut_entry(GS_PSM_T4, GS_PSM_CT16, n, i, texa), clut_expand16(clut_colour16(i, 10 + n), texa))
                << "row " << n << " entry " << i;
        }
    }
}

// A set whose own base is 0x2000 with a 16-entry 32-bit CLUT in its block 0x2010.
Tex1Build clut_set() {
    Tex1Build b;
    b.baseBlock = 0x2000;
    b.sizeBlocks = 32;
    b.textures.push_back({});
    b.uploads.push_back({0x2000, 1, uint8_t(GS_PSM_CT32), 64, 32, std::vector<uint8_t>(64 * 32 * 4, 0x5A)});
    b.uploads.push_back({0x2010, 1, uint8_t(GS_PSM_CT32), 8, 2, clut_image32(16, 9)});
    return b;
}

TEST_F(ClutTest, ASetsClutIsReadOnceWhereverTheSetLies) {
    uint8_t* set = place(kClutSetRef, tex1_build(clut_set(), kClutSetRef));
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    clut_load(clut_tex0(GS_PSM_T4, 0x1010, GS_PSM_CT32, 0));
    EXPECT_EQ(rvg_clut().reads, 1u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(rvg_clut_entry(GS_PSM_T4, GS_PSM_CT32, 0, i, {}), clut_colour32(i, 9));

    // The same set copied to another base: its CLUT is found by the set's identity.
    rvg_tex1_upload_execute(set, 0x3000, nullptr);
    uint64_t generation = rvg_textures().clutGeneration;
    clut_load(clut_tex0(GS_PSM_T4, 0x3010, GS_PSM_CT32, 0));
    EXPECT_EQ(rvg_clut().reads, 1u);
    EXPECT_EQ(rvg_textures().clutGeneration, generation);

    // With noting on, a load from the set is noted and the note checks against the set.
    rvg_clut_note_enable(true);
    GsTex0Wide t = clut_tex0(GS_PSM_T4, 0x3010, GS_PSM_CT32, 0);
    clut_load(t);
    ClutNote note;
    rvg_clut_note_get(&note);
    EXPECT_EQ(note.valid, 1);
    EXPECT_EQ(note.offset, 0x10u);
    EXPECT_EQ(note.rowsMask, 1u | 1u << 16);
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    EXPECT_TRUE(rvg_clut_note_check(lo, hi, note));
    EXPECT_FALSE(rvg_clut_note_check(lo, hi, ClutNote{})) << "no load noted";
    // Another CSA, another place in the same set (its first block, the block after the CLUT) or a
    // block nothing wrote is not the load noted.
    for (const auto& [csa, cbp] : {std::pair<uint32_t, uint32_t>{2, 0x3010}, {0, 0x3000}, {0, 0x3011}, {0, 0x2800}}) {
        GsTex0Wide other = t;
        other.csa = csa;
        other.cbp = cbp;
        gs_tex0_encode(other, &lo, &hi);
        EXPECT_FALSE(rvg_clut_note_check(lo, hi, note)) << "csa " << csa << " cbp " << std::hex << cbp;
    }
    // Noted at CSA 1, the load is not one of CSA 0 in the other storage mode.
    GsTex0Wide at1 = t;
    at1.csa = 1;
    clut_load(at1);
    rvg_clut_note_get(&note);
    ASSERT_EQ(note.valid, 1);
    GsTex0Wide csm2 = t;
    csm2.csm = 1;
    gs_tex0_encode(csm2, &lo, &hi);
    EXPECT_FALSE(rvg_clut_note_check(lo, hi, note));
    rvg_clut_note_enable(false);
}

// A set named as the texture source gives the CLUT at its own CBP (read from the set, which is
// not in memory); a load at another CBP reads memory there as usual.
TEST_F(ClutTest, TheTextureSourcesSetGivesOnlyTheClutAtItsCbp) {
    uint8_t* set = place(kClutSetRef, tex1_build(clut_set(), kClutSetRef));
    const GsTex0Wide own = clut_tex0(GS_PSM_T4, 0x1010, GS_PSM_CT32, 0);
    uint32_t lo, hi;
    gs_tex0_encode(own, &lo, &hi);
    rvg_tex_source_set(set, 0x1000, lo, hi, nullptr);
    ASSERT_NE(rvg_textures().source.owner, nullptr);
    clut_upload16(0x0800, GS_PSM_CT32, 4);
    clut_load(clut_tex0(GS_PSM_T4, 0x0800, GS_PSM_CT32, 0));
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(rvg_clut_entry(GS_PSM_T4, GS_PSM_CT32, 0, i, {}), clut_colour32(i, 4)) << "memory, entry " << i;
    clut_load(own);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(rvg_clut_entry(GS_PSM_T4, GS_PSM_CT32, 0, i, {}), clut_colour32(i, 9)) << "the set, entry " << i;
    rvg_tex_source_set(nullptr, 0, lo, hi, nullptr);
}

TEST_F(ClutTest, ComposingWritesOwnersOldestFirstAndLeavesTheRestZero) {
    std::vector<uint8_t> first = clut_image32(64, 1), second = clut_image32(64, 2);
    rvg_vram_image_upload(0x400, 1, GS_PSM_CT32, 0, 0, 8, 8, first.data(), uint32_t(first.size()));
    rvg_vram_image_upload(0x400, 1, GS_PSM_CT32, 0, 4, 8, 4, second.data(), 128);  // the lower half again
    GsMemory m;
    uint64_t key = 0;
    rvg_compose(0x400, 0x401, &m, &key);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            uint32_t want = y < 4 ? clut_colour32(y * 8 + x, 1) : clut_colour32((y - 4) * 8 + x, 2);
            ASSERT_EQ(gs_memory_read_pixel(m, GS_PSM_CT32, 0x400, 1, x, y), want) << x << "," << y;
        }
    }
    EXPECT_EQ(gs_memory_read_pixel(m, GS_PSM_CT32, 0x401, 1, 3, 3), 0u);  // unwritten
    // Uploading the first image again makes it the newest: the key changes and it wins.
    rvg_vram_image_upload(0x400, 1, GS_PSM_CT32, 0, 0, 8, 8, first.data(), uint32_t(first.size()));
    uint64_t again = 0;
    rvg_compose(0x400, 0x401, &m, &again);
    EXPECT_NE(again, key);
    EXPECT_EQ(gs_memory_read_pixel(m, GS_PSM_CT32, 0x400, 1, 2, 6), clut_colour32(6 * 8 + 2, 1));
}

}  // namespace
