// The engine sound's two layer levels against the accelerator, the engine's load and the clutch,
// each against the levels worked out here from the engine's friction and torque; in the game
// threads' arithmetic mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>
#include <cmath>
#include <memory>

#include "game/dynamics/car_race_start.h"
#include "game/dynamics/car_sound_levels.h"
#include "game_fp_mode.h"

using namespace dynamics;

namespace {

struct LevelCase {
    const char* what;
    float throttle, friction, torque;
    uint8_t clutchState;
    uint8_t old0, old1;
};

// Level 0 follows the accelerator's distance from the hold throttle (plus that throttle), halved
// out of gear; level 1 runs from 0.4 to 1 as the accelerator goes from the hold throttle to full.
// Both are taken as whole steps of 127 and averaged with the last step's level.
void expectedLevels(const LevelCase& c, int& level0, int& level1) {
    const double sum = double(c.friction) + c.torque;
    const double hold = sum != 0.0 ? c.friction / sum : 0.375;
    const double t = std::min(double(c.throttle), 1.0) - hold;
    const double target0 = (std::fabs(t) + hold) * (c.clutchState != 0 ? 1.0 : 0.5) * 127.0;
    const double u = 1.0 - (t > 0.0 ? t / (1.0 - hold) : 0.0);
    const double target1 = ((1.0 - std::pow(u, 16.0)) * 0.6 + 0.4) * 127.0;
    level0 = (c.old0 + std::min(int(target0), 127)) / 2;
    level1 = (c.old1 + std::min(int(target1), 127)) / 2;
}

TEST(CarSoundLevels, EngineLayersFollowAcceleratorAndLoad) {
    GameFpMode fp;
    const LevelCase cases[] = {
        {"idle at the hold throttle", 0.1f, 10.0f, 90.0f, 1, 127, 127},
        {"full throttle in gear", 1.0f, 20.0f, 80.0f, 1, 0, 0},
        {"full throttle out of gear", 1.0f, 20.0f, 80.0f, 0, 0, 0},
        {"accelerator beyond 1 counts as 1", 1.7f, 20.0f, 80.0f, 1, 40, 40},
        {"a little above the hold throttle", 0.3f, 20.0f, 80.0f, 1, 10, 20},
        {"half throttle on a loaded engine", 0.5f, 30.0f, 70.0f, 1, 100, 30},
        {"lifted off: engine braking", 0.0f, 25.0f, 75.0f, 1, 0, 0},
        {"lifted off out of gear", 0.0f, 25.0f, 75.0f, 0, 90, 90},
        {"hard engine braking is held at full", 0.0f, 80.0f, 20.0f, 1, 0, 0},
        {"no torque nor friction: hold 0.375", 1.0f, 0.0f, 0.0f, 1, 0, 0},
        {"no torque nor friction, lifted", 0.0f, 0.0f, 0.0f, 1, 60, 60},
    };
    for (const LevelCase& c : cases) {
        auto car = std::make_unique<CarDynamics>();
        car->engineThrottle = c.throttle;
        car->engineFriction = c.friction;
        car->engineTorque = c.torque;
        car->clutchState = c.clutchState;
        car->engineSoundLevel[0] = c.old0;
        car->engineSoundLevel[1] = c.old1;
        updateEngineSoundLevels(*car);
        int want0 = 0, want1 = 0;
        expectedLevels(c, want0, want1);
        EXPECT_EQ(car->engineSoundLevel[0], want0) << c.what;
        EXPECT_EQ(car->engineSoundLevel[1], want1) << c.what;
    }
}

TEST(CarSoundLevels, FullThrottleRisesTowardFullAndLiftingFallsBack) {
    GameFpMode fp;
    auto car = std::make_unique<CarDynamics>();
    car->engineFriction = 20.0f;
    car->engineTorque = 80.0f;
    car->clutchState = 1;
    car->engineThrottle = 1.0f;
    // Averaged with the last step: 0, 63, 95, 111, 119, 123 ... toward 127.
    const int rising[] = {63, 95, 111, 119, 123, 125, 126, 126};
    for (int want : rising) {
        updateEngineSoundLevels(*car);
        EXPECT_EQ(car->engineSoundLevel[0], want);
        EXPECT_EQ(car->engineSoundLevel[1], want);
    }
    // At the hold throttle (0.2) layer 0 settles at int(0.2 x 127) = 25, layer 1 at int(0.4 x 127) = 50.
    car->engineThrottle = 0.2f;
    for (int i = 0; i < 20; ++i) updateEngineSoundLevels(*car);
    EXPECT_EQ(car->engineSoundLevel[0], 25);
    EXPECT_EQ(car->engineSoundLevel[1], 50);
}

// The dynamics' block as it ships: the engine layers at full gain, the decays below 1, and the
// block's pairs already in order (a repair changes nothing).
TEST(CarSoundLevels, TheShippedTuningBlockKeepsTheEngineLevelsWholeAndNeedsNoRepair) {
    const uint8_t* block = soundTuningBlock();
    EXPECT_EQ(block[508], 100);
    EXPECT_EQ(block[509], 100);
    std::vector<uint8_t> repaired(block, block + kSoundTuningBytes);
    tyreSoundTableRepair(repaired.data());
    for (int i = 480; i < kSoundTuningBytes; ++i) EXPECT_EQ(repaired[size_t(i)], block[i]) << "byte " << i;
    tyre_sound_setup();
    EXPECT_FLOAT_EQ(soundTuning().engineGain[0], 1.0f);
    EXPECT_FLOAT_EQ(soundTuning().engineGain[1], 1.0f);
    EXPECT_LT(soundTuning().turboDecay, 1.0f);
    EXPECT_LT(soundTuning().blowOffDecay, 1.0f);
}

TEST(CarSoundLevels, TheTuningBytesBecomeTheirValuesByTheirScales) {
    GameFpMode fp;
    std::array<uint8_t, kSoundTuningBytes> b{};
    for (int i = 480; i < kSoundTuningBytes; ++i) b[size_t(i)] = uint8_t(i - 470);  // 10, 11, ...
    const SoundTuning t = soundTuningValues(b.data());
    const auto v = [&](int at) { return double(b[size_t(at)]); };
    const double roadScale = v(494) / 10.0;
    const struct {
        const char* what;
        float got;
        double want;
    } cases[] = {
        {"whine low", t.whineLow, v(480) / 100},
        {"whine high", t.whineHigh, v(481) / 100},
        {"whine speed", t.whineSpeed, v(482) * 9.8},
        {"whine slope", t.whineSlope, (v(483) / 10 - v(484) / 10) / 1047.1976},
        {"whine pitch at rest", t.whinePitchAtRest, v(484) / 10},
        {"roll gain narrow", t.rollGainNarrow, v(486) / 100},
        {"roll gain wide", t.rollGainWide, v(487) / 100},
        {"roll volume gain", t.rollVolumeGain, v(488) / 100},
        {"roll speed low", t.rollSpeedLow, v(489) * 10 / 3.6},
        {"roll speed high", t.rollSpeedHigh, v(490) * 10 / 3.6},
        {"roll pitch low", t.rollPitchLow, v(491) / 100},
        {"roll pitch high", t.rollPitchHigh, v(492) / 100},
        {"roll limit", t.rollLimit, v(493) / 10},
        {"road scale", t.roadScale, roadScale},
        {"road layer gain", t.roadLayerGain, (v(495) / 1000) * (v(495) / 1000) * roadScale},
        {"road layer speed low", t.roadLayerSpeedLow, v(496) * 10 / 3.6},
        {"road layer speed high", t.roadLayerSpeedHigh, v(497) * 10 / 3.6},
        {"road layer rpm low", t.roadLayerRpmLow, v(498) * 100},
        {"road layer rpm high", t.roadLayerRpmHigh, v(499) * 100},
        {"road layer limit", t.roadLayerLimit, v(500) / 10},
        {"road note gain", t.roadNoteGain, (v(502) / 1000) * (v(502) / 1000) * roadScale},
        {"road note speed low", t.roadNoteSpeedLow, v(503) * 10 / 3.6},
        {"road note speed high", t.roadNoteSpeedHigh, v(504) * 10 / 3.6},
        {"road note pitch low", t.roadNotePitchLow, v(505) / 100},
        {"road note pitch high", t.roadNotePitchHigh, v(506) / 100},
        {"road note limit", t.roadNoteLimit, v(507) / 10},
        {"engine gain 0", t.engineGain[0], v(508) / 100},
        {"engine gain 1", t.engineGain[1], v(509) / 100},
        {"turbo decay", t.turboDecay, v(510) / 100},
        {"blow-off decay", t.blowOffDecay, v(511) / 10},
        {"kerb gain", t.kerbGain, v(512) / 10},
        {"kerb speed low", t.kerbSpeedLow, v(513) * 10 / 3.6},
        {"kerb pitch low", t.kerbPitchLow, v(514) / 10},
        {"kerb speed high", t.kerbSpeedHigh, v(515) * 10 / 3.6},
        {"kerb pitch high", t.kerbPitchHigh, v(516) / 10},
        {"contact gain", t.contactGain, v(518) / 100},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.got, c.want, std::fabs(c.want) * 1e-5 + 1e-9) << c.what;
}

TEST(CarSoundLevels, TheTableRepairPutsCountsBoundsAndPairsRight) {
    std::array<uint8_t, kSoundTuningBytes> b{};
    b.fill(0xEE);
    const struct {
        int first, second;
        uint8_t a, b, wantA, wantB;
    } pairs[] = {
        {489, 490, 255, 0, 255, 0},   // 255 against 0 is kept
        {496, 497, 60, 40, 60, 61},   // the second follows the first
        {503, 504, 255, 40, 39, 40},  // a first of 255 comes under the second
        {513, 515, 30, 31, 30, 31},   // in order already
    };
    for (const auto& p : pairs) {
        b[size_t(p.first)] = p.a;
        b[size_t(p.second)] = p.b;
    }
    b[482] = 0;
    b[32] = 10;                  // group 0 row 0: not held
    b[160 + 32] = 10;            // group 1 row 0: held at 50
    b[160 + 40 + 32] = 250;      // group 1 row 1: held at 200
    b[40 + 33] = 80;             // group 0 row 1: held at 50
    b[320 + 33] = 80;            // group 2 row 0: not held
    tyreSoundTableRepair(b.data());
    for (const auto& p : pairs) {
        EXPECT_EQ(b[size_t(p.first)], p.wantA) << p.first;
        EXPECT_EQ(b[size_t(p.second)], p.wantB) << p.second;
    }
    EXPECT_EQ(b[482], 1);
    for (int row = 0; row < 12; ++row) {
        const uint8_t* r = &b[size_t(40 * row)];
        EXPECT_EQ(r[1], 4);
        EXPECT_EQ(r[2], 4);
        EXPECT_EQ(r[3], 4);
        // The first group's words at 8, 16 and 24 are cleared; the others keep theirs.
        for (int at : {8, 11, 16, 19, 24, 27}) EXPECT_EQ(r[at], row < 4 ? 0 : 0xEE) << "row " << row << " byte " << at;
        for (int at : {7, 12, 15, 20, 23, 28}) EXPECT_EQ(r[at], 0xEE) << "row " << row << " byte " << at;
    }
    EXPECT_EQ(b[32], 10);
    EXPECT_EQ(b[160 + 32], 50);
    EXPECT_EQ(b[160 + 40 + 32], 200);
    EXPECT_EQ(b[160 + 80 + 32], 200);  // 0xEE held at 200
    EXPECT_EQ(b[40 + 33], 50);
    EXPECT_EQ(b[320 + 33], 80);
}

// Between the values at the two ends by x, held outside them.
double rampOf(double x, double lo, double hi, double a, double b) {
    return x <= lo ? a : x >= hi ? b : a + (b - a) * (x - lo) / (hi - lo);
}

TEST(CarSoundLevels, RoadAndRollSoundsFollowTheSpeedByTheTuning) {
    GameFpMode fp;
    tyre_sound_setup();
    const SoundTuning& t = soundTuning();
    const struct {
        const char* what;
        float speed;
        int wheelsOff;
    } cases[] = {
        {"standing", 0.0f, 0},          {"below the low speed", 1.5f, 0}, {"between the speeds", 20.0f, 0},
        {"reversing", -12.0f, 0},       {"fast", 45.0f, 0},               {"beyond the high speed", 90.0f, 0},
        {"two wheels in the air", 20.0f, 2}, {"flying", 30.0f, 4},
    };
    for (const auto& c : cases) {
        auto car = std::make_unique<CarDynamics>();
        car->speed = c.speed;
        for (int w = 0; w < 4; ++w) car->wheel[w].load = w < c.wheelsOff ? 0.0f : 3000.0f;
        const double s = std::fabs(c.speed), ground = 1.0 - c.wheelsOff / 4.0;
        float pitch = 0.0f;
        uint16_t rpm = 0;
        EXPECT_NEAR(road_note_level(*car, &pitch), std::min<double>(t.roadNoteLimit, t.roadNoteGain * s * s * ground), 1e-5)
            << c.what;
        EXPECT_NEAR(pitch, rampOf(s, t.roadNoteSpeedLow, t.roadNoteSpeedHigh, t.roadNotePitchLow, t.roadNotePitchHigh), 1e-5)
            << c.what;
        EXPECT_NEAR(road_layer_level(*car, &rpm), std::min<double>(t.roadLayerLimit, t.roadLayerGain * s * s * ground), 1e-5)
            << c.what;
        EXPECT_EQ(rpm, int(rampOf(s, t.roadLayerSpeedLow, t.roadLayerSpeedHigh, t.roadLayerRpmLow, t.roadLayerRpmHigh)))
            << c.what;
    }
    // A wheel rolls on tarmac and kerbs (codes 0, 1, 7, 8, 9) with a load, louder on a wide tyre.
    const struct {
        uint8_t surface;
        float load, width, rollSpeed;
        bool rolls;
    } wheels[] = {
        {0, 3000.0f, 0.10f, 30.0f, true},  {1, 3000.0f, 0.245f, 30.0f, true}, {7, 3000.0f, 0.40f, 30.0f, true},
        {9, 3000.0f, 0.30f, -60.0f, true}, {8, 3000.0f, 0.20f, 2.0f, true},   {8, 3000.0f, 0.20f, 95.0f, true},
        {2, 3000.0f, 0.20f, 30.0f, false}, {6, 3000.0f, 0.20f, 30.0f, false}, {0, 0.0f, 0.20f, 30.0f, false},
    };
    for (const auto& w : wheels) {
        auto car = std::make_unique<CarDynamics>();
        car->wheel[3].surface = w.surface;
        car->wheel[3].load = w.load;
        car->wheel[3].rollSpeed = w.rollSpeed;
        car->params.gearbox.tyreWidth[1] = w.width;
        float pitch = -1.0f;
        const float level = wheel_roll_level(*car, 3, &pitch);
        if (!w.rolls) {
            EXPECT_EQ(level, 0.0f) << int(w.surface);
            EXPECT_FLOAT_EQ(pitch, t.rollPitchLow);
            continue;
        }
        const double d = std::fabs(w.rollSpeed);
        const double gain = rampOf(w.width, 0.135, 0.355, t.rollGainNarrow, t.rollGainWide);
        EXPECT_NEAR(level, std::min<double>(t.rollLimit, (d / 100) * (d / 100) * t.rollVolumeGain * gain), 1e-5)
            << int(w.surface) << " " << w.width;
        EXPECT_NEAR(pitch, rampOf(d, t.rollSpeedLow, t.rollSpeedHigh, t.rollPitchLow, t.rollPitchHigh), 1e-5);
    }
}

TEST(CarSoundLevels, TheFramesStrongestContactIsKeptByKind) {
    GameFpMode fp;
    tyre_sound_setup();
    auto car = std::make_unique<CarDynamics>();
    car->carIndex = 5;
    float one = 0.0f;
    int kind = -1, detail = -1;
    carClearFrameEvents(*car);
    // A wall's 5000 is 0.1: below 0.2, nothing.
    carContactSound(*car, 0, 3, 5000.0f);
    EXPECT_EQ(contact_sound_level(*car, &one, &kind, &detail), 0.0f);
    // 20000 is 0.4, kept.
    carContactSound(*car, 0, 3, 20000.0f);
    EXPECT_NEAR(contact_sound_level(*car, &one, &kind, &detail), 0.4 * soundTuning().contactGain, 1e-6);
    EXPECT_EQ(one, 1.0f);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(detail, 3);
    // A car's 0.15 counts twice: 0.3, weaker, dropped; its 0.35 makes 0.7, kept.
    carContactSound(*car, 1, 7, 0.15f);
    EXPECT_EQ(kind, 0);
    carContactSound(*car, 1, 7, 0.35f);
    EXPECT_NEAR(contact_sound_level(*car, &one, &kind, &detail), 0.7 * soundTuning().contactGain, 1e-6);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(detail, 7);
    // Kind 2 takes |x / 50|, held at 1; other kinds and -1 give nothing.
    carContactSound(*car, 2, 1, -400.0f);
    EXPECT_NEAR(contact_sound_level(*car, &one, &kind, &detail), 1.0 * soundTuning().contactGain, 1e-6);
    EXPECT_EQ(kind, 2);
    carContactSound(*car, 3, 1, 1e9f);
    carContactSound(*car, -1, 1, 1e9f);
    EXPECT_EQ(kind, 2);
    // Another car's contacts are its own; the next frame starts silent.
    auto other = std::make_unique<CarDynamics>();
    other->carIndex = 6;
    EXPECT_EQ(contact_sound_level(*other, &one, &kind, &detail), 0.0f);
    carClearFrameEvents(*car);
    EXPECT_EQ(contact_sound_level(*car, &one, &kind, &detail), 0.0f);
}

TEST(CarSoundLevels, TheTurboAndBlowOffLevelsDecayEachStep) {
    GameFpMode fp;
    tyre_sound_setup();
    auto car = std::make_unique<CarDynamics>();
    car->turboSoundLevel = 120;
    car->blowOffStrength = 0.5f;
    updateEngineSoundLevels(*car);
    EXPECT_EQ(car->turboSoundLevel, int(120 * double(soundTuning().turboDecay)));
    EXPECT_NEAR(car->blowOffStrength, 0.5 * soundTuning().blowOffDecay, 1e-6);
}

}  // namespace

