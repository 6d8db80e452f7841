// Texture registers, records and their binding with the override, material codes, and the
// palette animations.
#include <cmath>

#include "gl_fixture.h"
#include "support/log_capture.h"

namespace {


// Sizes go into TEX0 as powers of two at bits 26 and 30, and buffer addresses and widths in units
// of 64, so the expected values are the arguments divided down.
TEST_F(GlTest, TextureSizesAndImages) {
    const struct {
        int w, h;
        uint64_t tw, th;
    } cases[] = {{256, 1000, 8, 10}, {1, 1, 1, 1}, {2048, 3, 10, 2}, {64, 65, 6, 7}};
    // The exponent rounds up: 1000 gives 10, 3 gives 2 and 65 gives 7. The ends are clamped: 1
    // gives 1 instead of 0, and 2048 gives 10 instead of 11.
    for (const auto& c : cases) {
        rvgTexSize(c.w, c.h);
        EXPECT_EQ(field(rvgContext.context[GS_TEX0], 26, 4), c.tw) << c.w;
        EXPECT_EQ(field(rvgContext.context[GS_TEX0], 30, 4), c.th) << c.h;
    }
    // The clut mode has to be set before the image, since bit 34 is worked out from both the mode
    // and the pixel format.
    rvgClutBuffer(0x1000 * 64, 1);
    rvgTexImage(0, 0x3000 * 64, 0x13, 256);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 0, 14), 0x3000u);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 14, 6), 4u);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 34, 1), 0u);  // an indexed format with clut mode 1
    // Format 0 uses no palette, so the clut mode set above no longer holds bit 34 at 0.
    rvgTexImage(0, 0, 0, 256);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 34, 1), 1u);
    // Level 5 lands in the middle of MIPTBP2, with its base at bit 20 and its width, 128 / 64 = 2,
    // at bit 34.
    rvgTexImage(5, 0x123 * 64, 0, 128);
    EXPECT_EQ(field(rvgContext.context[GS_MIPTBP2], 20, 14), 0x123u);
    EXPECT_EQ(field(rvgContext.context[GS_MIPTBP2], 34, 6), 2u);
    uint64_t before = rvgContext.context[GS_MIPTBP2];
    // Levels end at 6, so level 7 must leave the neighbouring fields alone.
    rvgTexImage(7, 0x999, 0, 64);
    EXPECT_EQ(rvgContext.context[GS_MIPTBP2], before);
}

TEST_F(GlTest, BindingAClutLoadGoesThroughTex2) {
    RvgTexRecord r;
    rvgTexRecordInit(&r);
    rvgTexRecordImage(&r, 0, 0x200 * 64, 0x13, 64);
    r.tex0 |= 1ull << 61 | 3ull << 56;  // CLD 1, CSA 3
    // Cleared so that the mask checked at the end holds just what the bind itself marks.
    rvgContext.dirty = {0, 0};
    rvgBindTexture(&r);
    // The palette load is split off: TEX2 carries the format with CSA 0, while TEX0 keeps CSA 3
    // but has its CLD cleared, so writing TEX0 does not load the palette again.
    EXPECT_EQ(field(rvgContext.context[GS_TEX2], 20, 6), 0x13u);
    EXPECT_EQ(field(rvgContext.context[GS_TEX2], 56, 5), 0u);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 61, 3), 0u);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 56, 5), 3u);
    uint32_t dirty = (1u << GS_TEX2) | (1u << GS_TEX0) | (1u << GS_TEX1) | (1u << GS_CLAMP);
    // The dirty word has one half for each drawing context, 16 bits apart, and a bind marks the
    // same registers in both.
    EXPECT_EQ(rvgContext.dirty.context, dirty | dirty << 16);
}

