// The texture lookup: what serves a repeated draw (the two front caches), what makes it miss
// (TEXA, a write to its blocks, a new CLUT epoch), what is decoded once (a set's texture at two
// bases), and what is refused (an invalid PSM, blocks nothing wrote, a texture that cannot be made).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/textures/rvg_clut.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"
#include "textures_fixture.h"

namespace {

constexpr uint32_t kLkTbp = 0x400, kLkClut = 0x900, kLkSetRef = 0x4000;
constexpr uint64_t kLkTexa = 0x80u | uint64_t(0x80) << 32;  // TA0 0x80, AEM 0, TA1 0x80

class TextureLookupTest : public TexturesTest {
protected:
    void SetUp() override {
        TexturesTest::SetUp();
        RvgExecCounters* counters = &counters_;
        *counters = RvgExecCounters{};
        rvg_exec_counters_install(counters);
    }
    void TearDown() override {
        rvg_exec_counters_install(nullptr);
        rvg_texture_objects_fail_next(0);
        TexturesTest::TearDown();
    }
    uint32_t decodes() const { return counters_.counts[3]; }

    RvgExecCounters counters_{};
};

uint64_t lk_tex0(uint32_t tbp, uint32_t tbw, uint32_t psm, uint32_t tw, uint32_t th, uint32_t cbp = 0, uint32_t csa = 0,
                 uint32_t cld = 0) {
    GsTex0Wide t{tbp, tbw, psm, tw, th, 1, 0, cbp, GS_PSM_CT32, 0, csa, cld};
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

// A 64 x 32 picture of 16-bit colours at kLkTbp (TBW 1).
void lk_upload16(uint32_t tbp, uint32_t seed) {
    std::vector<uint16_t> p(64 * 32);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint16_t(i * 7 + seed * 31);
    rvg_vram_image_upload(tbp, 1, GS_PSM_CT16, 0, 0, 64, 32, p.data(), uint32_t(p.size() * 2));
}

struct Looked {
    bool found;
    TextureLookupResult r;
};

Looked lk_find(uint64_t tex0, uint64_t texa = kLkTexa, uint32_t mask = 15, uint64_t tex1 = 0, uint64_t clamp = 0) {
    Looked l{false, {}};
    l.found = rvg_texture_find(tex0, tex1, clamp, texa, mask, nullptr, &l.r);
    return l;
}

TEST_F(TextureLookupTest, ARepeatedDrawHitsTheTex0CacheUntilTexaOrItsBlocksChange) {
    lk_upload16(kLkTbp, 1);
    const uint64_t tex0 = lk_tex0(kLkTbp, 1, GS_PSM_CT16, 6, 5);
    Looked first = lk_find(tex0);
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.r.frontCache, 0);
    EXPECT_EQ(first.r.decoded, 1);
    EXPECT_EQ(first.r.width, 64.0f);
    EXPECT_EQ(first.r.height, 32.0f);
    EXPECT_EQ(decodes(), 1u);
    Looked again = lk_find(tex0);
    EXPECT_EQ(again.r.frontCache, 1);
    EXPECT_EQ(again.r.entry, first.r.entry);

    // Same TEX0 and CLAMP (the same slot), another TEXA: 16-bit texels expand with it.
    const uint64_t other_texa = 0x10u | uint64_t(0x80) << 32;
    Looked texa = lk_find(tex0, other_texa);
    ASSERT_TRUE(texa.found);
    EXPECT_EQ(texa.r.frontCache, 0);
    EXPECT_EQ(decodes(), 2u);
    EXPECT_EQ(lk_find(tex0, other_texa).r.frontCache, 1);

    // Another upload in the texture's region: the slot is stale, the new texels decoded.
    lk_upload16(kLkTbp, 2);
    Looked rewritten = lk_find(tex0, other_texa);
    EXPECT_EQ(rewritten.r.frontCache, 0);
    EXPECT_EQ(decodes(), 3u);
    // A write far away (another region of memory) leaves it valid.
    lk_upload16(0x3000, 3);
    EXPECT_EQ(lk_find(tex0, other_texa).r.frontCache, 1);
    EXPECT_EQ(decodes(), 3u);
}

TEST_F(TextureLookupTest, APaletteTextureUnderAnotherTexaMissesTheCacheButIsNotDecodedAgain) {
    std::vector<uint8_t> indexes(16 * 16);
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = uint8_t(i);
    rvg_vram_image_upload(kLkTbp, 1, GS_PSM_T8, 0, 0, 16, 16, indexes.data(), uint32_t(indexes.size()));
    std::vector<uint32_t> clut(256);
    for (uint32_t i = 0; i < 256; ++i) clut[i] = i * 0x00010203u | 0xFF000000u;
    rvg_vram_image_upload(kLkClut, 1, GS_PSM_CT32, 0, 0, 16, 16, clut.data(), 1024);
    const uint64_t load = lk_tex0(kLkTbp, 1, GS_PSM_T8, 4, 4, kLkClut, 0, 1);
    rvg_clut_load(uint32_t(load), uint32_t(load >> 32));
    const uint64_t tex0 = lk_tex0(kLkTbp, 1, GS_PSM_T8, 4, 4, kLkClut);
    ASSERT_TRUE(lk_find(tex0).found);
    EXPECT_EQ(lk_find(tex0).r.frontCache, 1);
    // A 32-bit CLUT does not expand with TEXA: the texels, and so the table's key, stay.
    Looked texa = lk_find(tex0, 0x20u | uint64_t(0x40) << 32);
    ASSERT_TRUE(texa.found);
    EXPECT_EQ(texa.r.frontCache, 0);
    EXPECT_EQ(decodes(), 1u);
    EXPECT_EQ(rvg_textures().table.size(), 1u);
}

TEST_F(TextureLookupTest, EveryIndexedFormatMissesTheCacheWhenItsPaletteChanges) {
    // The same registers after the CLUT's entries were loaded again with other colours: the
    // texture's colours change, so no front slot may serve it.
    const uint32_t formats[] = {GS_PSM_T8, GS_PSM_T4, GS_PSM_T8H, GS_PSM_T4HL, GS_PSM_T4HH};
    for (uint32_t psm : formats) {
        SCOPED_TRACE(gs_psm_name(psm));
        TearDown();
        SetUp();
        std::vector<uint8_t> indexes(16 * 16);
        for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = uint8_t(i % 16);
        rvg_vram_image_upload(kLkTbp, 1, psm, 0, 0, 16, 16, indexes.data(), uint32_t(indexes.size()));
        std::vector<uint32_t> clut(256);
        uint32_t means[2] = {};
        for (uint32_t n = 0; n < 2; ++n) {
            for (uint32_t i = 0; i < 256; ++i) clut[i] = (n ? 0x00F0F0F0u : 0x00101010u) | 0xFF000000u;
            rvg_vram_image_upload(kLkClut, 1, GS_PSM_CT32, 0, 0, 16, 16, clut.data(), 1024);
            const uint64_t load = lk_tex0(kLkTbp, 1, psm, 4, 4, kLkClut, 0, 1);
            rvg_clut_load(uint32_t(load), uint32_t(load >> 32));
            Looked first = lk_find(lk_tex0(kLkTbp, 1, psm, 4, 4, kLkClut));
            ASSERT_TRUE(first.found);
            EXPECT_EQ(first.r.frontCache, 0) << "palette " << n;
            means[n] = first.r.meanColour;
            EXPECT_EQ(lk_find(lk_tex0(kLkTbp, 1, psm, 4, 4, kLkClut)).r.frontCache, 1) << "palette " << n;
        }
        EXPECT_NE(means[0], means[1]);
    }
}

// A set whose own base is 0x2000 holding one 64 x 32 PSMCT16 picture.
std::vector<uint8_t> lk_set_bytes() {
    Tex1Build b;
    b.baseBlock = 0x2000;
    b.sizeBlocks = 16;
    b.textures.push_back({});
    std::vector<uint8_t> image(64 * 32 * 2);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 5);
    b.uploads.push_back({0x2000, 1, uint8_t(GS_PSM_CT16), 64, 32, image});
    return tex1_build(b, kLkSetRef);
}

