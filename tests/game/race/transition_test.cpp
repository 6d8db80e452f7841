// The screen transitions' frames: what each draws when, and the busy square.
#include <gtest/gtest.h>

#include "game/flow/transition.h"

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

}  // namespace
