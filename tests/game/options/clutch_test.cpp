// The player's clutch pedal and H-shifter driven by scripted controls: the bytes the input
// sampler records, the gear changes and grinding, the link and the torque the clutch passes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_dynamics.h"
#include "game/options/clutch.h"
#include "game/options/gear_shift.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race_options.h"
#include "support/log_capture.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kIdle = 1000.0f * 0.10471976f;

// A player's six-speed stock gearbox with a 200 N m peak, in gear 3, racing.
std::unique_ptr<dynamics::CarDynamics> playerCar() {
    auto car = std::make_unique<dynamics::CarDynamics>();
    car->driverKind = 0;
    car->shiftMode = 1;
    car->gear = 3;
    car->params.gearbox.gearCount = 6;
    car->params.gearbox.invFlywheel = 0.5f;
    car->params.engine.idleRpm = 1000;
    const float ys[3] = {120.0f, 200.0f, 150.0f};
    car->params.engine.torque.header.count = 3;
    for (int i = 0; i < 3; ++i) car->params.engine.torque.y[i] = ys[i];
    car->stepTime = kStep;
    return car;
}

RaceControls frame(uint8_t clutch, int gate) {
    RaceControls r{};
    r.clutch = clutch;
    if (gate >= 0) r.shift = int8_t(64 + gate);
    return r;
}

class ClutchTest : public ::testing::Test {
protected:
    void SetUp() override { gear_shift_set(race, 7, "test"); }
    void TearDown() override {
        clutch_forget(*car);
        gear_shift_set(race, 0, "test");
    }
    // One frame of the car's controls: the gate and the pedal, then the gear change.
    void drive(uint8_t clutch, int gate) {
        clutch_input(&race, *car, frame(clutch, gate));
        clutch_shift(&race, *car);
    }
    ClutchState state() {
        ClutchState s;
        EXPECT_TRUE(clutch_state_of(*car, &s));
        return s;
    }
    RaceOrganization race;
    std::unique_ptr<dynamics::CarDynamics> car = playerCar();
};

TEST(ClutchBytes, PedalAndEngagement) {
    const struct {
        float pedal;
        int byte;
    } bytes[] = {{0.0f, 1}, {1.0f, 255}, {0.5f, 128}, {0.3f, 77}, {0.002f, 2}, {0.0019f, 1}, {1.5f, 255}};
    for (const auto& c : bytes) EXPECT_EQ(clutch_byte(c.pedal), c.byte) << c.pedal;
    const struct {
        float travel, engagement;
    } rows[] = {{0.0f, 1.0f}, {0.425f, 0.5f}, {0.85f, 0.0f}, {1.0f, 0.0f}, {0.17f, 0.8f}};
    for (const auto& c : rows) EXPECT_NEAR(clutch_engagement(c.travel), c.engagement, 1e-6f) << c.travel;
}

// The readers of the input: the larger of the controller's and the wheel's pedal; the
// H-shifter's gate as 64 + gate; nothing outside clutch mode.
float g_axis[2];
int g_gate;
float axisOf(int, bool wheel) { return g_axis[wheel ? 1 : 0]; }
int gateOf(int) { return g_gate; }

TEST(ClutchReadPedal, BytesFromTheReaders) {
    clutch_set_readers({axisOf, gateOf});
    const struct {
        int flags;
        float controller, wheel;
        int gate;
        int clutch, shift;
    } rows[] = {
        {3, 0.3f, -1.0f, 2, 77, 0},    // no H-shifter: the gear byte is left alone
        {7, -1.0f, 1.0f, 3, 255, 67},  // a wheel's full pedal and the third gate
        {7, -1.0f, -1.0f, 10, 0, 74},  // no pedal bound: no clutch byte
        {7, 0.0f, 0.2f, -1, 52, 0},    // no gate bound
        {1, 1.0f, 1.0f, 3, 0, 0},      // realistic shifts only
        {0, 1.0f, 1.0f, 3, 0, 0},
    };
    for (const auto& c : rows) {
        gear_shift_set_players_flags(c.flags);
        g_axis[0] = c.controller;
        g_axis[1] = c.wheel;
        g_gate = c.gate;
        RaceControls r{};
        clutch_read_controls(0, r, true);
        EXPECT_EQ(r.clutch, c.clutch) << c.flags << " " << c.controller << " " << c.wheel;
        EXPECT_EQ(uint8_t(r.shift), c.shift) << c.flags << " " << c.gate;
    }
    gear_shift_set_players_flags(0);
    clutch_set_readers({});
}

