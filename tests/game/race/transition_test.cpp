// The screen transitions' frames: what each draws when, and the busy square.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../dynamics/game_fp_mode.h"
#include "../gl/recorded_prims.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/flow/game_object.h"
#include "game/flow/transition.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"

namespace {

TEST(TransitionTest, DelayedFadeWaitsTenFramesAndShowsTheBusySquareFromFrame191) {
    auto* t = static_cast<DelayFadeoutTransitionObject*>(transitionInstance(1));
    ASSERT_NE(t, nullptr);
    t->start();
    for (int frame = 1; frame <= 260; ++frame) {
        const auto plan = t->nextFrame();
        EXPECT_EQ(plan.drawsKind, frame > 10) << frame;
        EXPECT_EQ(plan.busySquare, frame >= 191) << frame;
        // Blinks every 32 frames once shown: grey for 31, then black for 32.
        if (frame >= 191) {
            EXPECT_EQ(plan.busyGrey, ((frame - 190) & 32) == 0) << frame;
        }
    }
    t->start();  // a new use begins afresh
    EXPECT_FALSE(t->nextFrame().drawsKind);
}

TEST(TransitionTest, LineOutColumnsMeetInTheTwentyFirstFrame) {
    auto* t = static_cast<LineoutTransitionObject*>(transitionInstance(2));
    t->start();
    t->nextFrame();
    EXPECT_EQ(t->drawnWidth, 0);
    for (int frame = 2; frame <= 21; ++frame) {
        const auto plan = t->nextFrame();
        EXPECT_FALSE(plan.busySquare);
    }
    // Columns at every even x below 320 from both sides: 318 and 639 - 318 = 321 close the gap.
    EXPECT_EQ(t->drawnWidth, 320);
}

TEST(TransitionTest, CombBarFromTheFarLeftIsFirstDrawnInFrame14) {
    auto* t = static_cast<ComboutTransitionObject*>(transitionInstance(3));
    t->start();
    float first[ComboutTransitionObject::kBars];
    for (int i = 0; i < ComboutTransitionObject::kBars; ++i) {
        first[i] = t->bars[i];
        EXPECT_LE(t->bars[i], 0.0f);
        EXPECT_GE(t->bars[i], -320.0f);
    }
    t->start();
    for (int i = 0; i < ComboutTransitionObject::kBars; ++i) EXPECT_EQ(t->bars[i], first[i]);  // the same pattern
    t->bars[0] = -320.0f;
    for (int frame = 1; frame <= 14; ++frame) {
        t->nextFrame();
        EXPECT_EQ(t->drawn[0], frame == 14) << frame;
    }
}

TEST(TransitionTest, UnknownTypeChangesNothing) {
    EXPECT_EQ(transitionInstance(4), nullptr);
    auto* t = transitionInstance(0);
    t->value = 3;
    transitionStart(4, 9);
    EXPECT_EQ(t->value, 3);
}

// What a transition draws over the picture, read back from the frame's recorded sprites as
// pixel rectangles of the 640 x 448 screen with their colours.
class TransitionDrawTest : public testing::Test {
public:
    struct Rect {
        int x0, y0, x1, y1;
        uint32_t rgba;
        bool blended = false;  // the sprite's alpha blending bit (not compared)
        bool operator==(const Rect& o) const {
            return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && rgba == o.rgba;
        }
    };

    void SetUp() override {
        rvgWorldScale(0, 1, 1, 1);
        rvgContext.attribTop = 0;
        rvgContextReset();
        gfx_set_buffer(packet_, sizeof packet_);
        rvgBeginFrame();
        list_ = rvg_current_list();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgFlushState();
    }
    void TearDown() override {
        if (rvgFrameOpen()) rvgEndFrame();
    }

    static uint32_t primOf(const RvgCommand& c) { return recordedPrim(c); }
    static std::vector<RvgPrimVertex> verticesOf(const RvgCommand& c) { return recordedVertices(c); }

    // The sprites one frame of the transition draws.
    std::vector<Rect> frame(GameObject* t, FrameBuffer* into = nullptr) {
        const uint32_t first = list_->count();
        t->draw(into);
        const uint32_t last = list_->count();
        // The screen's corner in this state (field drawing: half-height rows) from a rectangle
        // drawn at (0, 0) after the frame.
        rvgColor(0u);
        rvgDrawRect(0, 0, 1, 1);
        const RvgPrimVertex corner = verticesOf(rvg_list_command(*list_, list_->count() - 1))[0];
        std::vector<Rect> out;
        for (uint32_t i = first; i < last; ++i) {
            const RvgCommand c = rvg_list_command(*list_, i);
            if (c.kind != RVG_PRIM) continue;
            EXPECT_EQ(primOf(c) & 7u, 6u) << "a sprite";
            const auto v = verticesOf(c);
            for (size_t k = 0; k + 1 < v.size(); k += 2)
                out.push_back({(v[k].x - corner.x) / 16, (v[k].y - corner.y) / 8, (v[k + 1].x - corner.x) / 16,
                               (v[k + 1].y - corner.y) / 8, v[k].rgba, (primOf(c) & 0x40u) != 0});
        }
        return out;
    }