TEST_F(TextureLookupTest, ASetTextureAtTwoBasesIsDecodedOnce) {
    uint8_t* set = place(kLkSetRef, lk_set_bytes());
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    rvg_tex1_upload_execute(set, 0x3000, nullptr);
    Looked at1 = lk_find(lk_tex0(0x1000, 1, GS_PSM_CT16, 6, 5));
    ASSERT_TRUE(at1.found);
    EXPECT_EQ(at1.r.fromSet, 1);
    EXPECT_EQ(at1.r.frontCache, 0);
    // The other base: the set cache knows the texture by its set and its place in it.
    Looked at3 = lk_find(lk_tex0(0x3000, 1, GS_PSM_CT16, 6, 5));
    ASSERT_TRUE(at3.found);
    EXPECT_EQ(at3.r.frontCache, 1);
    EXPECT_EQ(at3.r.entry, at1.r.entry);
    EXPECT_EQ(decodes(), 1u);
    // Copied again, unchanged, at a third base: still the same texture.
    rvg_tex1_upload_execute(set, 0x0800, nullptr);
    EXPECT_EQ(lk_find(lk_tex0(0x0800, 1, GS_PSM_CT16, 6, 5)).r.entry, at1.r.entry);
    EXPECT_EQ(decodes(), 1u);
    EXPECT_EQ(rvg_textures().table.size(), 1u);
}