TEST_F(GlTest, OverrideTakesChosenFieldsFromTheShadow) {
    rvgTexFunction(2);
    rvgTexParameter(2, 5);  // MMIN
    rvgTexParameter(3, 0);  // MMAG
    RvgTexRecord r;
    rvgTexRecordInit(&r);
    rvgTexRecordParameter(&r, 1, 1);
    rvgTexRecordParameter(&r, 7, 2);  // MXL: mip levels
    rvgOverrideEnable(4096);
    rvgBindTexture(&r);
    // Function, MMIN and MMAG come from the shadow set at the top, but MXL below is still the
    // record's 2, because it describes the record's own levels.
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 35, 2), 2u);
    EXPECT_EQ(field(rvgContext.context[GS_TEX1], 6, 3), 5u);
    EXPECT_EQ(field(rvgContext.context[GS_TEX1], 5, 1), 0u);
    EXPECT_EQ(field(rvgContext.context[GS_TEX1], 2, 3), 2u);
    rvgOverrideDisable(4096);
    // Binding the same record again gives function 1 and MMIN 1, not the shadow's 2 and 5, so the
    // earlier bind did not write the override into the record.
    rvgBindTexture(&r);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 35, 2), 1u);
    EXPECT_EQ(field(rvgContext.context[GS_TEX1], 6, 3), 1u);
    rvgOverrideEnable(4352);
    EXPECT_EQ(rvgOverrideAttributes(), 0x68u);
    rvgOverrideDisable(4352);
}

const void* g_applied = nullptr;
// The apply hook is a plain function pointer with no user argument, so the record it was handed is
// kept in a global.
void noteMaterial(const void* record) { g_applied = record; }

// A code holds a texture number in its low 9 bits and a material number above them, both counted
// from 1. Texture number 511 instead takes the entry of the texture table at the current base.
TEST_F(GlTest, MaterialCodesBindTexturesAndMaterials) {
    RvgTexRecord textures[3];
    for (int i = 0; i < 3; ++i) {
        rvgTexRecordInit(&textures[i]);
        rvgTexRecordImage(&textures[i], 0, uint32_t(0x100 * (i + 1)) * 64, 0, 64);
    }
    // Material records are 80 bytes apart, so material 2 starts at materials + 80.
    uint8_t materials[80 * 3] = {};
    rvgSetMaterialApply(noteMaterial);
    rvgSetModelTextures(textures, 3);
    rvgSetMaterialTable(materials, 3);
    // 0x0401 is 1 | 2 << 9: texture 1, whose base is 0x100, and material 2.
    rvgMaterialCode(0x0401);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 0, 14), 0x100u);
    EXPECT_EQ(g_applied, materials + 80);
    rvgSetTextureTable(textures, 3);
    rvgSetTextureBase(2);
    rvgMaterialCode(511);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 0, 14), 0x300u);
    // Overwrites the base so that a second binding would show up as 0x300 again.
    rvgTexImage(0, 0, 0, 64);
    rvgMaterialCode(511);  // the same code again: no new binding
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 0, 14), 0u);
    // Codes past the lists' ends bind and apply nothing; the last ones still do.
    rvgSetModelTextures(textures, 2);
    rvgSetMaterialTable(materials, 2);
    g_applied = nullptr;
    // The base is still 0 from the image call above, and g_applied was just cleared, so either one
    // changing would reveal an entry taken from past the end.
    rvgMaterialCode(3 | 3 << 9);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 0, 14), 0u);
    EXPECT_EQ(g_applied, nullptr);
    rvgMaterialCode(2 | 2 << 9);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 0, 14), 0x200u);
    EXPECT_EQ(g_applied, materials + 80);
    rvgSetMaterialApply(nullptr);
}

// A wheel's face table holds one record; a model stream's texture base beyond it names nothing
// there: nothing is bound (the texture in force stays) and the fault is logged once.
TEST_F(GlTest, ATextureBasePastItsTableBindsNothing) {
    static RvgTexRecord face[1];
    rvgTexRecordInit(&face[0]);
    rvgTexRecordImage(&face[0], 0, 0x240 * 64, 0, 64);
    LogCapture log;
    rvgSetTextureTable(face, 1);
    rvgMaterialCode(511);
    EXPECT_EQ(field(rvgContext.context[GS_TEX0], 0, 14), 0x240u);
    for (int base : {1, 2, 255}) {
        // The marker 0x77 differs from the record's 0x240, so a binding that should not happen is
        // visible for each base.
        rvgTexImage(0, 0x77 * 64, 0, 64);
        rvgSetTextureBase(base);
        rvgMaterialCode(511);
        EXPECT_EQ(field(rvgContext.context[GS_TEX0], 0, 14), 0x77u) << "base " << base;
    }
    // Just the first bad base is looked for in the log; 2 and 255 are checked through the
    // register.
    EXPECT_TRUE(log.contains("PC: a model's texture base 1 lies past a table of 1; nothing bound")) << log.text();
    rvgSetTextureTable(nullptr, 0);
}