// A wheel on tarmac with its ground velocity along and across it and its rim's speed.
std::unique_ptr<CarDynamics> slidingWheel(int wheel, uint8_t surface, float along, float side, float rim) {
    auto car = std::make_unique<CarDynamics>();
    WheelState& w = car->wheel[wheel];
    w.surface = surface;
    w.load = 4000.0f;
    w.groundVelocity[0] = along;
    w.groundVelocity[1] = side;
    w.rollSpeed = rim;
    return car;
}

// Squeal level and pitch against the built-in curves' bytes, evaluated by a model of their own
// (piecewise-linear over the scaled bytes, the curves combined as a hypotenuse).
TEST(CarSoundLevels, ASquealStartsWhenTheSlipCrossesTheCurvesFirstPoint) {
    GameFpMode fp;
    tyre_sound_setup();
    const struct {
        const char* what;
        float along, side, rim;
        double level, pitch;
    } cases[] = {
        {"rolling straight", 20.0f, 0.0f, 20.0f, 0.0, 0.75},
        {"side slip at the curve's first point", 20.0f, 1.0f, 20.0f, 0.0, 0.762170},
        {"just past it", 20.0f, 1.2f, 20.0f, 0.018824, 0.766552},
        {"half way up the first rise", 20.0f, 5.3333333f, 20.0f, 0.894118, 0.857099},
        {"beyond the curve's end", 20.0f, 20.0f, 20.0f, 3.0, 1.182868},
        {"wheelspin", 10.0f, 0.0f, 16.0f, 2.254902, 0.75},
        {"locking", 10.0f, 0.0f, 4.0f, 2.253782, 0.75},
        {"spinning and sliding", 10.0f, 3.0f, 16.0f, 2.290105, 0.805984},
    };
    for (const auto& c : cases) {
        auto car = slidingWheel(0, 0, c.along, c.side, c.rim);
        updateTyreSounds(*car, 0);
        EXPECT_NEAR(car->wheel[0].tyreSoundLevel, c.level, 2e-5) << c.what;
        EXPECT_NEAR(car->wheel[0].tyreSoundPitch, c.pitch, 2e-5) << c.what;
        EXPECT_EQ(car->wheel[0].tyreSoundHold, 6) << c.what;
    }
    // A steered wheel reads its slip across its own heading: a car going straight with its front
    // wheel turned by 0.3 rad slides that wheel sideways at sin(0.3) of its speed.
    auto car = slidingWheel(0, 0, 20.0f, 0.0f, 20.0f * std::cos(0.3f));
    car->wheel[0].steerAngle = 0.3f;
    updateTyreSounds(*car, 0);
    EXPECT_NEAR(car->wheel[0].tyreSoundLevel, (20.0 * std::sin(0.3) - 10.0 / 9) / (76.0 / 9) * (152 * 30.0 / 2550), 2e-4);
    // The odd wheels start a squeal a quarter lower, only on the step it starts.
    auto odd = slidingWheel(1, 0, 20.0f, 5.3333333f, 20.0f);
    updateTyreSounds(*odd, 0);
    EXPECT_NEAR(odd->wheel[1].tyreSoundPitch, 0.857099 * 0.75, 2e-5);
    updateTyreSounds(*odd, 0);
    EXPECT_NEAR(odd->wheel[1].tyreSoundPitch, 0.857099, 2e-5);
}