    GameFpMode fp_;
    alignas(16) uint8_t packet_[64 * 1024];
    CommandList* list_ = nullptr;
};

// A grey as the colour-packing rule gives it in single precision: each of red, green and blue
// x 255 + 0.5 and alpha x 128 + 0.5, truncated (0.9 is stored just below 0.9: 229, not 230).
uint32_t packedGrey(float grey, float alpha) {
    GameFpMode fp;
    const volatile float g = grey, a = alpha;
    const uint32_t c = uint32_t(g * 255.0f + 0.5f), al = uint32_t(a * 128.0f + 0.5f);
    return al << 24 | c << 16 | c << 8 | c;
}
const uint32_t kBusyGrey = packedGrey(0.9f, 1.0f);
const uint32_t kBusyBlack = packedGrey(0.0f, 1.0f);
const uint32_t kHalfDark = packedGrey(0.1f, 0.5f);
const TransitionDrawTest::Rect kWhole{0, 0, 640, 448, 0};

TEST_F(TransitionDrawTest, FadesDarkenTheWholePictureAndTheBusySquareBlinksFrom180Frames) {
    struct Case {
        int type;
        int firstDrawn;    // frames before this one draw nothing
        uint32_t darken;   // the darkening colour
    };
    for (const Case c : {Case{0, 1, 0x0C0C0C0Cu}, Case{1, 11, kHalfDark}}) {
        TransitionObject* t = transitionInstance(c.type);
        t->start();
        for (int n = 1; n <= 260; ++n) {
            const std::vector<Rect> drawn = frame(t);
            std::vector<Rect> expected;
            if (n >= c.firstDrawn) {
                Rect whole = kWhole;
                whole.rgba = c.darken;
                expected.push_back(whole);
                // 180 drawn frames without it, then grey for 31 frames, black for 32, grey ...
                const int shown = n - c.firstDrawn + 1 - 180;
                if (shown >= 1) expected.push_back({20, 20, 36, 36, (shown & 32) ? kBusyBlack : kBusyGrey});
            }
            if (drawn.size() == 2) {
                EXPECT_TRUE(drawn[1].blended) << "the busy square is drawn with blending on";
            }
            ASSERT_EQ(drawn.size(), expected.size()) << "type " << c.type << " frame " << n;
            for (size_t i = 0; i < drawn.size(); ++i)
                EXPECT_TRUE(drawn[i] == expected[i]) << "type " << c.type << " frame " << n << " rect " << i << ": "
                                                     << drawn[i].x0 << "," << drawn[i].y0 << "-" << drawn[i].x1 << ","
                                                     << drawn[i].y1 << " " << std::hex << drawn[i].rgba;
        }
    }
}

TEST_F(TransitionDrawTest, LineOutDrawsBlackColumnsFromBothEdgesSixteenPixelsFurtherEachFrame) {
    TransitionObject* t = transitionInstance(2);
    t->start();
    // Two frames past the one where the columns meet in the middle.
    for (int n = 1; n <= 23; ++n) {
        const std::vector<Rect> drawn = frame(t);
        std::vector<Rect> expected;
        for (int i = 0; i < 16 * (n - 1); i += 2) {
            expected.push_back({i, 0, i + 1, 448, 0});
            expected.push_back({639 - i, 0, 640 - i, 448, 0});
        }
        ASSERT_EQ(drawn.size(), expected.size()) << "frame " << n;  // and never a busy square
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_TRUE(drawn[i] == expected[i]) << "frame " << n << " rect " << i;
            EXPECT_TRUE(drawn[i].blended) << "frame " << n << " rect " << i;
        }
    }
}

TEST_F(TransitionDrawTest, CombOutDarkensTheRowPairOfEveryBarLongerThanAPixel) {
    // The bars' starting lengths from the console's generator seeded with 100: state x 17 + 17,
    // the output the state XOR itself rotated by 16 bits, its low 23 bits the fraction of a float
    // in [1, 2), less 1, scaled to -320..0.
    std::vector<float> length;
    {
        GameFpMode fp;
        uint32_t state = 100;
        for (int i = 0; i < ComboutTransitionObject::kBars; ++i) {
            state = state * 17u + 17u;
            const uint32_t out = state ^ (state << 16 | state >> 16);
            const uint32_t bits = (out & 0x7FFFFFu) | 0x3F800000u;
            float one;
            std::memcpy(&one, &bits, 4);
            const volatile float fraction = one - 1.0f;
            length.push_back(-320.0f + fraction * 320.0f);
        }
    }
    auto* t = static_cast<ComboutTransitionObject*>(transitionInstance(3));
    t->start();
    for (int n = 1; n <= 30; ++n) {
        const std::vector<Rect> drawn = frame(t);
        std::vector<Rect> expected;
        for (int i = 0; i < ComboutTransitionObject::kBars; ++i)
            if (length[i] >= 1.0f) expected.push_back({0, 2 * i, int(length[i]), 2 * i + 2, 0x60202020u});
        ASSERT_EQ(drawn.size(), expected.size()) << "frame " << n;
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_TRUE(drawn[i].y0 == expected[i].y0 && drawn[i].y1 == expected[i].y1 && drawn[i].rgba == expected[i].rgba)
                << "frame " << n << " rect " << i;
            // A bar's end in whole pixels; the float steps may leave it one pixel short.
            EXPECT_NEAR(drawn[i].x1, expected[i].x1, 1) << "frame " << n << " rect " << i;
            EXPECT_EQ(drawn[i].x0, 0);
        }
        for (float& l : length) l += 80.0f / 3.0f;
    }
}

// An object without a drawing of its own makes its frame the draw buffer and clears its colour
// to transparent black.
TEST_F(TransitionDrawTest, AnObjectWithoutItsOwnDrawingClearsItsFrameToTransparentBlack) {
    class Plain : public GameObject {};
    Plain plain;
    FrameBuffer into;
    into.address = 0x1000 * 64;
    into.width = 640;
    into.height = 448;
    rvgClearColor(0xFF204060u);
    const std::vector<Rect> drawn = frame(&plain, &into);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rgba, 0u);
    // The whole buffer: its 448 rows read here as 896 half-height rows of the field drawing.
    EXPECT_EQ(drawn[0], (Rect{0, 0, 640, 896, 0}));
}

}  // namespace