TEST_F(ClutchTest, GatesShiftAndGrind) {
    // Pedal down (255): the gate's gear is taken without grinding.
    drive(255, 5);
    EXPECT_EQ(car->gear, 5);
    EXPECT_EQ(state().grind, 0.0f);
    // Neutral leaves 5th engaged, pending; the link opens.
    drive(1, 0);
    EXPECT_EQ(car->gear, 5);
    EXPECT_TRUE(state().pending);
    car->clutchState = 1;
    EXPECT_TRUE(clutch_step(&race, *car));
    EXPECT_EQ(car->clutchState, 0);
    // Back to the same gate with the pedal half way: the gear is taken again and grinds 0.5 s,
    // during which the link stays open.
    drive(128, 5);
    EXPECT_EQ(car->gear, 5);
    EXPECT_FALSE(state().pending);
    EXPECT_FLOAT_EQ(state().grind, 0.5f);
    int open = 0;
    for (int i = 0; i < 40 && state().grind > 0.0f; ++i) {
        drive(128, 5);
        clutch_step(&race, *car);
        if (car->clutchState == 0) ++open;
    }
    // 0.5 s of 1/60 s steps: the link opens while time is left after the step.
    EXPECT_GE(open, 29);
    EXPECT_LE(open, 30);
    EXPECT_EQ(car->clutchState, 2);  // then it slips in
    // Pressing the pedal past 85 % ends a grind at once.
    drive(128, 4);
    EXPECT_GT(state().grind, 0.0f);
    drive(clutch_byte(0.9f), 4);
    clutch_step(&race, *car);
    EXPECT_EQ(state().grind, 0.0f);
    // A gate above the top gear is neutral; gate 10 is reverse.
    drive(255, 7);
    EXPECT_EQ(car->gear, 4);
    EXPECT_TRUE(state().pending);
    drive(255, 10);
    EXPECT_EQ(car->gear, 0);
    // Before the start no grinding.
    car->frozen = 1;
    drive(1, 2);
    EXPECT_EQ(car->gear, 2);
    EXPECT_EQ(state().grind, 0.0f);
}

// Without a gate the sequential box (mode 1) moves one gear a request: up to the top gear, down
// to first and no further, reverse on the reverse request and first from reverse.
TEST_F(ClutchTest, SequentialRequestsMoveOneGear) {
    const struct {
        int gear, request, reverse, want;
    } cases[] = {
        {3, 1, 0, 4}, {3, -1, 0, 2}, {1, -1, 0, 1}, {6, 1, 0, 6}, {0, 1, 0, 1}, {4, 0, 1, 0}, {4, 0, 0, 4},
    };
    for (const auto& k : cases) {
        car->gear = uint8_t(k.gear);
        car->shiftRequest = decltype(car->shiftRequest)(k.request);
        car->reverseRequest = decltype(car->reverseRequest)(k.reverse);
        drive(255, -1);
        EXPECT_EQ(car->gear, k.want) << "gear " << k.gear << ", request " << k.request << ", reverse " << k.reverse;
    }
    car->shiftRequest = 0;
    car->reverseRequest = 0;
}

TEST_F(ClutchTest, OnlyAPlayersStockGearbox) {
    const struct {
        const char* what;
        void (*set)(dynamics::CarDynamics&);
    } rows[] = {
        {"computer", [](dynamics::CarDynamics& c) { c.driverKind = 2; }},
        {"driven automatically", [](dynamics::CarDynamics& c) { c.raceState = 1; }},
        {"automatic mode", [](dynamics::CarDynamics& c) { c.shiftMode = 0; }},
        {"clutchless box", [](dynamics::CarDynamics& c) { c.params.gearbox.gearboxType = 2; }},
        {"hybrid", [](dynamics::CarDynamics& c) { c.hybrid = 1; }},
    };
    for (const auto& row : rows) {
        auto other = playerCar();
        row.set(*other);
        clutch_input(&race, *other, frame(255, 5));
        EXPECT_FALSE(clutch_shift(&race, *other)) << row.what;
        EXPECT_FALSE(clutch_step(&race, *other)) << row.what;
        EXPECT_FALSE(clutch_engagement_update(&race, *other)) << row.what;
        EXPECT_EQ(other->gear, 3) << row.what;
        clutch_forget(*other);
    }
    // Without a clutch byte the game's own clutch drives; outside clutch mode nothing is kept.
    drive(0, 5);
    EXPECT_EQ(car->gear, 3);
    RaceOrganization realistic;
    gear_shift_set(realistic, 1, "test");
    auto another = playerCar();
    clutch_input(&realistic, *another, frame(255, 5));
    // (A record of an earlier car at the same address may be there, reset.)
    ClutchState s;
    EXPECT_FALSE(clutch_state_of(*another, &s) && s.present);
    gear_shift_set(realistic, 0, "test");
    // Mode 1 with a clutch byte asks as mode 4.
    EXPECT_EQ(clutch_gear_request(&race, *car, frame(1, -1), 1), 4);
    EXPECT_EQ(clutch_gear_request(&race, *car, frame(0, -1), 1), 1);
    EXPECT_EQ(clutch_gear_request(&race, *car, frame(1, -1), 5), 5);
}