// A car reset for a start whose wheel then hangs (dropped onto the course, lifted on a kerb): its
// tyre falls silent within the six steps a hanging wheel is heard, not after a long hold.
TEST(CarSoundLevels, AfterAResetAHangingWheelFallsSilentWithinSixSteps) {
    GameFpMode fp;
    tyre_sound_setup();
    auto car = slidingWheel(0, 0, 20.0f, 5.3333333f, 20.0f);
    updateTyreSounds(*car, 0);
    ASSERT_GT(car->wheel[0].tyreSoundLevel, 0.5f);
    carResetRunState(*car);
    EXPECT_EQ(car->wheel[0].resetMark, 255);
    car->wheel[0].load = 0.0f;
    car->wheel[0].tyreSoundLevel = 0.8f;
    car->wheel[0].tyreSoundPitch = 1.3f;
    for (int step = 1; step <= 6; ++step) updateTyreSounds(*car, 0);
    EXPECT_EQ(car->wheel[0].tyreSoundLevel, 0.0f);
    EXPECT_EQ(car->wheel[0].tyreSoundPitch, 1.0f);
}

TEST(CarSoundLevels, KerbsRumbleByTheWheelsSpeedAndLoad) {
    GameFpMode fp;
    tyre_sound_setup();
    const struct {
        uint8_t surface;
        float rim, load;
        double level, pitch;
    } cases[] = {
        // kerb gain 0.8; pitch 0.5 at 10 km/h up to 1.5 at 100 km/h
        {1, 10.0f, 4900.0f, 0.8, 0.788889},
        {13, -10.0f, 4900.0f, 0.8, 0.788889},
        {1, 10.0f, 1225.0f, 0.2, 0.788889},
        {1, 2.0f, 4900.0f, 0.0704, 0.5},
        {1, 1.0f, 4900.0f, 0.0, 0.5},
        {1, 40.0f, 4900.0f, 0.8, 1.5},
        {13, 10.0f, 500.0f, 0.0, 0.788889},
    };
    for (const auto& c : cases) {
        auto car = slidingWheel(2, c.surface, c.rim, 0.0f, c.rim);
        car->wheel[2].load = c.load;
        updateTyreSounds(*car, 0);
        EXPECT_NEAR(car->wheel[2].tyreSoundLevel, c.level, 1e-5) << int(c.surface) << " " << c.rim << " " << c.load;
        EXPECT_NEAR(car->wheel[2].tyreSoundPitch, c.pitch, 1e-5) << int(c.surface) << " " << c.rim;
    }
}

