// An entry car's date stamp, its Doppler factor, where its sound is heard from and the ghost copy.
#include <gtest/gtest.h>

#include "../dynamics/game_fp_mode.h"
#include "game/race/setup/race_entry_car.h"

namespace {

TEST(RaceEntryCarTest, DateStampFromTheConsoleClock) {
    // {status, second, minute, hour, 0, day, month, year}, in BCD: 13 May 2005, 10:20:30.
    const uint8_t clock[8] = {0, 0x30, 0x20, 0x10, 0, 0x13, 0x05, 0x05};
    EXPECT_EQ(raceDateStampFromClock(clock), 0x07D5050D0A141E00ull);
    RaceEntryCar car;
    EXPECT_EQ(car.dateStamp >> 48 >= 2000, true);
    EXPECT_STREQ(car.driverName, "SESSION BEST");
    const uint64_t given = 0x07D5050D0A141E00ull;
    car.setDate(&given);
    EXPECT_EQ(car.dateStamp, given);
}

TEST(RaceEntryCarTest, DopplerFactor) {
    GameFpMode mode;
    const float still[3] = {0, 0, 0};
    const float listener[3] = {0, 0, 0};
    const float car[3] = {0, 10, 0};
    const float towards[3] = {0, 5.524167f, 0};
    const float away[3] = {0, -5.524167f, 0};
    const float carAway[3] = {0, 5.524167f, 0};
    EXPECT_EQ(raceDopplerFactor(listener, still, car, still), 1.0f);
    EXPECT_EQ(raceDopplerFactor(listener, towards, car, still), 2.0f);
    EXPECT_EQ(raceDopplerFactor(listener, away, car, still), 0.0f);
    EXPECT_EQ(raceDopplerFactor(listener, still, car, carAway), 0.5f);
    EXPECT_EQ(raceDopplerFactor(listener, towards, listener, still), 1.0f + 0.0f);  // same place: n is 0
    // A listener away from the world's origin, the car on its -x side: moving -x it closes in.
    const float aside[3] = {10, 0, 0}, carBehind[3] = {4, 0, 0}, towardsMinusX[3] = {-5.524167f, 0, 0};
    EXPECT_EQ(raceDopplerFactor(aside, towardsMinusX, carBehind, still), 2.0f);
}

TEST(RaceEntryCarTest, CarsAreHeardFromTheViewsSpace) {
    GameFpMode mode;
    // A camera at (10, 2, 5) looking along the world's -x: its view matrix in row-vector form,
    // world x to the view's z, world z to the view's -x, then the eye's place.
    const float view[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 5, -2, -10, 1};
    const struct {
        float world[3], heard[3];
    } cases[] = {
        {{4, 2, 5}, {0, 0, -6}},   // 6 m ahead
        {{10, 2, 2}, {3, 0, 0}},   // 3 m to the right
        {{10, 7, 5}, {0, 5, 0}},   // above
        {{12, 2, 5}, {0, 0, 2}},   // behind
    };
    for (const auto& c : cases) {
        float out[3];
        raceViewSpace(view, c.world, out);
        for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(out[a], c.heard[a]) << c.world[0] << " " << c.world[2];
    }
}

TEST(RaceEntryCarTest, GhostCopiesTheDriverButWaitsForItsModel) {
    RaceEntryCar player, ghost;
    player.information.carCode = 42;
    player.information.inputId = 256;
    player.setupValue1 = 3;
    player.wheelMode = 2;
    player.aidsAllowed = 0;
    player.vibration = 1;
    player.startNumber = 5;
    player.lapTimes.add(61000);
    ghost.copyFrom(player, 1);
    EXPECT_EQ(ghost.information.carCode, 42u);
    EXPECT_EQ(ghost.information.inputId, 1);
    EXPECT_EQ(ghost.setupValue1, 3);
    EXPECT_EQ(ghost.wheelMode, 2);
    EXPECT_EQ(ghost.aidsAllowed, 0);
    EXPECT_EQ(ghost.vibration, 0);
    EXPECT_EQ(ghost.startNumber, 5);
    EXPECT_EQ(ghost.lapTimes.lapAt(0), 61000u);
    EXPECT_EQ(ghost.modelReady, 0);
    EXPECT_EQ(ghost.finishModelCopy(), 1);
    EXPECT_EQ(ghost.modelReady, 1);
    EXPECT_EQ(ghost.finishModelCopy(), 0);
}

}  // namespace

// The ghost races the run's car as worn: it keeps the condition the run had when the player's
// entry is given the garage car's newer condition for the next run; a car without one (an
// arcade car) makes a ghost without one, whatever the ghost's entry held before.
TEST(RaceEntryCarTest, GhostKeepsTheConditionOfTheRunItCopies) {
    RaceEntryCar player, ghost;
    player.savedCondition.engine = 520000.0f;
    player.savedCondition.oil = 120000.0f;
    player.savedCondition.setOdometer(40000);
    player.condition = &player.savedCondition;
    ghost.copyFrom(player, 0);
    ASSERT_NE(ghost.condition, nullptr);
    player.savedCondition.engine = 530000.0f;  // the garage car after the run, given for the next
    player.savedCondition.setOdometer(40200);
    EXPECT_EQ(ghost.condition->engine, 520000.0f);
    EXPECT_EQ(ghost.condition->oil, 120000.0f);
    EXPECT_EQ(ghost.condition->odometer, 40000u);

    RaceEntryCar arcade;
    ghost.copyFrom(arcade, 0);
    EXPECT_EQ(ghost.condition, nullptr) << "a car in new condition";
}

TEST(RaceEntryCarTest, TheCourseLightingChoosesTheModelFolder) {
    struct Case {
        uint32_t flags;
        int kind;
        const char* path;
    };
    // Evening wins over night; other flags leave the day models.
    const Case cases[] = {{0, 0, "cars/day/"}, {0x8000, 1, "cars/night/"}, {0x80000, 3, "cars/eve/"},
                          {0x88000, 3, "cars/eve/"}, {0x7FFF | 0x70000, 0, "cars/day/"}};
    for (const Case& c : cases) {
        EXPECT_EQ(raceCarModelKind(c.flags), c.kind) << std::hex << c.flags;
        char path[64];
        ASSERT_TRUE(raceCarModelPath(c.kind, 5, path, sizeof path));
        EXPECT_EQ(std::string(path), std::string(c.path) + "m5.mdl") << std::hex << c.flags;
    }
}
