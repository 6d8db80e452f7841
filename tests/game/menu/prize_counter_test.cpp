// The prize money counter's pace and ticks, which prize screen a race's prize gives, and what the
// prize books into the game status.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/prize_counter.h"
#include "game/save/game_status.h"
#include "menu_fixture.h"

namespace kzqx_menu {
namespace {

// Steps a money counter frame by frame and compares its value, speed and sound effects with worked
// figures, then checks two tables of race results against the screen chosen and the status booked.
// The sound port is global, so each counter test installs its own recorder before the counter
// exists and clears the port when the scope ends. Clearing sets null instead of the earlier port,
// so two scopes must not nest. The two table tests use no sound.
struct SoundScope {
    SoundScope() { setSoundPort(&sound); }
    ~SoundScope() { setSoundPort(nullptr); }
    RecordedSound sound;
};

TEST(PrizeCounter, WarmsUpSlowlyThenRunsToItsTargetExactly) {
    SoundScope scope;
    PrizeCounter counter(1000, 1000 + 2500000);
    // 91 frames at 5/21 credits a frame before the counter speeds up.
    for (int i = 0; i < 91; ++i) counter.step();
    EXPECT_EQ(counter.state, PrizeCounter::kRunning);
    // 91 x 5/21 is 21.67, and just the whole credits show: 21 on top of the starting 1000.
    EXPECT_EQ(counter.current, 1000 + 21);
    int frames = 91;
    // The frame limit turns a counter that never finishes into a failed check instead of a hang.
    while (!counter.done() && frames < 2000) {
        counter.step();
        ++frames;
        ASSERT_LE(counter.current, counter.target);
    }
    EXPECT_TRUE(counter.done());
    EXPECT_EQ(counter.current, 1000 + 2500000);
    EXPECT_EQ(counter.remaining(), 0);
    // The acceleration grows 5.27 a frame to 474.5: 2.5 million takes well under 20 s.
    EXPECT_LT(frames, 91 + 1200);
    EXPECT_GT(frames, 91 + 60);
}

TEST(PrizeCounter, SpeedIsCappedWhenItRunsLong) {
    SoundScope scope;
    // 2^40 is far out of reach: 3000 frames at about 142,000 credits cover some 427 million, so
    // the run cannot end before the cap shows.
    PrizeCounter counter(0, int64_t(1) << 40);
    float fastest = 0;
    for (int i = 0; i < 3000; ++i) {
        counter.step();
        if (counter.speed > fastest) fastest = counter.speed;
    }
    EXPECT_GE(fastest, 142345.125f);
    // The speed may overshoot the threshold by the step that crosses it; the margin allows two
    // full steps, 949 in all.
    EXPECT_LT(fastest, 142345.125f + 2 * 474.5f);
}

TEST(PrizeCounter, TicksAtMostEveryThirdFrame) {
    for (float multiplier : {1.0f, 3.0f}) {
        // A fresh recorder for each multiplier keeps the first run's ticks out of the second's
        // count.
        SoundScope scope;
        PrizeCounter counter(0, 100000000);
        counter.multiplier = multiplier;
        int frames = 0;
        while (!counter.done()) {
            counter.step();
            ++frames;
        }
        const int ticks = int(scope.sound.effects.size());
        for (int e : scope.sound.effects) EXPECT_EQ(e, 3);
        EXPECT_GT(ticks, 0);
        // Whole division rounds down: 11 frames allow 3 ticks. Tripling the count's pace must not
        // bring the ticks closer together.
        EXPECT_LE(ticks, frames / 3) << multiplier;
    }
}

TEST(PrizeCounter, HurryingTriplesTheWarmUp) {
    SoundScope scope;
    PrizeCounter counter(0, 1000000);
    counter.multiplier = 3;
    for (int i = 0; i < 21; ++i) counter.step();
    // At the normal pace the same frames would give only 5.
    EXPECT_EQ(counter.current, 15);  // 21 frames of 15/21
}

TEST(PrizeScreens, ChosenByKindMoneyAndPlace) {
    struct Case {
        int64_t money;
        // Places count from 0, so 2 is third.
        int place, kind;
        bool consolation;
        PrizeScreen screen;
    } cases[] = {
        {5000, 0, 5, false, PrizeScreen::kCareerTrophy},
        {5000, 2, 8, false, PrizeScreen::kCareerTrophy},
        {5000, 1, 6, true, PrizeScreen::kConsolation},
        {5000, 3, 7, false, PrizeScreen::kConsolation},   // fourth, flag clear
        {5000, -1, 7, false, PrizeScreen::kConsolation},  // no place
        {0, 0, 5, false, PrizeScreen::kNone},             // a career prize of nothing
        {-1, 0, 5, false, PrizeScreen::kNone},
        {0, 0, 1, false, PrizeScreen::kArcadeTrophy},
        {0, 2, 4, false, PrizeScreen::kArcadeTrophy},
        {0, 3, 2, false, PrizeScreen::kNone},             // arcade after third
        {100, 0, 0, false, PrizeScreen::kNone},
        {100, 0, 9, false, PrizeScreen::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prizeScreenFor(c.money, c.place, c.kind, c.consolation), c.screen)
            << c.money << " " << c.place << " " << c.kind;
}

// In the career rows the flag is bit 3 x (kind - 5) + place: kind 8 in place 2 gives 9 + 2 = 11,
// which is 0x800.
TEST(PrizeScreens, BookTheMoneyTrophiesAndFlags) {
    struct Case {
        PrizeScreen screen;
        int64_t money;
        int place, kind;
        // The balance expected after booking, not the amount added.
        int64_t credits;
        int32_t trophies;
        uint32_t flags;
    } cases[] = {
        {PrizeScreen::kCareerTrophy, 30000, 0, 5, 130000, 1, 0x1},
        {PrizeScreen::kCareerTrophy, 30000, 1, 6, 130000, 1, 0x10},
        {PrizeScreen::kCareerTrophy, 30000, 2, 8, 130000, 1, 0x800},
        {PrizeScreen::kConsolation, 2000, 4, 7, 102000, 0, 0x10000},
        {PrizeScreen::kArcadeTrophy, 0, 0, 3, 100000, 1, 0x4000},
        {PrizeScreen::kArcadeTrophy, 0, 1, 3, 100000, 1, 0},
        {PrizeScreen::kNone, 30000, 0, 5, 100000, 0, 0},
    };
    for (const Case& c : cases) {
        kzqx_game::GameStatus status;
        status.fixed.credits = 100000;
        // A start other than zero shows that the prize is added to the total and does not replace
        // it.
        status.fixed.totalPrizeMoney = 7;
        status.fixed.trophyCount = 0;
        status.fixed.prizeScreenFlags = 0;
        bookPrize(status, c.screen, c.money, c.place, c.kind);
        EXPECT_EQ(status.fixed.credits, c.credits) << c.kind << " " << c.place;
        // The total must grow by just what the credits gained: 30000 won gives 30007, and no
        // screen leaves 7.
        EXPECT_EQ(status.fixed.totalPrizeMoney, 7 + c.credits - 100000);
        EXPECT_EQ(status.fixed.trophyCount, c.trophies);
        EXPECT_EQ(status.fixed.prizeScreenFlags, c.flags) << c.kind << " " << c.place;
    }
}

}  // namespace
}  // namespace kzqx_menu