TEST_F(TextureLookupTest, AnAlphaOnlyDrawOfA32BitSetTextureSkipsTheSetCache) {
    Tex1Build b;
    b.baseBlock = 0x2000;
    b.sizeBlocks = 32;
    b.textures.push_back({});
    std::vector<uint8_t> image(32 * 32 * 4, 0x5A);
    b.uploads.push_back({0x2000, 1, uint8_t(GS_PSM_CT32), 32, 32, image});
    uint8_t* set = place(kLkSetRef, tex1_build(b, kLkSetRef));
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    rvg_tex1_upload_execute(set, 0x3000, nullptr);
    ASSERT_TRUE(lk_find(lk_tex0(0x1000, 1, GS_PSM_CT32, 5, 5), kLkTexa, 8).found);
    // No set slot was filled or used: the other base misses both caches, yet finds the entry.
    Looked other = lk_find(lk_tex0(0x3000, 1, GS_PSM_CT32, 5, 5), kLkTexa, 8);
    ASSERT_TRUE(other.found);
    EXPECT_EQ(other.r.frontCache, 0);
    EXPECT_EQ(decodes(), 1u);
    EXPECT_EQ(counters_.counts[41], 0u);  // no set slot computed
}

TEST_F(TextureLookupTest, ATex0SlotOfASetFollowsTheStampsOfItsFirstBlockOnly) {
    Tex1Build b;
    b.baseBlock = 0x2000;
    b.sizeBlocks = 16;
    b.textures.push_back({});
    std::vector<uint8_t> image(32 * 32 * 4, 0x33);
    b.uploads.push_back({0x2000, 1, uint8_t(GS_PSM_CT32), 32, 32, image});
    uint8_t* set = place(kLkSetRef, tex1_build(b, kLkSetRef));
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    // An alpha-only draw of a 32-bit texture: the set cache is skipped, the TEX0 cache serves it.
    const uint64_t tex0 = lk_tex0(0x1000, 1, GS_PSM_CT32, 5, 5);
    ASSERT_TRUE(lk_find(tex0, kLkTexa, 8).found);
    ASSERT_EQ(lk_find(tex0, kLkTexa, 8).r.frontCache, 1);
    // Another block of the texture written: the first block's stamps are unchanged, so it hits.
    std::vector<uint32_t> patch(8 * 8, 0x77777777u);
    rvg_vram_image_upload(0x1004, 1, GS_PSM_CT32, 0, 0, 8, 8, patch.data(), 256);
    EXPECT_EQ(lk_find(tex0, kLkTexa, 8).r.frontCache, 1);
    // The first block written: it misses.
    rvg_vram_image_upload(0x1000, 1, GS_PSM_CT32, 0, 0, 8, 8, patch.data(), 256);
    EXPECT_EQ(lk_find(tex0, kLkTexa, 8).r.frontCache, 0);
}

