// The gameplay options against their rules: the challenges' figures by day and Money Decay over
// days, the car multipliers' factors by driver and kind, the surfaces, a saved race's option area
// carried through a replay's race unchanged, and the realistic rev limiter's fuel within a step.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "files/settings/settings.h"
#include "game/dynamics/car_dynamics.h"
#include "game/options/car_multipliers.h"
#include "game/options/gear_shift.h"
#include "game/options/pc_challenge.h"
#include "game/options/rev_limiter.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race_options.h"
#include "game/save/game_status.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

TEST(ChallengeFigures, ByDay) {
    struct Row {
        int day;
        int64_t money;
        int power, size;
    };
    const Row rows[] = {
        {1, 0, 10000, 1000},     {2, 50, 9975, 998},     {9, 400, 9800, 984},   {10, 500, 9775, 982},
        {11, 1000, 9750, 980},   {376, 183500, 625, 250}, {380, 185500, 525, 250}, {381, 186000, 500, 250},
        {409, 200000, 500, 250}, {500, 200000, 500, 250},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.day);
        EXPECT_EQ(challenge_money_decay(r.day), r.money);
        EXPECT_EQ(challenge_car_power(r.day), r.power);
        EXPECT_EQ(challenge_course_size(r.day), r.size);
    }
}

TEST(ChallengeFigures, MoneyText) {
    const struct {
        int64_t value;
        const char* text;
    } rows[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {200000, "200,000"}, {-1234567, "-1,234,567"}, {20000000, "20,000,000"}};
    for (const auto& r : rows) {
        char text[32];
        challenge_money_text(r.value, text, sizeof text);
        EXPECT_STREQ(text, r.text);
    }
}

TEST(ChallengeModes, MoneyDecayOverDaysAndALicencePause) {
    kzqx_game::GameStatus status;
    status.reset();
    settings_set_challenge(0, true);
    status.fixed.credits = 1000;
    const struct {
        int day;
        int64_t credits;
    } days[] = {{10, 500}, {11, 0}, {12, 0}};
    for (const auto& d : days) {
        status.fixed.day = d.day;
        challenge_next_day(&status);
        EXPECT_EQ(status.fixed.credits, d.credits) << d.day;
    }
    // A licence on day 20 keeps days 21..30 free; day 31 decays; a second licence moves the end.
    status.fixed.credits = 100000;
    status.fixed.day = 20;
    challenge_licence_earned(&status, 1);
    for (int day = 21; day <= 30; ++day) {
        status.fixed.day = day;
        challenge_next_day(&status);
        if (day == 25) challenge_licence_earned(&status, 2);
    }
    EXPECT_EQ(status.fixed.credits, 100000);
    EXPECT_EQ(status.licencePauseDay(), 35);
    for (int day = 31; day <= 36; ++day) {
        status.fixed.day = day;
        challenge_next_day(&status);
    }
    EXPECT_EQ(status.fixed.credits, 100000 - (36 - 9) * 500);
    settings_set_challenge(0, false);
}

TEST(ChallengeModes, StateOfEachMode) {
    const int expected[] = {1, 0, 2, 2, 2, 1, 3, 2, 2, 1, 1, 0, 0, 0, 1};
    for (int mode = 0; mode < 15; ++mode) EXPECT_EQ(challenge_state_for_mode(mode), expected[mode]) << mode;
}

// A championship's scope runs as a career race whatever state it began in (decay and shrinkage
// of day 10: 97.75% power, a course of 982 thousandths), then gives the state it found back: a
// licence test's (no decay, the course shrunk) or the menus' (neither).
TEST(ChallengeModes, AChampionshipScopeRestoresTheStateItFound) {
    kzqx_game::GameStatus status;
    status.reset();
    status.fixed.day = 10;
    kzqx_game::GameStatus* const saved = gameStatus;
    gameStatus = &status;
    settings_set_challenge(1, true);
    settings_set_challenge(2, true);
    const struct {
        int before;
        int32_t powerAfter, sizeAfter;
    } cases[] = {{3, 0, 982}, {1, 0, 0}, {0, 0, 0}, {2, 9775, 982}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        challenge_set_state(c.before);
        challenge_scope_begin();
        EXPECT_EQ(challenge_car_decay_power(), 9775);
        EXPECT_EQ(challenge_course_shrinkage(), 982);
        challenge_scope_end();
        EXPECT_EQ(challenge_car_decay_power(), c.powerAfter);
        EXPECT_EQ(challenge_course_shrinkage(), c.sizeAfter);
    }
    challenge_set_state(0);
    settings_set_challenge(1, false);
    settings_set_challenge(2, false);
    gameStatus = saved;
}

