// The lists of draw states: what tells two states apart for a driver that compiles its programs per
// state, and a frame's states checked against a warm-up's list.
#include <gtest/gtest.h>

#include "engine/d3d/rvg_draw_states.h"

namespace {

// The numbers are those of DXGI_FORMAT and of Direct3D 11's view dimensions, as the view kinds
// take them.
constexpr uint32_t kRgba8 = 28, kDepth24 = 45, kTexture2D = 4, kTexture2DMs = 6;

// Words not given stay as the key's construction leaves them, and the list tests need two keys
// built from the same words to be equal. There is no bounds check, so the list must not be longer
// than the key's words; the longest used here has ten.
RvgDrawStateKey state(std::initializer_list<uint64_t> words) {
    RvgDrawStateKey key;
    int i = 0;
    for (uint64_t w : words) key.words[i++] = w;
    return key;
}

TEST(DrawStateKinds, ASoftwareSamplerTellsPowerOfTwoSidesApart) {
    struct Case {
        uint32_t width, height;
        bool both_powers;
    } cases[] = {{256, 128, true}, {1, 1, true}, {640, 448, false}, {256, 96, false}, {96, 256, false}, {0, 0, false}};
    // A 64x64 view stands for the views with two power-of-two sides. 256x128 and 1x1 must give the
    // very same kind, while one odd side (256x96 or 96x256) is enough to differ, and a side of 0
    // is not a power of two.
    const uint64_t square = rvg_view_kind(kRgba8, kTexture2D, 64, 64, 1, 1);
    for (const Case& c : cases) {
        const uint64_t kind = rvg_view_kind(kRgba8, kTexture2D, c.width, c.height, 1, 1);
        EXPECT_EQ(kind == square, c.both_powers) << c.width << "x" << c.height;
    }
}

TEST(DrawStateKinds, FormatDimensionSamplesAndLevelsEachMakeAnotherKind) {
    // The base has sides that are not powers of two, so 320x224 further down shares its kind; a
    // size such as 256x128 would not.
    const uint64_t base = rvg_view_kind(kRgba8, kTexture2D, 640, 448, 1, 1);
    EXPECT_NE(base, rvg_view_kind(kDepth24, kTexture2D, 640, 448, 1, 1));
    EXPECT_NE(base, rvg_view_kind(kRgba8, kTexture2DMs, 640, 448, 1, 1));
    EXPECT_NE(base, rvg_view_kind(kRgba8, kTexture2D, 640, 448, 4, 1));
    // A software sampler reads one level without choosing among levels.
    EXPECT_NE(base, rvg_view_kind(kRgba8, kTexture2D, 640, 448, 1, 2));
    // Only "more than one level" goes into the kind, so 2 and 10 levels are the same and 0 counts
    // with 1.
    EXPECT_EQ(rvg_view_kind(kRgba8, kTexture2D, 640, 448, 1, 2), rvg_view_kind(kRgba8, kTexture2D, 640, 448, 1, 10))
        << "how many levels beyond one is no part of a program";
    EXPECT_EQ(base, rvg_view_kind(kRgba8, kTexture2D, 640, 448, 1, 0)) << "a view of no level reads none to choose from";
    EXPECT_EQ(base, rvg_view_kind(kRgba8, kTexture2D, 320, 224, 1, 1)) << "the size itself is no part of a program";
    // A view of format 0 (typeless) is still a view bound, unlike none.
    EXPECT_NE(rvg_view_kind(0, 0, 0, 0, 1, 1), 0u);
}

// The log names a state's textures and targets by these parts: each comes back as it went in.
TEST(DrawStateKinds, AKindGivesBackItsFormatDimensionSamplesSidesAndLevels) {
    // The row with 0xFFFF and 0xFF fills 16 bits of format and 8 each of dimension and samples, so
    // a part that spilled into its neighbour would come back changed.
    struct Case {
        uint32_t format, dimension, width, height, samples, levels;
        bool powers_of_two;
    } cases[] = {{kRgba8, kTexture2D, 256, 128, 1, 9, true},  {kDepth24, kTexture2DMs, 640, 448, 4, 1, false},
                 {0, 0, 0, 0, 1, 0, false},                   {0xFFFF, 0xFF, 1, 1, 0xFF, 1, true},
                 {kRgba8, kTexture2D, 3, 4, 8, 2, false}};
    for (const Case& c : cases) {
        const RvgViewKindParts p =
            rvg_view_kind_parts(rvg_view_kind(c.format, c.dimension, c.width, c.height, c.samples, c.levels));
        EXPECT_TRUE(p.bound);
        EXPECT_EQ(p.format, c.format);
        EXPECT_EQ(p.dimension, c.dimension);
        EXPECT_EQ(p.samples, c.samples);
        EXPECT_EQ(p.powers_of_two, c.powers_of_two) << c.width << "x" << c.height;
        // The count of levels is not kept, only whether there is more than one: 9 and 2 give true,
        // 1 and 0 give false.
        EXPECT_EQ(p.levels, c.levels > 1) << c.levels << " levels";
    }
    // Kind 0 is kept for no view at all, which is why even the all-zero row above must come back
    // as bound.
    EXPECT_FALSE(rvg_view_kind_parts(0).bound) << "no view";
}

TEST(DrawStateLists, EachStateIsListedOnceInTheOrderFirstSeen) {
    RvgDrawStateList list;
    const RvgDrawStateKey a = state({1, 2, 3}), b = state({1, 2, 4}), c = state({0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_TRUE(list.add(a));
    EXPECT_TRUE(list.add(b));
    // An equal key built anew is refused, so keys are compared by their words; the refusal leaves
    // the order as it was, with a still at 0.
    EXPECT_FALSE(list.add(state({1, 2, 3})));
    EXPECT_TRUE(list.add(c)) << "a state differing only in a late word";
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.at(0), a);
    EXPECT_EQ(list.at(1), b);
    EXPECT_EQ(list.at(2), c);
    EXPECT_TRUE(list.contains(b));
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    // Clearing must empty what contains() looks in as well as the ordered list, or a cleared state
    // would be refused when added again.
    EXPECT_FALSE(list.contains(a));
}

TEST(DrawStateChecks, AFramesStatesNotWarmedUpAreNamedOnceEachWithWhereTheyCameFirst) {
    RvgDrawStateList warmed;
    warmed.add(state({1}));
    warmed.add(state({2}));
    RvgDrawStateCheck check;
    // The draws of three frames: frame 1 draws states 1, 3 and 2; frame 2 draws 3 again and 1;
    // frame 3 draws 4 and 3.
    const struct {
        uint32_t frame;
        uint64_t state;
        uint32_t section;
    } draws[] = {{1, 1, 1}, {1, 3, 1}, {1, 2, 1}, {2, 3, 2}, {2, 1, 8}, {3, 4, 8}, {3, 3, 0}};
    for (const auto& d : draws) {
        // note() takes no frame number, so the frame has to be set before it for missing_frames to
        // be right.
        check.frame = d.frame;
        check.note(state({d.state}), warmed, d.section);
    }
    // The distinct states drawn are 1, 3, 2 and 4, warmed or not; only 3 and 4 are missing from
    // the warm-up.
    EXPECT_EQ(check.drawn.size(), 4u);
    ASSERT_EQ(check.missing.size(), 2u);
    EXPECT_EQ(check.missing[0], state({3}));
    EXPECT_EQ(check.missing[1], state({4}));
    // The sections and frames run parallel to missing, one entry per state: 3 came first in frame
    // 1, section 1, and 4 in frame 3, section 8. The later draws of 3, in sections 2 and 0, must
    // not replace its entry.
    EXPECT_EQ(check.missing_sections, (std::vector<uint32_t>{1, 8}));
    EXPECT_EQ(check.missing_frames, (std::vector<uint32_t>{1, 3}));
    check.clear();
    // Frames count from 1 after a clear, not from 0.
    EXPECT_EQ(check.frame, 1u);
    check.note(state({2}), warmed, 1);
    // State 2 was also drawn before the clear, so a count of 1 shows that the drawn list started
    // afresh.
    EXPECT_EQ(check.drawn.size(), 1u);
    EXPECT_TRUE(check.missing.empty());
    EXPECT_TRUE(check.missing_sections.empty());
    EXPECT_TRUE(check.missing_frames.empty());
}

}  // namespace