// Palette animations live in the game's memory and name their parts by 32-bit references.
class PalAnimTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        std::memset(memory_, 0, sizeof memory_);
        // Makes memory_ the base of the game's memory, so a 32-bit reference is simply an offset
        // into this array.
        rvg_game_memory_set(memory_, sizeof memory_);
    }
    void TearDown() override {
        // Withdraws the array before the fixture goes away, and restores a size that spans all
        // 32-bit references.
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        GlTest::TearDown();
    }

    // A block of one track with keys of the given durations, key i's colours all 0x10 * (i + 1)
    // in every byte.
    RvgPalAnimBlock* build(int mode, const std::vector<float>& durations, uint16_t colours = 2) {
        // Layout by offset: block 16, track 32, destination palette 256, keys 512, colours from
        // 1024. Each key has 64 bytes of colours, so at most 16 colours fit, and 48 keys fill the
        // 4096 bytes.
        auto* block = at<RvgPalAnimBlock>(16);
        block->trackCount = 1;
        block->tracks = 32;
        auto* track = at<RvgPalTrack>(32);
        *track = RvgPalTrack{};
        track->id = 7;
        track->mode = uint16_t(mode);
        track->colourCount = colours;
        track->keyCount = uint16_t(durations.size());
        track->destination = 256;
        track->keys = 512;
        auto* keys = at<RvgPalKey>(512);
        for (size_t i = 0; i < durations.size(); ++i) {
            keys[i] = {durations[i], uint32_t(1024 + 64 * i)};
            // Key 1, for example, has its colours at 1088, each 0x20202020.
            for (int c = 0; c < colours; ++c) at<uint32_t>(uint32_t(1024 + 64 * i + 4 * c))[0] = 0x01010101u * 0x10u * uint32_t(i + 1);
        }
        // Starts playback afresh, so a test may call build again halfway through.
        rvgPalAnimReset(track);
        return block;
    }

    // There is no bounds check, and the offset must suit T's alignment; memory_ itself is aligned
    // to 16.
    template <class T> T* at(uint32_t offset) { return reinterpret_cast<T*>(memory_ + offset); }
    RvgPalTrack* track() { return at<RvgPalTrack>(32); }
    uint32_t clut(int i) { return at<uint32_t>(256)[i]; }

    alignas(16) uint8_t memory_[4096];
};

TEST_F(PalAnimTest, OnceModeRestsOnItsLastKey) {
    RvgPalAnimBlock* block = build(2, {1.0f, 1.0f});
    // The keys last 2.0 in all, so 5.0 runs well past the end. Id -1 addresses the track although
    // its own id is 7.
    rvgPalAnimAdvance(block, 5.0f, -1);
    EXPECT_EQ(track()->current, 1);
    // With next equal to current, the blend gives the last key's colours unmixed.
    EXPECT_EQ(track()->next, 1);
    rvgPalAnimApplyAll(block);
    EXPECT_EQ(clut(0), 0x20202020u);
    EXPECT_EQ(clut(1), 0x20202020u);
}

TEST_F(PalAnimTest, BlendWeighsTheCurrentKey) {
    RvgPalAnimBlock* block = build(0, {2.0f, 2.0f, 2.0f});
    rvgPalAnimAdvance(block, 2.5f, 7);  // a quarter into key 1
    EXPECT_EQ(track()->current, 1);
    EXPECT_EQ(track()->next, 2);
    // Key 0 uses up 2.0 and leaves 0.5 of key 1's 2.0, so the current key weighs 1 - 0.25.
    EXPECT_EQ(track()->weight, 0.75f);
    rvgPalAnimApply(track());
    // 0x20 * 0.75 + 0x30 * 0.25 = 0x24
    EXPECT_EQ(clut(0), 0x24242424u);
    // 0.5 + 4.0 passes the rest of key 1 and all of key 2, leaving 0.5 in key 0.
    rvgPalAnimAdvance(block, 4.0f, 7);  // wraps to key 0
    EXPECT_EQ(track()->current, 0);
    rvgPalAnimAdvance(block, 1.0f, 3);  // another id: untouched
    EXPECT_EQ(track()->time, 0.5f);
}