TEST(CarMultipliers, FactorsByDriverAndKind) {
    RaceOrganization race;
    RaceCarMultipliers r;
    r.multiplier[0][0] = 0;    // no tyre wear for the players
    r.multiplier[1][1] = 150;  // the computer's power
    r.multiplier[2][1] = 50;   // the computer's grip
    car_multipliers_store(race, r, "test");
    const struct {
        int driverKind, kind;
        float factor;
    } rows[] = {{0, 0, 0.0f}, {2, 0, 1.0f}, {2, 1, 1.5f}, {0, 1, 1.0f}, {2, 2, 0.5f}, {0, 2, 1.0f}, {1, 2, 1.0f}, {3, 1, 1.0f}};
    for (const auto& row : rows) {
        EXPECT_FLOAT_EQ(car_multiplier(&race, row.driverKind, row.kind), row.factor) << row.driverKind << " " << row.kind;
    }
    // Car Decay replaces the players' power; the computer's keeps its own.
    const RaceCarMultipliers decayed = car_multipliers_with_decay(r, 9975);
    car_multipliers_store(race, decayed, "test");
    EXPECT_FLOAT_EQ(car_multiplier(&race, 0, 1), 0.9975f);
    EXPECT_FLOAT_EQ(car_multiplier(&race, 2, 1), 1.5f);
    // Day 1's full power is no decay; a neutral record is not kept.
    RaceCarMultipliers strong;
    strong.multiplier[1][0] = 150;
    const RaceCarMultipliers dayOne = car_multipliers_with_decay(strong, 10000);
    EXPECT_EQ(dayOne.carDecayPower, 0);
    EXPECT_TRUE(dayOne.neutral());
    car_multipliers_store(race, dayOne, "test");
    RaceCarMultipliers out;
    EXPECT_FALSE(car_multipliers_of_race(&race, &out));
    EXPECT_FLOAT_EQ(car_multiplier(&race, 0, 1), 1.0f);
}

TEST(CarMultipliers, SurfacesGripAndResistance) {
    RaceOrganization race, other;
    RaceCarMultipliers r;
    r.surface[3][0] = 1000;  // sand grip 10.00
    r.surface[3][1] = 0;     // sand resistance 0
    r.surface[14][1] = 2550;
    car_multipliers_store(race, r, "test");
    surfaces_select(&race);
    EXPECT_EQ(surface_override(3), 1000);
    EXPECT_EQ(surface_override(14), -1);
    EXPECT_EQ(surface_override(16), -1);
    surfaces_clear();
    EXPECT_EQ(surface_override(3), -1);
    EXPECT_FLOAT_EQ(surface_factor(&race, 3, 0.1f), 0.0f);
    EXPECT_FLOAT_EQ(surface_factor(&race, 14, 0.1f), 25.5f);
    EXPECT_FLOAT_EQ(surface_factor(&race, 0, 0.1f), 0.1f);
    EXPECT_FLOAT_EQ(surface_factor(&other, 3, 0.2f), 0.2f);
    car_multipliers_forget(&race);
}

// A race's options go into its saved race's area; the replay's race takes them back and writes
// the same bytes.
// The record a race takes at its set-up holds the settings' surfaces at their surface codes.
TEST(CarMultipliers, TheRaceRecordTakesTheSettingsSurfaces) {
    settings_set_surface_factor(4, 0, 61);    // gravel grip
    settings_set_surface_factor(3, 1, 2549);  // sand resistance
    const RaceCarMultipliers r = car_multipliers_settings_record();
    EXPECT_EQ(r.surface[4][0], 61);
    EXPECT_EQ(r.surface[3][1], 2549);
    settings_set_surface_factor(4, 0, -1);
    settings_set_surface_factor(3, 1, -1);
    const RaceCarMultipliers own = car_multipliers_settings_record();
    EXPECT_EQ(own.surface[4][0], -1) << "the game's own";
    EXPECT_EQ(own.surface[3][1], -1);
}

