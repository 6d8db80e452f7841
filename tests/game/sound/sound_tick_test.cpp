// The sound tick clock: ticks due, the frame hand-out with its stall rule, and the handler's.
#include <gtest/gtest.h>

#include "game/sound/sound_tick.h"

namespace {
uint64_t g_blanks = 0;
double g_now = 0.0;
bool g_paused = false;
uint64_t test_blanks() {
    return g_blanks;
}
double test_clock() {
    return g_now;
}
}  // namespace

// The frame step's pause, as the game provides it.
bool frame_step_paused() {
    return g_paused;
}

class SoundTickTest : public testing::Test {
protected:
    void SetUp() override {
        g_blanks = 1000;
        g_now = 5.0;
        g_paused = false;
        kzqx_sound::soundTickSetSourcesForTest(test_blanks, test_clock);
        kzqx_sound::soundTickResetForTest();
    }
    void TearDown() override { kzqx_sound::soundTickSetSourcesForTest(nullptr, nullptr); }
};

TEST_F(SoundTickTest, FirstReadingIsZeroWhateverTheCount) {
    EXPECT_EQ(sound_tick_pending(), 0);
    g_blanks += 3;
    EXPECT_EQ(sound_tick_pending(), 3);
    EXPECT_EQ(sound_tick_time(), -1.0);  // outside a tick
}

TEST_F(SoundTickTest, FrameHandsOutAtMostOneAheadOfTheBlanks) {
    sound_tick_frame(1.0);  // due 0: handed out, due -1
    EXPECT_EQ(sound_tick_pending(), -1);
    g_now += 0.016;
    sound_tick_frame(1.016);  // ran ahead: nothing
    EXPECT_EQ(sound_tick_pending(), -1);
}

TEST_F(SoundTickTest, StallDropsTheBacklogToOneTick) {
    sound_tick_frame(1.0);
    g_blanks += 11;  // 10 due
    ASSERT_EQ(sound_tick_pending(), 10);
    g_now += 0.3;
    sound_tick_frame(1.3);
    EXPECT_EQ(sound_tick_pending(), 0);
}

TEST_F(SoundTickTest, HandlerKeepsTheSoundGoingOnlyWhenFarBehind) {
    sound_tick_pending();
    g_blanks += 4;
    EXPECT_EQ(sound_tick_vblank(), 0);  // 4 due: the frames catch up
    g_blanks += 1;
    g_paused = true;
    EXPECT_EQ(sound_tick_vblank(), 0);  // the paused game holds its sound
    g_paused = false;
    EXPECT_EQ(sound_tick_vblank(), 1);
    EXPECT_EQ(sound_tick_pending(), 4);
    EXPECT_EQ(sound_tick_vblank(), 0);  // one tick a call
}