TEST_F(PalAnimTest, BackAndForthTurnsAtTheEnds) {
    RvgPalAnimBlock* block = build(1, {1.0f, 1.0f, 1.0f});
    // Pairs of current and next after each step; next shows the direction, which flips on arriving
    // at key 2 and at key 0.
    const int expected[][2] = {{1, 2}, {2, 1}, {1, 0}, {0, 1}, {1, 2}};
    for (const auto& e : expected) {
        rvgPalAnimAdvance(block, 1.0f, -1);
        EXPECT_EQ(track()->current, e[0]);
        EXPECT_EQ(track()->next, e[1]);
    }
    // Backwards through key 0 the track turns again.
    rvgPalAnimAdvance(block, -1.5f, -1);
    // From the start of key 1, going back 1.5 spends key 0's 1.0, turns, and enters key 1 from its
    // end: 1.0 - 0.5 = 0.5.
    EXPECT_EQ(track()->current, 1);
    EXPECT_EQ(track()->next, 0);
    EXPECT_EQ(track()->time, 0.5f);
}

TEST_F(PalAnimTest, NegativeDurationStopsTheTrack) {
    RvgPalAnimBlock* block = build(0, {1.0f, -1.0f, 1.0f});
    rvgPalAnimAdvance(block, 1.5f, -1);
    EXPECT_EQ(track()->current, 1);
    EXPECT_EQ(track()->stopped, 1);
    // The 0.5 left over after key 0 is dropped, not saved for the resume.
    EXPECT_EQ(track()->time, 0.0f);
    rvgPalAnimAdvance(block, 1.0f, -1);  // stopped: no change
    EXPECT_EQ(track()->current, 1);
    rvgPalAnimResume(block, -1);
    // Once resumed, the track leaves the negative key instead of stopping on it again.
    rvgPalAnimAdvance(block, 1.0f, -1);
    EXPECT_EQ(track()->current, 2);
}

TEST_F(PalAnimTest, ZeroLengthKeysEndInsteadOfLoopingForEver) {
    RvgPalAnimBlock* block = build(0, {0.0f, 0.0f});
    // No key can use up any time here, so subtracting durations would never finish, and a weight
    // of time over duration would be 0 / 0.
    rvgPalAnimAdvance(block, 1.0f, -1);
    EXPECT_EQ(track()->time, 0.0f);
    EXPECT_EQ(track()->weight, 1.0f);
    EXPECT_FALSE(std::isnan(track()->weight));
    rvgPalAnimAdvance(block, -1.0f, -1);
    EXPECT_EQ(track()->time, 0.0f);
    rvgPalAnimApply(track());
    // Which key the track ends on is left open; the palette just has to match it.
    EXPECT_EQ(clut(0) & 0xFF, track()->current == 0 ? 0x10u : 0x20u);
    // A zero-length key among others is passed over.
    block = build(0, {1.0f, 0.0f, 1.0f});
    // Key 0 takes 1.0 and key 1 nothing, which leaves 0.25 for key 2.
    rvgPalAnimAdvance(block, 1.25f, -1);
    EXPECT_EQ(track()->current, 2);
    EXPECT_EQ(track()->time, 0.25f);
}

TEST_F(PalAnimTest, PreviewLeavesTheTrackAndRelocationMovesReferences) {
    RvgPalAnimBlock* block = build(0, {2.0f, 2.0f});
    // Time 2.0 is the start of key 1: its colours reach the palette while the track stays on key
    // 0.
    rvgPalAnimPreview(block, 7, 2.0f);
    EXPECT_EQ(track()->current, 0);
    EXPECT_EQ(clut(0), 0x20202020u);
    // The same block moved 1024 bytes up and relocated there.
    std::memmove(memory_ + 1024 + 16, memory_ + 16, 1024 + 64 * 2);
    // Wipes the old block up to offset 1024, short of the moved one at 1040, so a reference left
    // unrelocated would find zeros.
    std::memset(memory_ + 16, 0, 1008);
    auto* moved = at<RvgPalAnimBlock>(1040);
    rvgPalAnimRelocate(moved, 1024);
    auto* t = at<RvgPalTrack>(1056);
    EXPECT_EQ(t->destination, 1280u);
    EXPECT_EQ(t->keys, 1536u);
    // Relocation reaches into the key list too: key 1's colours go from 1088 to 2112.
    EXPECT_EQ(at<RvgPalKey>(1536)[1].colours, 2112u);
    EXPECT_EQ(t->changed, 0);
}

}  // namespace