TEST(SavedRaceArea, CarriedThroughAReplayBitForBit) {
    RaceOrganization live, replay;
    RaceCarMultipliers r;
    r.multiplier[0][1] = 0;
    r.multiplier[2][0] = 120;
    r.surface[5][0] = 80;
    r.surface[5][1] = 20;
    car_multipliers_store(live, car_multipliers_with_decay(r, 9975), "test");
    rev_limiter_set(live, true, "test");

    SavedRaceOptions saved;
    car_multipliers_to_saved_race(saved, live);
    rev_limiter_to_saved_race(saved, live);
    uint8_t area[128] = {};
    savedRaceOptionsWrite(area, saved);
    // The tags stand at their places: "TUNC" with the decay power third, "SRAW", the 'R' mark.
    EXPECT_EQ(std::memcmp(area + 32, "TUNC", 4), 0);
    EXPECT_EQ(area[36 + 4] | area[36 + 5] << 8, 9975);
    EXPECT_EQ(std::memcmp(area + 48, "SRAW", 4), 0);
    EXPECT_EQ(area[22], 'R');
    EXPECT_EQ(area[23], 5);

    SavedRaceOptions read;
    savedRaceOptionsRead(area, &read);
    car_multipliers_from_saved_race(replay, read);
    rev_limiter_from_saved_race(replay, read);
    SavedRaceOptions again;
    car_multipliers_to_saved_race(again, replay);
    rev_limiter_to_saved_race(again, replay);
    uint8_t replayed[128] = {};
    savedRaceOptionsWrite(replayed, again);
    EXPECT_EQ(std::memcmp(area, replayed, sizeof area), 0);
    for (int driver : {0, 2}) {
        for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(car_multiplier(&live, driver, kind), car_multiplier(&replay, driver, kind));
    }
    EXPECT_TRUE(rev_limiter_realistic(&replay));

    // A zero area replays with every option neutral.
    const uint8_t zero[128] = {};
    SavedRaceOptions none;
    savedRaceOptionsRead(zero, &none);
    car_multipliers_from_saved_race(replay, none);
    rev_limiter_from_saved_race(replay, none);
    RaceCarMultipliers out;
    EXPECT_FALSE(car_multipliers_of_race(&replay, &out));
    EXPECT_FALSE(rev_limiter_realistic(&replay));
    rev_limiter_set(live, false, "test");
    car_multipliers_forget(&live);
}