TEST_F(TextureLookupTest, ATextureFromTheSourceNeverHitsAFrontCache) {
    uint8_t* set = place(kLkSetRef, lk_set_bytes());
    const uint64_t tex0 = lk_tex0(0x1000, 1, GS_PSM_CT16, 6, 5);
    rvg_tex_source_set(set, 0x1000, uint32_t(tex0), uint32_t(tex0 >> 32), nullptr);
    for (int i = 0; i < 3; ++i) {
        Looked l = lk_find(tex0);
        ASSERT_TRUE(l.found);
        EXPECT_EQ(l.r.frontCache, 0) << "draw " << i;
        EXPECT_EQ(l.r.fromSet, 1);
    }
    EXPECT_EQ(decodes(), 1u);
}

TEST_F(TextureLookupTest, ANewClutEpochMakesEverySlotMissOnce) {
    lk_upload16(kLkTbp, 1);
    const uint64_t tex0 = lk_tex0(kLkTbp, 1, GS_PSM_CT16, 6, 5);
    ASSERT_TRUE(lk_find(tex0).found);
    EXPECT_EQ(lk_find(tex0).r.frontCache, 1);
    // Nine distinct CLUT loads with a memo of eight: the memo is emptied and the epoch advances.
    rvg_textures().limits.clutMemoEntries = 8;
    std::vector<uint32_t> clut(16);
    for (uint32_t n = 0; n < 9; ++n) {
        for (uint32_t i = 0; i < 16; ++i) clut[i] = n * 16 + i;
        rvg_vram_image_upload(0x3000 + n, 1, GS_PSM_CT32, 0, 0, 8, 2, clut.data(), 64);
        uint64_t load = lk_tex0(kLkTbp, 1, GS_PSM_T4, 4, 4, 0x3000 + n, 0, 1);
        rvg_clut_load(uint32_t(load), uint32_t(load >> 32));
    }
    EXPECT_EQ(rvg_textures().epoch, 2u);
    EXPECT_EQ(lk_find(tex0).r.frontCache, 0);
    EXPECT_EQ(lk_find(tex0).r.frontCache, 1);
    EXPECT_EQ(decodes(), 1u);  // the table still held it
}

TEST_F(TextureLookupTest, RefusedTexturesAreNotDrawnAndLeaveNothingCached) {
    lk_upload16(kLkTbp, 1);
    struct Case {
        const char* name;
        uint64_t tex0;
        const char* line;
    };
    const Case cases[] = {
        {"PSM 3", lk_tex0(kLkTbp, 1, 3, 6, 5), "rvg: texture with an invalid PSM 0x3: not drawn"},
        {"PSM 0x3F (the line is written once for every PSM)", lk_tex0(kLkTbp, 1, 0x3F, 6, 5), nullptr},
        {"unwritten blocks", lk_tex0(0x2000, 1, GS_PSM_CT16, 6, 5),
         "rvg: texture at block 0x2000 (CT16 64x32) has no source: not drawn"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        for (int i = 0; i < 2; ++i) EXPECT_FALSE(lk_find(c.tex0).found) << c.name;
        EXPECT_TRUE(rvg_textures().table.empty()) << c.name;
        EXPECT_EQ(log.lines().size(), c.line ? 1u : 0u) << c.name << ": once per key\n" << log.text();
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << c.name << "\n" << log.text();
        }
    }
}

TEST_F(TextureLookupTest, AMipmappedTextureDrawsLevelZeroAndSaysSoOnce) {
    lk_upload16(kLkTbp, 1);
    LogCapture log;
    const uint64_t tex1 = uint64_t(3) << 2;  // MXL 3
    Looked l = lk_find(lk_tex0(kLkTbp, 1, GS_PSM_CT16, 6, 5), kLkTexa, 15, tex1);
    ASSERT_TRUE(l.found);
    EXPECT_EQ(l.r.width, 64.0f);
    EXPECT_TRUE(log.contains("rvg: mipmapped textures (MXL 3): level 0 only")) << log.text();
}

TEST_F(TextureLookupTest, ATextureThatCannotBeMadeIsTriedAgainAtTheNextDraw) {
    lk_upload16(kLkTbp, 1);
    const uint64_t tex0 = lk_tex0(kLkTbp, 1, GS_PSM_CT16, 6, 5);
    LogCapture log;
    rvg_texture_objects_fail_next(1);
    EXPECT_FALSE(lk_find(tex0).found);
    EXPECT_TRUE(log.contains("rvg: could not create a 64x32 texture")) << log.text();
    EXPECT_TRUE(rvg_textures().table.empty());
    Looked l = lk_find(tex0);
    ASSERT_TRUE(l.found);
    EXPECT_EQ(l.r.frontCache, 0);
    EXPECT_EQ(rvg_textures().decodedBytes, 64u * 32 * 4);
}