TEST(CarSoundLevels, AWheelOffTheGroundKeepsItsSquealFiveStepsAndRollingOffTheRoadDirtiesTheCar) {
    GameFpMode fp;
    tyre_sound_setup();
    auto car = slidingWheel(0, 0, 20.0f, 5.3333333f, 20.0f);
    updateTyreSounds(*car, 0);
    const float level = car->wheel[0].tyreSoundLevel, pitch = car->wheel[0].tyreSoundPitch;
    ASSERT_GT(level, 0.5f);
    car->wheel[0].load = 0.0f;
    for (int step = 1; step <= 5; ++step) {
        updateTyreSounds(*car, 0);
        EXPECT_EQ(car->wheel[0].tyreSoundLevel, level) << step;
        EXPECT_EQ(car->wheel[0].tyreSoundPitch, pitch) << step;
    }
    updateTyreSounds(*car, 0);
    EXPECT_EQ(car->wheel[0].tyreSoundLevel, 0.0f);
    EXPECT_EQ(car->wheel[0].tyreSoundPitch, 1.0f);

    // Rolling on grass (class 1) with the wheel 12 m/s ahead of the ground: roll level 0.370980;
    // the car gathers 0.001 of it times the step's length (1/60 s) on a dirt course, 8 times
    // that on a tarmac course. Rolling on tarmac itself gathers nothing.
    const struct {
        uint8_t surface;
        int course;
        double roll, dirt;
    } rolls[] = {
        {2, 2, 0.370980, 0.000370980 / 60}, {3, 0, 0.370980, 0.00296784 / 60}, {0, 0, 0.370980, 0.0}, {12, 1, 0.370980, 0.000370980 / 60},
    };
    for (const auto& r : rolls) {
        auto c = slidingWheel(3, r.surface, 0.0f, 0.0f, 12.0f);
        c->carIndex = 5;
        c->stepTime = 1.0f / 60.0f;
        updateTyreSounds(*c, r.course);
        EXPECT_NEAR(tyreRollLevel(*c, 3), r.roll, 1e-5) << int(r.surface);
        EXPECT_NEAR(c->condition.dirt, r.dirt, 1e-9) << int(r.surface) << " " << r.course;
    }
}