TEST_F(ClutchTest, TorqueThroughTheClutch) {
    // Capacity = engagement x 2 x 200 N m. Engine and gearbox at one speed: the demand is the
    // engine's torque; else it adds what brings the engine to the gearbox's speed in a step.
    const struct {
        uint8_t clutch;  // travel (byte - 1) / 254
        float engineTorque, engineSpeed, gearboxSpeed;
        float out;
        int state;
    } rows[] = {
        {1, 300.0f, 300.0f, 300.0f, 300.0f, 3},
        {109, 300.0f, 300.0f, 300.0f, 199.907f, 1},  // half engaged: 0.4998 x 400
        {109, -250.0f, 300.0f, 300.0f, -199.907f, 1},
        {1, 100.0f, 300.0f, 299.0f, 220.0f, 3},     // 100 + 1 / (1/60 x 0.5)
        {1, 50.0f, kIdle, kIdle - 3.0f, 50.0f, 2},  // an idling engine keeps its own torque
        {1, 50.0f, 300.0f, 50.0f, 400.0f, 2},       // the wheels below idle: keep slipping
    };
    for (const auto& c : rows) {
        drive(c.clutch, 3);
        car->engineSpeed = c.engineSpeed;
        car->clutchSpeedGearbox = c.gearboxSpeed;
        float out = 0.0f;
        ASSERT_TRUE(clutch_torque_limit(&race, *car, c.engineTorque, out));
        EXPECT_NEAR(out, c.out, 0.01f) << int(c.clutch) << " " << c.engineTorque;
        EXPECT_EQ(clutch_state(&race, *car, c.gearboxSpeed), c.state) << int(c.clutch) << " " << c.engineTorque;
        EXPECT_TRUE(clutch_engagement_update(&race, *car));
        EXPECT_NEAR(car->clutchEngage, (0.85f - (c.clutch - 1) / 254.0f) / 0.85f, 1e-5f);
    }
    // Before the start the link's points leave the car to the game.
    car->frozen = 1;
    float out = 0.0f;
    EXPECT_FALSE(clutch_torque_limit(&race, *car, 100.0f, out));
    EXPECT_EQ(clutch_state(&race, *car, 100.0f), 0);
}

// A race in clutch mode with the H-shifter is saved; its replay takes the mode from the saved
// race, and the recorded frames drive a car the same, step for step.
TEST(ClutchReplay, RecordedFramesDriveTheSameUnderTheSavedMode) {
    RaceOrganization live, replay;
    gear_shift_set(live, 7, "test");
    SavedRaceOptions saved;
    gear_shift_to_saved_race(saved, live);
    uint8_t area[128] = {};
    savedRaceOptionsWrite(area, saved);
    SavedRaceOptions read;
    savedRaceOptionsRead(area, &read);
    gear_shift_replay_start(replay, read);
    EXPECT_EQ(gear_shift_flags_of(&replay), 7);

    // The scripted wheel: pedal down, through the gates 1, 2, 3 with and without the pedal, a
    // stop in neutral and reverse.
    const struct {
        uint8_t clutch;
        int gate;
    } script[] = {{255, 1}, {200, 1}, {1, 1}, {255, 2}, {100, 3}, {100, 3}, {1, 0}, {255, 3}, {255, 10}, {1, 10}};
    auto a = playerCar(), b = playerCar();
    a->gear = b->gear = 1;
    for (int repeat = 0; repeat < 6; ++repeat) {
        for (const auto& f : script) {
            for (auto* run : {&live, &replay}) {
                dynamics::CarDynamics& car = run == &live ? *a : *b;
                const RaceControls r = frame(f.clutch, f.gate);
                clutch_input(run, car, r);
                clutch_shift(run, car);
                clutch_engagement_update(run, car);
                clutch_step(run, car);
                float out = 0.0f;
                if (car.clutchState == 2) clutch_torque_limit(run, car, 150.0f, out);
                car.engineSpeed += 3.0f;
            }
            ASSERT_EQ(a->gear, b->gear);
            ASSERT_EQ(a->clutchState, b->clutchState);
            ASSERT_EQ(a->clutchEngage, b->clutchEngage);
            ClutchState sa, sb;
            ASSERT_TRUE(clutch_state_of(*a, &sa));
            ASSERT_TRUE(clutch_state_of(*b, &sb));
            ASSERT_EQ(sa.grind, sb.grind);
            ASSERT_EQ(sa.pending, sb.pending);
            ASSERT_EQ(sa.withinCapacity, sb.withinCapacity);
        }
    }
    EXPECT_EQ(a->gear, 0);  // the script ends in reverse
    clutch_forget(*a);
    clutch_forget(*b);
    gear_shift_set(live, 0, "test");
    gear_shift_set(replay, 0, "test");
}

// The grinding lines stop after 200 in a run; the last one says so.
TEST_F(ClutchTest, GrindLinesEndWithTheirLast) {
    LogCapture log;
    for (int i = 0; i < 210; ++i) drive(1, i % 2 ? 2 : 4);  // the pedal up: every shift grinds
    int grinds = 0, last = -1;
    const std::vector<std::string> lines = log.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("the box grinds 500 ms") == std::string::npos) continue;
        ++grinds;
        EXPECT_NE(lines[i].find("with the clutch at 0 % travel"), std::string::npos) << lines[i];
        if (lines[i].find(" (no more of these lines)") != std::string::npos) last = grinds;
    }
    // Earlier tests of this run may have used some of the 200 lines.
    EXPECT_GT(grinds, 0);
    EXPECT_LE(grinds, 200);
    EXPECT_EQ(last, grinds);
}

}  // namespace