TEST_F(TextureLookupTest, ATextureOverMoreThanFourRegionsIsFoundInTheTableEachTime) {
    // 256 x 512 of 16 bits at TBW 4: the 1024 blocks from 0x480 lie in five regions of 256 blocks.
    std::vector<uint16_t> p(256 * 512, 0x1234);
    rvg_vram_image_upload(0x480, 4, GS_PSM_CT16, 0, 0, 256, 512, p.data(), uint32_t(p.size() * 2));
    rvg_vram_image_upload(0x480, 4, GS_PSM_CT16, 0, 0, 16, 8, p.data(), 256);  // not read whole: composed
    const uint64_t tex0 = lk_tex0(0x480, 4, GS_PSM_CT16, 8, 9);
    for (int i = 0; i < 3; ++i) {
        Looked l = lk_find(tex0);
        ASSERT_TRUE(l.found);
        EXPECT_EQ(l.r.frontCache, 0) << "draw " << i;
    }
    EXPECT_EQ(decodes(), 1u);
}

}  // namespace

namespace {

// A recorded run's binding note of a set's texture holds while nothing it names changes, and
// fails at the first change a replay must not draw through.
TEST_F(TextureLookupTest, ABindingNoteHoldsUntilWhatItNamesChanges) {
    const uint64_t tex0 = lk_tex0(0x1000, 1, GS_PSM_CT16, 6, 5);
    const struct {
        const char* name;
        std::function<void()> change;
        uint64_t tex0, clamp, texa;
        bool holds;
    } cases[] = {
        {"nothing changed", [] {}, tex0, 0, kLkTexa, true},
        {"another TEX0 size", [] {}, lk_tex0(0x1000, 1, GS_PSM_CT16, 5, 5), 0, kLkTexa, false},
        {"another CLAMP", [] {}, tex0, 1, kLkTexa, false},
        {"another TEXA", [] {}, tex0, 0, 0x40u | uint64_t(0x80) << 32, false},
        {"an image over its blocks", [] { lk_upload16(0x1000, 3); }, tex0, 0, kLkTexa, false},
        {"an eviction since", [] { rvg_counter_advance(&rvg_textures().epoch); }, tex0, 0, kLkTexa, false},
    };
    uint8_t* set = place(kLkSetRef, lk_set_bytes());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rvg_tex1_upload_execute(set, 0x1000, nullptr);
        rvg_clut_note_enable(true);
        ASSERT_TRUE(lk_find(tex0).found);
        rvg_clut_note_enable(false);
        RvgBindingNote note;
        rvg_binding_note_get(&note);
        ASSERT_EQ(note.kind, 1);
        const uint64_t used_before = note.slot.entry->used;
        rvg_counter_advance(&rvg_textures().frameCount);
        c.change();
        EXPECT_EQ(rvg_run_texture_check(note, c.tex0, c.clamp, c.texa), c.holds);
        if (c.holds) {
            EXPECT_GT(note.slot.entry->used, used_before);
        }
    }
    // A lookup with noting off notes nothing, and nothing noted never holds.
    lk_find(tex0);
    RvgBindingNote none;
    rvg_binding_note_get(&none);
    EXPECT_EQ(none.kind, 0);
    EXPECT_FALSE(rvg_run_texture_check(none, tex0, 0, kLkTexa));
}

}  // namespace