// A ghost recorded with the realistic limiter or shifts in a race that runs the game's own (or the
// other way round) is reported by name and still loads; a ghost that matches says nothing.
TEST(SavedRaceArea, AGhostOfTheOtherLimiterOrShiftsIsReported) {
    struct Case {
        bool ghostRealistic, raceRealistic;
        const char* limiterLine;  // null: no line
        const char* shiftLine;
    };
    const Case cases[] = {
        {true, false, "PC: rev limiter: the ghost was saved with the realistic limiter, the race runs the original: it may drive otherwise",
         "PC: gear shift: the ghost was saved with the realistic shifts, the race runs the original: it may drive otherwise"},
        {false, true, "PC: rev limiter: the ghost was saved with the original limiter, the race runs the realistic: it may drive otherwise",
         "PC: gear shift: the ghost was saved with the original shifts, the race runs the realistic: it may drive otherwise"},
        {true, true, nullptr, nullptr},
        {false, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        RaceOrganization race;
        rev_limiter_set(race, c.raceRealistic, "test");
        gear_shift_set(race, c.raceRealistic ? 1 : 0, "test");
        // The ghost's option area (from the header's byte 128): 'R' 5 for the limiter at 150, 'S' 5
        // for the realistic shifts at 158.
        uint8_t area[128] = {};
        if (c.ghostRealistic) {
            area[22] = 'R', area[23] = 5;
            area[30] = 'S', area[31] = 5;
        }
        SavedRaceOptions ghost;
        savedRaceOptionsRead(area, &ghost);
        LogCapture log;
        rev_limiter_check_ghost(&ghost, race);
        gear_shift_ghost_check(&ghost, race);
        rev_limiter_check_ghost(nullptr, race);
        gear_shift_ghost_check(nullptr, race);
        EXPECT_EQ(log.contains("rev limiter: the ghost"), c.limiterLine != nullptr) << log.text();
        EXPECT_EQ(log.contains("gear shift: the ghost"), c.shiftLine != nullptr) << log.text();
        if (c.limiterLine) {
            EXPECT_TRUE(log.contains(c.limiterLine)) << log.text();
        }
        if (c.shiftLine) {
            EXPECT_TRUE(log.contains(c.shiftLine)) << log.text();
        }
        rev_limiter_set(race, false, "test");
        gear_shift_set(race, 0, "test");
    }
}

TEST(RevLimiter, FuelWithinAStep) {
    // In gear at the redline: no fuel, a cut of 540 / 8000 s starts, ending only at 7,500 rpm
    // after 30 ms.
    RevLimiterState s;
    EXPECT_FLOAT_EQ(rev_limiter_simulate(s, 0.02f, 8000, 8000, false, 0.0f), 0.0f);
    EXPECT_NEAR(s.cutLeft, 0.0675f - 0.02f, 1e-6f);
    EXPECT_FLOAT_EQ(s.floor, 7500.0f);
    // Clutch open at 7,900 with a measured rise of 1,000 rpm a 0.02 s step: fuelled 0.002 s.
    RevLimiterState open;
    open.hasPrevious = true;
    open.previousRpm = 6900;
    open.previousFuel = 1.0f;
    const float fuel = rev_limiter_simulate(open, 0.02f, 7900, 8000, true, 0.0f);
    EXPECT_NEAR(fuel, 0.1f, 1e-5f);
    EXPECT_GT(open.cutLeft, 0.0f);
    // No measurement yet: fuelled for the whole step below the redline.
    RevLimiterState fresh;
    EXPECT_FLOAT_EQ(rev_limiter_simulate(fresh, 0.02f, 6000, 8000, true, 0.0f), 1.0f);
    // A step time of 0: fuel 0 during a cut, else 1, and nothing measured.
    EXPECT_FLOAT_EQ(rev_limiter_simulate(s, 0.0f, 7000, 8000, false, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(rev_limiter_simulate(fresh, 0.0f, 6000, 8000, true, 0.0f), 1.0f);
}

// One 0.02 s step of the limiter in the cases of its rules, each worked out by hand from the
// sub-steps: a running cut, the engine falling at 10,000 rpm a second with the link open.
TEST(RevLimiter, StepsOfARunningCutAndOfAFreeEngine) {
    struct Case {
        const char* name;
        RevLimiterState before;
        int rpm;
        bool open;
        float fuel, cutLeft;
    };
    auto cut = [](float left, float elapsed, bool measured = false) {
        RevLimiterState s;
        s.cutLeft = left;
        s.cutElapsed = elapsed;
        s.floor = 7500.0f;
        s.fullRiseMeasured = measured;
        s.fullFuelRise = measured ? 200 : 0;  // 10,000 rpm a second
        s.hasPrevious = true;
        s.previousRpm = 7700;
        s.previousFuel = 0.5f;
        return s;
    };
    RevLimiterState rising;
    rising.hasPrevious = true;
    rising.previousRpm = 6000;
    const Case cases[] = {
        // 0.02 of a 0.05 s cut; the floor not reached within the step.
        {"the cut goes on", cut(0.05f, 0.01f), 7600, true, 0.0f, 0.03f},
        // The floor is reached after 0.01 s (100 rpm at 10,000 a second) with 30 ms passed: the
        // cut ends and the engine is fuelled for the other 0.01 s.
        {"the floor ends it", cut(0.05f, 0.02f, true), 7600, true, 0.5f, 0.0f},
        // The least time long past: the floor alone decides, after 0.01 s.
        {"the floor ends a long cut", cut(0.05f, 0.05f, true), 7600, true, 0.5f, 0.0f},
        // 50 ms passed but the revs 200 rpm above the floor: the cut goes on.
        {"above the floor", cut(0.04f, 0.035f), 7700, true, 0.0f, 0.02f},
        // At the floor but only 10 ms passed: the cut goes on.
        {"too soon", cut(0.04f, 0.01f), 7400, true, 0.0f, 0.02f},
        // Rising 500 rpm a step from 6,500: the redline is 0.06 s away, the step fuelled whole.
        {"far below the redline", rising, 6500, true, 1.0f, 0.0f},
        // In gear below the redline without a cut: fuelled whole.
        {"in gear below the redline", RevLimiterState{}, 6000, false, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        RevLimiterState s = c.before;
        EXPECT_NEAR(rev_limiter_simulate(s, 0.02f, c.rpm, 8000, c.open, 10000.0f), c.fuel, 1e-4f) << c.name;
        EXPECT_NEAR(s.cutLeft, c.cutLeft, 1e-5f) << c.name;
    }
}

// The engine's step in a race: the limiter's rpm is the engine's, or in gear the larger of it and
// what the driven wheels impose (850 rad/s at the gearbox is 8,116 rpm, the CVT's and the
// clutchless box's ratio factor first); a car keeps its cut across steps until it is forgotten.
TEST(RevLimiter, TheEngineStepOfARealisticRace) {
    auto car = [](int rpm, int clutch, int gearboxType, float ratioFactor, float axle = 85.0f) {
        dynamics::CarDynamics c{};
        c.stepTime = 0.02f;
        c.rpm = int16_t(rpm);
        c.clutchState = uint8_t(clutch);
        c.gear = 1;
        c.params.engine.revLimitRpm = 8000;
        c.params.gearbox.gearboxType = gearboxType;
        c.params.gearbox.driveKind = 0;  // rear wheels
        c.params.gearbox.ratio[1] = 10.0f;
        c.rearAxleSpeed = axle;
        c.ratioFactor = ratioFactor;
        c.driverKind = 1;
        return c;
    };
    struct Case {
        const char* name;
        dynamics::CarDynamics car;
        float fuel;
    };
    const Case cases[] = {
        {"in gear, the wheels past the redline", car(7000, 1, 0, 0.5f), 0.0f},
        {"in gear, the engine at the redline, the wheels slow", car(8000, 1, 0, 1.0f, 20.0f), 0.0f},
        {"a CVT's ratio brings the wheels' rpm down", car(7000, 1, 1, 0.5f), 1.0f},
        {"a clutchless box's ratio brings the wheels' rpm down", car(7000, 1, 2, 0.5f), 1.0f},
        {"the link open: the wheels do not count", car(7000, 0, 0, 1.0f), 1.0f},
        {"slipping: the wheels do not count", car(7000, 2, 0, 1.0f), 1.0f},
    };
    RaceOrganization race, other;
    rev_limiter_set(race, true, "test");
    for (const Case& c : cases) {
        dynamics::CarDynamics k = c.car;
        float pair[2] = {-1.0f, 0.75f};
        ASSERT_TRUE(rev_limiter_step(&race, k, pair)) << c.name;
        EXPECT_FLOAT_EQ(pair[0], c.fuel) << c.name;
        EXPECT_FLOAT_EQ(pair[1], 0.75f) << c.name;
        EXPECT_EQ(k.limiterLatched, c.fuel < 1.0f ? 1 : 0) << c.name;
        rev_limiter_forget_car(k);
    }
    // Another race, or none: the game's own limiter.
    dynamics::CarDynamics k = car(8000, 1, 0, 1.0f);
    float pair[2] = {-1.0f, 0.75f};
    EXPECT_FALSE(rev_limiter_step(&other, k, pair));
    EXPECT_FALSE(rev_limiter_step(nullptr, k, pair));
    EXPECT_EQ(pair[0], -1.0f);

    // A cut begun at 8,000 rpm (67.5 ms) goes on at 7,900 in the next step; once the car is
    // forgotten the same step is fuelled whole.
    dynamics::CarDynamics held = car(8000, 1, 0, 0.0f);
    ASSERT_TRUE(rev_limiter_step(&race, held, pair));
    EXPECT_EQ(pair[0], 0.0f);
    held.rpm = 7900;
    held.rearAxleSpeed = 0.0f;
    ASSERT_TRUE(rev_limiter_step(&race, held, pair));
    EXPECT_EQ(pair[0], 0.0f) << "the cut goes on";
    rev_limiter_forget_car(held);
    ASSERT_TRUE(rev_limiter_step(&race, held, pair));
    EXPECT_EQ(pair[0], 1.0f) << "a forgotten car has no cut";
    EXPECT_EQ(held.limiterLatched, 0);
    rev_limiter_forget_car(held);
    rev_limiter_set(race, false, "test");
}

// The limiter's and the shifts' description lines, and a player's first shift's.
TEST(GameplayOptions, TheRealisticLimiterAndShiftsDescribeThemselves) {
    LogCapture log;
    RaceOrganization race;
    rev_limiter_set(race, true, "the settings'");
    EXPECT_TRUE(log.contains("PC: rev limiter: realistic (the settings'): a cut of 6.00 cycles at the rpm it cuts at (68 ms at "
                             "8,000 rpm, 108 at 5,000), ending once the revs are 500 rpm down (with wheelspin: 1.25 x as far as "
                             "the engine alone would fall in it), 30 ms at the least; in gear no fuel past the redline\n"))
        << log.text();
    rev_limiter_set(race, false, "test");
    gear_shift_set(race, 1, "the settings'");
    EXPECT_TRUE(log.contains("PC: gear shift: realistic (the settings'): a shift's clutch out 240 ms (a stock gearbox part) or "
                             "200 ms (the others), an upshift 30 ms less for each gear above 1st, x (1.65 / the engine's fall "
                             "rate) ^ 0.50, then snapped in over 100 ms\n"))
        << log.text();
    auto car = std::make_unique<dynamics::CarDynamics>();
    car->driverKind = 0;
    car->params.gearbox.invFlywheel = 1.0f;
    car->params.engine.friction = 1.65f;
    car->clutchState = 3;
    gear_shift_begin(&race, *car, 4, 5, false);
    EXPECT_TRUE(log.contains("(a player's): gearbox part kind 0, the engine's fall rate 1.65/s: the clutch out 150 ms on its "
                             "first shift (4 -> 5; an upshift 30 ms less for each gear above 1st)\n"))
        << log.text();
    gear_shift_forget_car(*car);
    gear_shift_set(race, 0, "test");
}

// The settings' shift behaviour: original none, realistic 1, clutch 3, with the H-shifter 7.
TEST(GearShift, TheSettingsGiveTheRacesFlags) {
    const int saved = settings_shift_behavior();
    const bool savedH = settings_h_shifter();
    const struct {
        int behaviour;
        bool h;
        int flags;
    } cases[] = {{0, true, 0}, {1, true, 1}, {2, false, 3}, {2, true, 7}};
    for (const auto& c : cases) {
        settings_set_shift_behavior(c.behaviour);
        settings_set_h_shifter(c.h);
        EXPECT_EQ(gear_shift_settings_flags(), c.flags) << c.behaviour << " " << c.h;
    }
    settings_set_shift_behavior(saved);
    settings_set_h_shifter(savedH);
}

TEST(GearShift, ClutchOutTime) {
    const struct {
        int part, from;
        bool down;
        float rate, seconds;
    } rows[] = {
        {0, 4, false, 1.65f, 0.15f},  // 0.24 less three gears of 0.03
        {0, 5, true, 1.65f, 0.24f},   // a downshift takes the whole time
        {7, 5, true, 1.65f, 0.2f},    // another gearbox part
        {0, 4, false, 0.0f, 0.15f},   // no fall rate: unscaled
        {0, 1, false, 6.6f, 0.12f},   // (1.65 / 6.6) ^ 0.5 = 0.5
        {0, 1, false, 1e6f, 0.02f},   // never below 20 ms
        {0, 1, false, 1e-4f, 1.0f},   // never above a second
    };
    for (const auto& r : rows) {
        EXPECT_NEAR(gear_shift_clutch_time(r.part, r.from, r.down, r.rate), r.seconds, 2e-3f) << r.part << " " << r.from << " " << r.rate;
    }
}

// A running clutch-out that is given a new target becomes an upshift or a downshift by the new
// target against the gear it began in: a player's upshift cuts the throttle, a player's downshift
// leaves the foot where it is.
TEST(GearShift, ANewTargetDuringTheClutchOutDecidesUpOrDown) {
    struct Case {
        int from, to, retarget;
        float throttle;  // after the clutch-link stage, from 0.7
    };
    const Case cases[] = {{4, 5, 3, 0.7f}, {5, 4, 6, 0.0f}, {4, 5, 6, 0.0f}, {5, 4, 3, 0.7f}};
    for (const Case& c : cases) {
        RaceOrganization race;
        gear_shift_set(race, 1, "test");
        auto car = std::make_unique<dynamics::CarDynamics>();
        car->driverKind = 0;
        car->params.gearbox.invFlywheel = 1.0f;
        car->params.engine.friction = 1.65f;
        car->stepTime = 1.0f / 60.0f;
        car->clutchState = 3;
        gear_shift_begin(&race, *car, c.from, c.to, false);
        gear_shift_begin(&race, *car, c.from, c.retarget, true);
        car->engineThrottle = 0.7f;
        EXPECT_TRUE(gear_shift_throttle(&race, *car));
        EXPECT_FLOAT_EQ(car->engineThrottle, c.throttle) << c.from << " -> " << c.to << " -> " << c.retarget;
        gear_shift_forget_car(*car);
        gear_shift_set(race, 0, "test");
    }
}

// A computer car mid-shift (clutch state 3) with an engine falling at 1.65 a second and idling
// at 1000 rpm, stepped at 60 a second.
std::unique_ptr<dynamics::CarDynamics> shiftingCar(float invFlywheel) {
    auto car = std::make_unique<dynamics::CarDynamics>();
    car->driverKind = 2;
    car->params.gearbox.invFlywheel = invFlywheel;
    car->params.engine.friction = 1.65f;
    car->params.engine.idleRpm = 1000;
    car->stepTime = 1.0f / 60.0f;
    car->clutchState = 3;
    return car;
}

// Without the realistic shift in the race the hooks leave the car's own shifting alone: no step
// of a shift under way, no clutch torque and no throttle of their own, even mid-shift.
TEST(GearShift, ARaceWithoutItLeavesTheShiftToTheCar) {
    RaceOrganization race;
    gear_shift_set(race, 0, "test");
    auto car = std::make_unique<dynamics::CarDynamics>();
    car->driverKind = 0;
    car->stepTime = 1.0f / 60.0f;
    car->clutchState = 3;
    car->engineThrottle = 0.7f;
    gear_shift_begin(&race, *car, 2, 3, false);
    float torque = -1.0f;
    EXPECT_EQ(gear_shift_step(&race, *car), 0);
    EXPECT_FALSE(gear_shift_clutch(&race, *car, 100.0f, torque));
    EXPECT_FALSE(gear_shift_throttle(&race, *car));
    EXPECT_FLOAT_EQ(car->engineThrottle, 0.7f);
    EXPECT_EQ(gear_shift_step(nullptr, *car), 0);
    gear_shift_forget_car(*car);
}

// While the clutch snaps in (0.1 s) it passes the engine's torque and the torque that brings the
// engine to the gear's speed by the end of the snap-in: (engine - gear speed) / (w x inverse
// inertia) with w the time left, at least one step.
TEST(GearShift, TheSnapInPullsTheEngineToTheGearsSpeed) {
    RaceOrganization race;
    gear_shift_set(race, 1, "test");
    auto car = shiftingCar(0.5f);
    gear_shift_begin(&race, *car, 4, 5, false);
    float torque = 0.0f;
    for (int i = 0; i < 60; ++i) {
        gear_shift_step(&race, *car);
        car->engineSpeed = 300.0f;
        car->clutchSpeedGearbox = 250.0f;
        ASSERT_TRUE(gear_shift_clutch(&race, *car, 100.0f, torque));
        if (torque != 0.0f) break;  // snapping in
    }
    EXPECT_NEAR(torque, 100.0f + 50.0f / (0.1f * 0.5f), 0.5f);
    gear_shift_step(&race, *car);
    gear_shift_clutch(&race, *car, 100.0f, torque);
    EXPECT_NEAR(torque, 100.0f + 50.0f / ((0.1f - 1.0f / 60.0f) * 0.5f), 0.5f);
    for (int i = 0; i < 4; ++i) gear_shift_step(&race, *car);
    // The last step of the snap-in: less than a step left, one step's time counts.
    gear_shift_clutch(&race, *car, 100.0f, torque);
    EXPECT_NEAR(torque, 100.0f + 50.0f / (car->stepTime * 0.5f), 0.5f);
    car->engineSpeed = 250.0f;
    gear_shift_clutch(&race, *car, 100.0f, torque);
    EXPECT_FLOAT_EQ(torque, 100.0f);  // at the gear's speed the engine's torque alone
    gear_shift_forget_car(*car);
    gear_shift_set(race, 0, "test");
}

// With KZ8PC_SHIFT_LOG set, a player's shift is logged where its clutch snaps in: the gears, the
// time the clutch was out (150 ms at a fall rate of 1.65) and the engine against the gear.
TEST(GearShift, TheShiftLogTellsAPlayersShiftWhereItsClutchSnapsIn) {
    set_env("KZ8PC_SHIFT_LOG", "1");
    LogCapture log;
    RaceOrganization race;
    gear_shift_set(race, 1, "test");
    auto car = shiftingCar(1.0f);
    car->driverKind = 0;
    gear_shift_begin(&race, *car, 4, 5, false);
    float torque = 0.0f;
    int result = 0;
    for (int i = 0; i < 60 && result != 2; ++i) {
        gear_shift_clutch(&race, *car, 100.0f, torque);
        result = gear_shift_step(&race, *car);
    }
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(log.contains("PC: gear shift: KZ8PC_SHIFT_LOG=1: each shift of a player's car is logged where its clutch snaps in\n"))
        << log.text();
    EXPECT_TRUE(log.contains(" 4 -> 5 after 150 ms: the engine ")) << log.text();
    gear_shift_forget_car(*car);
    gear_shift_set(race, 0, "test");
    set_env("KZ8PC_SHIFT_LOG", nullptr);
}

TEST(GearShift, PhasesOfAShift) {
    RaceOrganization race;
    gear_shift_set(race, 1, "test");
    auto car = shiftingCar(1.0f);
    gear_shift_begin(&race, *car, 4, 5, false);
    int outSteps = 0, inSteps = 0, result = 0;
    float torque = 0.0f;
    for (int i = 0; i < 60 && result != 2; ++i) {
        if (i == 3) gear_shift_begin(&race, *car, 4, 6, true);  // a new target does not restart the time
        const bool out = gear_shift_clutch(&race, *car, 100.0f, torque) && torque == 0.0f;
        result = gear_shift_step(&race, *car);
        if (out) ++outSteps;
        else ++inSteps;
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(outSteps, 9);  // 0.15 s
    EXPECT_EQ(inSteps, 6);   // 0.1 s
    EXPECT_GE(car->engineSpeed, 1000 * 0.10471976f);  // held at idle while out

    // Saved races carry the flags: 7 as version 5 with the clutch and H-shifter bits.
    gear_shift_set(race, 7, "test");
    SavedRaceOptions saved;
    gear_shift_to_saved_race(saved, race);
    EXPECT_EQ(saved.shiftBits, 0xC5);
    RaceOrganization replay;
    gear_shift_replay_start(replay, saved);
    EXPECT_EQ(gear_shift_flags_of(&replay), 7);
    gear_shift_set(race, 0, "test");
    gear_shift_to_saved_race(saved, race);
    EXPECT_EQ(saved.shiftBits, 0);
    gear_shift_replay_start(replay, saved);
    EXPECT_EQ(gear_shift_flags_of(&replay), 0);
}

}  // namespace