// The gear whine: its pitch by the engine speed, its volume by the driven axle's speed in the
// gear against first gear, from the tuning's bytes (volume 0.10..0.40, speed 3 x 9.8, pitch 0.5
// at rest up to 3.0 at 1047.1976 rad/s).
TEST(CarSoundLevels, TheGearWhineRisesWithTheEngineAndFallsWithTheGear) {
    GameFpMode fp;
    tyre_sound_setup();
    const struct {
        const char* what;
        uint8_t clutch, gear;
        float engine, axle;
        double volume, pitch;
    } cases[] = {
        {"out of gear", 0, 1, 500.0f, 10.0f, 0.0, 1.0},
        {"first gear, slow", 1, 1, 523.5988f, 14.7f, 0.25, 1.75},
        {"first gear, at the whine speed", 1, 1, 1047.1976f, 29.4f, 0.4, 3.0},
        {"first gear, beyond it", 1, 1, 1047.1976f, 60.0f, 0.4, 3.0},
        {"third gear", 1, 3, 261.7994f, 29.4f, 0.1 + 0.3 * 0.5, 1.125},
        {"reverse", 1, 0, 261.7994f, -14.7f, 0.1 + 0.3 * 0.5 * 1.2, 1.125},
    };
    for (const auto& c : cases) {
        auto car = std::make_unique<CarDynamics>();
        GearCalc& g = car->params.gearbox;
        g.driveKind = 0;  // rear-wheel drive
        g.ratio[0] = -3.6f;
        g.ratio[1] = 3.0f;
        g.ratio[3] = 1.5f;
        car->clutchState = c.clutch;
        car->gear = c.gear;
        car->engineSpeed = c.engine;
        car->rearAxleSpeed = c.axle;
        float pitch = 0.0f;
        EXPECT_NEAR(engine_whine_level(*car, &pitch), c.volume, 1e-5) << c.what;
        EXPECT_NEAR(pitch, c.pitch, 1e-4) << c.what;
    }
}