namespace {

// The front check answers a draw with the registers of an earlier front-cache hit while nothing
// has changed since; each kind of change must make it miss, so that the draw sees the change.
// Pictures are of one colour, so the expected mean colour is that colour as the synthesiser
// expands it: 16-bit 0x001F is red 0xF8 with TA0 (0x80) as alpha, 0x03E0 green 0xF8.
constexpr uint32_t kRed16 = 0x001F, kGreen16 = 0x03E0;
constexpr uint32_t kRedMean = 0x800000F8u, kGreenMean = 0x8000F800u;

void fc_upload16(uint32_t tbp, uint16_t colour) {
    std::vector<uint16_t> p(64 * 32, colour);
    rvg_vram_image_upload(tbp, 1, GS_PSM_CT16, 0, 0, 64, 32, p.data(), uint32_t(p.size() * 2));
}

// A 64 x 32 picture of 16-bit texels, all of one colour.
std::vector<uint8_t> fc_picture(uint16_t colour) {
    std::vector<uint8_t> image(64 * 32 * 2);
    for (size_t k = 0; k < image.size(); k += 2) {
        image[k] = uint8_t(colour);
        image[k + 1] = uint8_t(colour >> 8);
    }
    return image;
}

// A set with one 64 x 32 PSMCT16 picture of one colour, placed at kLkSetRef.
std::vector<uint8_t> fc_set_bytes(uint16_t colour) {
    Tex1Build b;
    b.baseBlock = 0x2000;
    b.sizeBlocks = 16;
    b.textures.push_back({});
    b.uploads.push_back({0x2000, 1, uint8_t(GS_PSM_CT16), 64, 32, fc_picture(colour)});
    return tex1_build(b, kLkSetRef);
}

// The same set re-made with another layout: a small picture first, then the 64 x 32 one.
std::vector<uint8_t> fc_set_bytes_relaid(uint16_t colour) {
    Tex1Build b;
    b.baseBlock = 0x2000;
    b.sizeBlocks = 32;
    b.textures.push_back({});
    b.uploads.push_back({0x2010, 1, uint8_t(GS_PSM_CT32), 8, 8, std::vector<uint8_t>(8 * 8 * 4, 0x44)});
    b.uploads.push_back({0x2000, 1, uint8_t(GS_PSM_CT16), 64, 32, fc_picture(colour)});
    return tex1_build(b, kLkSetRef);
}

// A 16 x 16 PSMT8 picture at kLkTbp and two 32-bit CLUTs of one colour each, CLUT `first` loaded.
const uint64_t kFcT8 = lk_tex0(kLkTbp, 1, GS_PSM_T8, 4, 4, kLkClut);
const uint64_t kFcT8Other = lk_tex0(kLkTbp, 1, GS_PSM_T8, 4, 4, kLkClut + 4);
void fc_palette_scene() {
    std::vector<uint8_t> indexes(16 * 16, 9);
    rvg_vram_image_upload(kLkTbp, 1, GS_PSM_T8, 0, 0, 16, 16, indexes.data(), uint32_t(indexes.size()));
    std::vector<uint32_t> clut(256, 0xFF101010u);
    rvg_vram_image_upload(kLkClut, 1, GS_PSM_CT32, 0, 0, 16, 16, clut.data(), 1024);
    clut.assign(256, 0xFFF0F0F0u);
    rvg_vram_image_upload(kLkClut + 4, 1, GS_PSM_CT32, 0, 0, 16, 16, clut.data(), 1024);
    const uint64_t load = kFcT8 | uint64_t(1) << 61;
    rvg_clut_load(uint32_t(load), uint32_t(load >> 32));
}

class FrontCheckTest : public TextureLookupTest {
public:
    using TexturesTest::at;
    using TexturesTest::place;
};

TEST_F(FrontCheckTest, EveryCauseOfChangeMakesTheFrontCheckMiss) {
    const uint64_t image_tex0 = lk_tex0(kLkTbp, 1, GS_PSM_CT16, 6, 5);
    const uint64_t set_tex0 = lk_tex0(0x1000, 1, GS_PSM_CT16, 6, 5);
    const struct Case {
        const char* name;
        std::function<void(FrontCheckTest&)> scene;
        uint64_t tex0;
        std::function<void(FrontCheckTest&)> change;
        bool found;         // the lookup after the change finds a texture
        uint32_t mean;      // its mean colour
        bool decodedAgain;  // it is decoded again
    } cases[] = {
        {"an upload over its blocks", [](FrontCheckTest&) { fc_upload16(kLkTbp, kRed16); }, image_tex0,
         [](FrontCheckTest&) { fc_upload16(kLkTbp, kGreen16); }, true, kGreenMean, true},
        {"its set uploaded again with other texels",
         [](FrontCheckTest& t) { rvg_tex1_upload_execute(t.place(kLkSetRef, fc_set_bytes(kRed16)), 0x1000, nullptr); },
         set_tex0,
         [](FrontCheckTest& t) { rvg_tex1_upload_execute(t.place(kLkSetRef, fc_set_bytes(kGreen16)), 0x1000, nullptr); },
         true, kGreenMean, true},
        {"its set re-made with another layout",
         [](FrontCheckTest& t) { rvg_tex1_upload_execute(t.place(kLkSetRef, fc_set_bytes(kRed16)), 0x1000, nullptr); },
         set_tex0,
         [](FrontCheckTest& t) {
             rvg_tex1_upload_execute(t.place(kLkSetRef, fc_set_bytes_relaid(kGreen16)), 0x1000, nullptr);
         },
         true, kGreenMean, true},
        {"an image upload takes its set's blocks",
         [](FrontCheckTest& t) { rvg_tex1_upload_execute(t.place(kLkSetRef, fc_set_bytes(kRed16)), 0x1000, nullptr); },
         set_tex0, [](FrontCheckTest&) { fc_upload16(0x1000, kGreen16); }, true, kGreenMean, true},
        {"the texture source names it",
         [](FrontCheckTest& t) { rvg_tex1_upload_execute(t.place(kLkSetRef, fc_set_bytes(kRed16)), 0x1000, nullptr); },
         set_tex0,
         [set_tex0](FrontCheckTest& t) {
             rvg_tex_source_set(t.at(kLkSetRef), 0x1000, uint32_t(set_tex0), uint32_t(set_tex0 >> 32), nullptr);
         },
         true, kRedMean, false},
        {"another CLUT loaded", [](FrontCheckTest&) { fc_palette_scene(); }, kFcT8,
         [](FrontCheckTest&) {
             const uint64_t load = kFcT8Other | uint64_t(1) << 61;
             rvg_clut_load(uint32_t(load), uint32_t(load >> 32));
         },
         true, 0xFFF0F0F0u, true},
        {"evicted by the upkeep", [](FrontCheckTest&) { fc_upload16(kLkTbp, kRed16); }, image_tex0,
         [](FrontCheckTest&) {
             RvgTextures& t = rvg_textures();
             t.limits.evictionPeriod = 1;
             t.limits.budgetBytes = 0;
             t.limits.evictableAge = 0.0;
             t.frameTime = 1.0;
             rvg_textures_frame();
         },
         true, kRedMean, true},
        {"the VRAM registry started again", [](FrontCheckTest&) { fc_upload16(kLkTbp, kRed16); }, image_tex0,
         [](FrontCheckTest&) { rvg_vram_reset(); }, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.scene(*this);
        // Decoded, then a front-cache hit that stores the check, then served by the check.
        ASSERT_TRUE(lk_find(c.tex0).found);
        ASSERT_EQ(lk_find(c.tex0).r.frontCache, 1);
        const uint64_t before = rvg_textures().frontCheckHits;
        Looked served = lk_find(c.tex0);
        ASSERT_EQ(rvg_textures().frontCheckHits, before + 1);
        EXPECT_EQ(served.r.frontCache, 1);
        const uint32_t decoded = decodes();

        c.change(*this);
        Looked after = lk_find(c.tex0);
        EXPECT_EQ(rvg_textures().frontCheckHits, before + 1) << "served by a stale front check";
        EXPECT_EQ(after.found, c.found);
        if (c.found) {
            EXPECT_EQ(after.r.meanColour, c.mean);
            EXPECT_EQ(after.r.frontCache, 0);
        }
        EXPECT_EQ(decodes(), decoded + (c.decodedAgain ? 1u : 0u));
        rvg_texture_source_clear();
    }
}

TEST_F(FrontCheckTest, NotingBindingsBypassesTheCheckAndNotesTheSetSlot) {
    rvg_tex1_upload_execute(place(kLkSetRef, fc_set_bytes(kRed16)), 0x1000, nullptr);
    const uint64_t tex0 = lk_tex0(0x1000, 1, GS_PSM_CT16, 6, 5);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(lk_find(tex0).found);
    const uint64_t hits = rvg_textures().frontCheckHits;
    ASSERT_GT(hits, 0u);
    rvg_clut_note_enable(true);
    Looked noted = lk_find(tex0);
    Looked again = lk_find(tex0);
    rvg_clut_note_enable(false);
    EXPECT_EQ(rvg_textures().frontCheckHits, hits);
    EXPECT_EQ(noted.r.frontCache, 1);  // the set slot served it
    EXPECT_EQ(again.r.frontCache, 1);
    RvgBindingNote note;
    rvg_binding_note_get(&note);
    EXPECT_EQ(note.kind, 1);
    EXPECT_EQ(note.slot.entry, noted.r.entry);
}

TEST_F(FrontCheckTest, ChangesElsewhereLeaveTheAnswerRight) {
    // Two textures side by side: changing one never gives the other's answer to either.
    fc_upload16(kLkTbp, kRed16);
    fc_upload16(0x1000, kGreen16);
    const uint64_t red = lk_tex0(kLkTbp, 1, GS_PSM_CT16, 6, 5), green = lk_tex0(0x1000, 1, GS_PSM_CT16, 6, 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lk_find(red).r.meanColour, kRedMean);
        EXPECT_EQ(lk_find(green).r.meanColour, kGreenMean);
    }
    fc_upload16(0x1000, kRed16);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lk_find(red).r.meanColour, kRedMean);
        EXPECT_EQ(lk_find(green).r.meanColour, kRedMean);
    }
    // The same registers from a draw that writes no RGB are another question.
    EXPECT_EQ(lk_find(red, kLkTexa, 8).r.frontCache, 0);
}

