// The screen colour effects: the tone curves and the saturation matrix against a model of their
// formulas, and what the colour correction and the split capture upload and record.
#include <cmath>
#include <vector>

#include "game/gl/screen_effects.h"
#include "gl_fixture.h"

namespace {

// The tone curve in double precision: the game's single-precision value truncates to this or
// one below.
int toneModel(double p, double black, double white, int x) {
    // The parameter becomes k in 0..2, which weighs h against its square: p = 0.5 gives k = 1 and
    // a straight line, p = 0 leaves h squared (darker), p = 1 gives 2h - h squared (brighter).
    const double k = 2.0 * std::fmin(std::fmax(p, 0.0), 1.0);
    // Equal points would divide by zero; a slope of 0 puts every level at h = 0 instead, so the
    // whole curve is 0.
    const double s = white != black ? 1.0 / (white - black) : 0.0;
    double h = (x / 255.0 - black) * s;
    // Level 0 skips this clamp and can stay negative: with black 0.5 and white 1 it has h = (0 -
    // 0.5) x 2 = -1, while level 1 is held to 0.
    if (x != 0) h = std::fmin(std::fmax(h, 0.0), 1.0);
    const double v = (h * k + h * h * (1.0 - k)) * 255.0;
    return int(std::fmin(std::fmax(v, 0.0), 255.0));
}

TEST(ScreenEffects, ToneCurvesFollowTheirParameterBetweenTheBlackAndWhitePoints) {
    GameFpMode fp;
    struct Case {
        const char* name;
        float red, green, blue, black, white;
    };
    const Case cases[] = {
        {"linear", 0.5f, 0.5f, 0.5f, 0.0f, 1.0f},
        {"darkened, brightened, linear", 0.0f, 1.0f, 0.5f, 0.0f, 1.0f},
        {"a narrowed range", 0.25f, 0.75f, 0.5f, 0.2f, 0.8f},
        {"parameters beyond 0..1", -1.0f, 3.0f, 0.5f, 0.1f, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three bytes a level in the order red, green, blue: channel k of level x sits at 3x + k,
        // and 256 x 3 = 768.
        uint8_t table[768];
        pfxToneLevels(c.red, c.green, c.blue, c.black, c.white, table);
        const float p[3] = {c.red, c.green, c.blue};
        for (int x = 0; x < 256; ++x) {
            for (int k = 0; k < 3; ++k) {
                const int want = toneModel(p[k], c.black, c.white, x);
                const int got = table[3 * x + k];
                // The tolerance goes one way only: a single-precision product just short of a
                // whole number loses one to truncation, but a value above the model fails.
                EXPECT_TRUE(got == want || got == want - 1) << "level " << x << " channel " << k << ": " << got
                                                            << ", model " << want;
            }
        }
    }
    // Equal points: every level 0. Below the black point level 0 is not clamped: a darkening
    // curve squares -1 into full white, a linear one clamps it to 0.
    uint8_t table[768];
    pfxToneLevels(0.5f, 0.5f, 0.5f, 0.4f, 0.4f, table);
    EXPECT_EQ(std::vector<uint8_t>(table, table + 768), std::vector<uint8_t>(768, 0));
    pfxToneLevels(0.0f, 0.5f, 1.0f, 0.5f, 1.0f, table);
    EXPECT_EQ(table[0], 255);
    EXPECT_EQ(table[1], 0);
    // Blue has p = 1, so k = 2, and the unclamped h = -1 gives -2 + 1 x (1 - 2) = -3, held to 0.
    EXPECT_EQ(table[2], 0);
    EXPECT_EQ(table[3], 0);  // level 1 lies below the black point: clamped
    EXPECT_EQ(table[3 * 255], 255);
}

TEST(ScreenEffects, TheSaturationMatrixMixesGreyByItsWeights) {
    GameFpMode fp;
    // A row holds one input channel's shares of output red, green and blue, low byte first:
    // row(83, 19, 19) is 0x131353.
    auto row = [](uint32_t a, uint32_t b, uint32_t c) { return a | b << 8 | c << 16; };
    struct Case {
        float saturation;
        uint32_t rows[3];
    };
    // An entry is weight x r, plus o on the diagonal, truncated. At 0.5 the red row has 0.3 x 64 =
    // 19.2, kept as 19, and 19.2 + 64 = 83.2, kept as 83. At 3.0 o would be 384; it is held to
    // 255, so the matrix equals the one for 2.0.
    const Case cases[] = {
        {1.0f, {row(128, 0, 0), row(0, 128, 0), row(0, 0, 128)}},  // the identity
        {0.0f, {row(38, 38, 38), row(75, 75, 75), row(14, 14, 14)}},  // grey: 0.3, 0.59, 0.11 of 128
        {0.5f, {row(83, 19, 19), row(37, 101, 37), row(7, 7, 71)}},   // o = 64, r = 64
        {2.0f, {row(255, 0, 0), row(0, 255, 0), row(0, 0, 255)}},     // o = 255, r = 0
        {3.0f, {row(255, 0, 0), row(0, 255, 0), row(0, 0, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saturation);
        uint32_t rows[3];
        pfxSaturationMatrix(c.saturation, rows);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i], c.rows[i]) << "row " << i;
    }
}

// One 16-byte unit of a packet, lower 64 bits first. Packets are copied straight into an array of
// these, so the size must stay 16 bytes.
struct PfxUnit {
    uint64_t low, high;
};

// Runs the effects with game memory laid over packet_, so that the references in the recorded
// commands can be turned back into bytes and checked by the helpers below.
class ScreenEffectsTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        rvg_game_memory_set(packet_, sizeof packet_);
    }
    void TearDown() override {
        GlTest::TearDown();
        // A null base with a size of 2^32 covers the full range of a 32-bit reference, and packet_
        // is no longer the game memory once a test ends.
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    // The units of the frame's "gif" packets, one list each.
    static std::vector<std::vector<PfxUnit>> packets(const CommandList& list) {
        // The payload holds a 32-bit reference, then the length in 16-byte units. A reference that
        // does not resolve leaves a packet of zeros at its full length, so the field checks fail
        // instead of a null pointer being read.
        std::vector<std::vector<PfxUnit>> out;
        for (const RvgCommand& c : ofKind(list, RVG_GIF)) {
            uint32_t ref, units;
            std::memcpy(&ref, c.payload, 4);
            std::memcpy(&units, c.payload + 4, 4);
            const uint8_t* p = rvg_game_ptr(ref, units * 16);
            std::vector<PfxUnit> packet(units);
            if (p) std::memcpy(packet.data(), p, units * 16);
            out.push_back(packet);
        }
        return out;
    }
    // A 16 x 16 transfer's header: A+D BITBLTBUF, TRXPOS, TRXREG, TRXDIR, then the image tag.
    static void expectTransfer(const std::vector<PfxUnit>& p, uint32_t block, uint32_t psm, uint32_t quadwords) {
        ASSERT_EQ(p.size(), size_t(6 + quadwords));
        // The opening tag announces four loops of one A+D register each. In the units that follow,
        // the high word is the register's address and the low word its value.
        EXPECT_EQ(field(p[0].low, 0, 15), 4u);
        EXPECT_EQ(field(p[0].low, 60, 4), 1u);
        EXPECT_EQ(p[0].high, 0xEu);
        EXPECT_EQ(p[1].high, 0x50u);
        // Only the destination half of BITBLTBUF is checked: base block, buffer width in units of
        // 64 pixels, pixel format.
        EXPECT_EQ(field(p[1].low, 32, 14), block);
        EXPECT_EQ(field(p[1].low, 48, 6), 1u);
        EXPECT_EQ(field(p[1].low, 56, 6), psm);
        EXPECT_EQ(p[2].high, 0x51u);
        EXPECT_EQ(p[2].low, 0u);
        EXPECT_EQ(p[3].high, 0x52u);
        // Width in the low half, height in the high half.
        EXPECT_EQ(p[3].low, 16u | 16ull << 32);
        EXPECT_EQ(p[4].high, 0x53u);
        EXPECT_EQ(p[4].low, 0u);
        // The image tag counts its data in quadwords of 16 bytes: 256 pixels take 48 at three
        // bytes each and 64 at four.
        EXPECT_EQ(field(p[5].low, 0, 15), quadwords);
        EXPECT_EQ(field(p[5].low, 58, 2), 2u);  // IMAGE
    }
    // Checks the 8 x 32 image of 8-bit indices that both effects upload. Its 256 bytes fall into
    // eight groups of four rows, and the same shuffle is applied within each group of 32.
    static void expectIndexImage(const CommandList& list, uint32_t block) {
        const std::vector<RvgCommand> uploads = ofKind(list, RVG_UPLOAD);
        ASSERT_EQ(uploads.size(), 1u);
        RvgUploadPayload u;
        std::memcpy(&u, uploads[0].payload, sizeof u);
        EXPECT_EQ(u.block, block);
        EXPECT_EQ(u.fbw, 1u);
        EXPECT_EQ(u.psm, 0x13u);
        EXPECT_EQ(u.width, 8);
        EXPECT_EQ(u.height, 32);
        const uint8_t* image = rvg_game_ptr(u.pixels, 256);
        ASSERT_NE(image, nullptr);
        // Row group 2: 64 + (0-7, 16-23, 12-15, 8-11, 28-31, 24-27).
        const uint8_t group[32] = {64, 65, 66, 67, 68, 69, 70, 71, 80, 81, 82, 83, 84, 85, 86, 87,
                                   76, 77, 78, 79, 72, 73, 74, 75, 92, 93, 94, 95, 88, 89, 90, 91};
        EXPECT_EQ(std::vector<uint8_t>(image + 64, image + 96), std::vector<uint8_t>(group, group + 32));
        EXPECT_EQ(image[0], 0);
        // The last group starts at 224 and its last offset is 27, hence 251 and not 255.
        EXPECT_EQ(image[255], 251);
    }
};

TEST_F(ScreenEffectsTest, ColourCorrectionUploadsItsTablesAndRecordsItsCommand) {
    CommandList& list = begin();
    rvgDrawBuffer(0x70000, 0, 640, 448);
    // The format bits above the base address must not leak into the recorded source, which is
    // expected to be 0x2A00 alone.
    rvgContext.context[GS_TEX0] = 0x2A00 | 0x13ull << 20;
    rvgFlushState();
    // With the earlier state flushed and the marks cleared, the masks checked at the end hold just
    // what the effect itself marks.
    rvgContext.dirty = {0, 0};
    constexpr uint32_t kBase = 0x40000;
    // Each channel gets a different curve, so swapped channels would show in the table.
    pfxColourCorrect(0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f, kBase);

    // The tone table: a 16 x 16 PSMCT24 image in CLUT order (entry 8 holds level 16).
    const std::vector<std::vector<PfxUnit>> p = packets(list);
    ASSERT_EQ(p.size(), 1u);
    expectTransfer(p[0], (kBase + 2048) / 64, 0x01, 48);
    const uint8_t* image = reinterpret_cast<const uint8_t*>(p[0].data() + 6);
    const uint8_t* tone = pfxToneTable();
    for (int i : {0, 7, 8, 16, 24, 255}) {
        // CLUT order swaps bits 3 and 4 of the index: entry 8 holds level 16, entry 16 level 8,
        // while 7, 24 and 255 stay in place.
        const int level = (i & ~0x18) | (i & 8) << 1 | (i & 16) >> 1;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(image[3 * i + k], tone[3 * level + k]) << i;
    }
    // The table's 16 x 16 pixels take a word each, so the indices start 256 words after it: 2048 +
    // 256 = 2304.
    expectIndexImage(list, (kBase + 2304) / 64);

    const std::vector<RvgCommand> colour = ofKind(list, RVG_PFX_COLOUR);
    ASSERT_EQ(colour.size(), 1u);
    RvgPfxColourPayload c;
    std::memcpy(&c, colour[0].payload, sizeof c);
    EXPECT_EQ(c.source, 0x2A00u);
    EXPECT_EQ(c.destination, 0x70000u / 64);
    EXPECT_EQ(c.fbw, 10u);
    EXPECT_EQ(c.width, 640);
    EXPECT_EQ(c.height, 448);
    // The rows for saturation 0.5, the same numbers as in the matrix test above.
    EXPECT_EQ(c.matrix[0], 83u | 19u << 8 | 19u << 16);
    EXPECT_EQ(c.matrix[1], 37u | 101u << 8 | 37u << 16);
    EXPECT_EQ(c.matrix[2], 7u | 7u << 8 | 71u << 16);
    EXPECT_EQ(std::memcmp(c.table, tone, 768), 0);
    // The registers the effect disturbed go out again with the next draw.
    const uint32_t context = 1u << GS_FRAME | 1u << GS_XYOFFSET | 1u << GS_ZBUF | 1u << GS_SCISSOR | 1u << GS_ALPHA |
                             1u << GS_TEST | 1u << GS_CLAMP | 1u << GS_TEX2 | 1u << GS_TEX1 | 1u << GS_TEX0;
    // The same registers are marked in both 16-bit halves of the mask.
    EXPECT_EQ(rvgContext.dirty.context, context | context << 16);
    EXPECT_EQ(rvgContext.dirty.general, 1u << GS_COLCLAMP | 1u << GS_PABE | 1u << GS_PRMODECONT);
}

TEST_F(ScreenEffectsTest, TheSplitCaptureUploadsTheIdentityTableAndRecordsItsPlanes) {
    CommandList& list = begin();
    rvgContext.context[GS_TEX0] = 0x1C00;
    rvgFlushState();
    rvgContext.dirty = {0, 0};
    constexpr uint32_t kBase = 0x20000;
    pfxSplit(0x50000, 0x58000, 0x60000, 640, 224, kBase);

    const std::vector<std::vector<PfxUnit>> p = packets(list);
    ASSERT_EQ(p.size(), 1u);
    // Four bytes a pixel here, against three for the tone table: 16 x 16 x 4 = 1024 bytes, or 64
    // quadwords.
    expectTransfer(p[0], (kBase + 6144) / 64, 0x00, 64);
    const uint8_t* image = reinterpret_cast<const uint8_t*>(p[0].data() + 6);
    const struct {
        int entry;
        uint8_t value;
    } entries[] = {{0, 0}, {7, 7}, {8, 16}, {16, 8}, {24, 24}, {0x4A, 0x52}, {255, 255}};
    for (const auto& e : entries) {
        // All four bytes of an entry repeat its level, with the index bits swapped as before: 0x4A
        // has bit 3 set and bit 4 clear, giving 0x52.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(image[4 * e.entry + k], e.value) << e.entry;
    }
    expectIndexImage(list, (kBase + 6400) / 64);

    const std::vector<RvgCommand> split = ofKind(list, RVG_PFX_SPLIT);
    ASSERT_EQ(split.size(), 1u);
    uint32_t words[6];
    std::memcpy(words, split[0].payload, sizeof words);
    // The source comes from TEX0 already in blocks, the three destinations are word addresses
    // divided by 64, and the size is passed on unchanged.
    const uint32_t want[6] = {0x1C00, 0x50000 / 64, 0x58000 / 64, 0x60000 / 64, 640, 224};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(words[i], want[i]) << i;
    // Unlike the colour correction, the split marks FBA but neither ALPHA nor COLCLAMP.
    const uint32_t context = 1u << GS_FRAME | 1u << GS_XYOFFSET | 1u << GS_FBA | 1u << GS_ZBUF | 1u << GS_SCISSOR |
                             1u << GS_TEST | 1u << GS_CLAMP | 1u << GS_TEX2 | 1u << GS_TEX1 | 1u << GS_TEX0;
    EXPECT_EQ(rvgContext.dirty.context, context | context << 16);
    EXPECT_EQ(rvgContext.dirty.general, 1u << GS_PABE | 1u << GS_PRMODECONT);
}

}  // namespace