// A recorded run's binding note of an image read at its placement holds while the same upload
// (the same pixels at the same place) owns its blocks, and fails once other pixels were uploaded
// there, another upload wrote into one of its blocks, or the registers or the epoch changed.
TEST_F(TextureLookupTest, AnImagesBindingNoteHoldsWhileTheSameUploadOwnsItsBlocks) {
    const uint64_t tex0 = lk_tex0(0x1000, 1, GS_PSM_CT16, 6, 5);  // the 64 x 32 picture whole
    const struct {
        const char* name;
        std::function<void()> change;
        uint64_t tex0, clamp, texa;
        bool holds;
    } cases[] = {
        {"nothing changed", [] {}, tex0, 0, kLkTexa, true},
        {"the same picture uploaded again", [] { lk_upload16(0x1000, 1); }, tex0, 0, kLkTexa, true},
        {"another picture uploaded at its place", [] { lk_upload16(0x1000, 2); }, tex0, 0, kLkTexa, false},
        {"another upload into its last block", [] {
             std::vector<uint16_t> p(16 * 8, 0x7C00);
             rvg_vram_image_upload(0x1007, 1, GS_PSM_CT16, 0, 0, 16, 8, p.data(), uint32_t(p.size() * 2));
         }, tex0, 0, kLkTexa, false},
        {"another TEX0 size", [] {}, lk_tex0(0x1000, 1, GS_PSM_CT16, 5, 5), 0, kLkTexa, false},
        {"another CLAMP", [] {}, tex0, 1, kLkTexa, false},
        {"another TEXA", [] {}, tex0, 0, 0x40u | uint64_t(0x80) << 32, false},
        {"an eviction since", [] { rvg_counter_advance(&rvg_textures().epoch); }, tex0, 0, kLkTexa, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lk_upload16(0x1000, 1);
        rvg_clut_note_enable(true);
        ASSERT_TRUE(lk_find(tex0).found);
        rvg_clut_note_enable(false);
        RvgBindingNote note;
        rvg_binding_note_get(&note);
        ASSERT_EQ(note.kind, 4);
        const uint64_t used_before = note.slot.entry->used;
        rvg_counter_advance(&rvg_textures().frameCount);
        c.change();
        EXPECT_EQ(rvg_run_texture_check(note, c.tex0, c.clamp, c.texa), c.holds);
        if (c.holds) {
            EXPECT_GT(note.slot.entry->used, used_before);
        }
    }
    // A draw that writes no RGB may read a target's top bytes there: its lookup notes nothing.
    lk_upload16(0x1000, 1);
    rvg_clut_note_enable(true);
    ASSERT_TRUE(lk_find(tex0, kLkTexa, 8).found);
    rvg_clut_note_enable(false);
    RvgBindingNote none;
    rvg_binding_note_get(&none);
    EXPECT_EQ(none.kind, 0);
}

}  // namespace
