// The brake fit against made-up wheels: a flat wheel face whose back lies a known distance from
// the brake disc, a wheel with a brake of its own, the runs of the measurement's grid, the
// switch that turns the fit off and the cache of measurements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/carmodel/brake_fit.h"
#include "game/carmodel/tyre_model.h"
#include "support/log_capture.h"

namespace {

void setBrakeEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
    brakeFitReadSwitchesAgain();
}

void setBrakeFitSwitch(const char* value) { setBrakeEnv("KZ8PC_BRAKE_FIT", value); }

constexpr float kRim = 0.25f, kWidth = 0.225f, kDisc = 0.15f;
// The face's back is half a rim radius from the outer face, just inside the end of a grid cell.
constexpr float kFaceX = 0.5f - 1e-5f;

// A flat ring of 64 quads facing along the axle at x, from radius a to b (rim units).
void addRing(WheelMeasurement& m, float x, float a, float b) {
    const int n = 64;
    for (int i = 0; i < n; ++i) {
        float t0 = 6.2831853f * float(i) / float(n), t1 = 6.2831853f * float(i + 1) / float(n);
        float p[4][3] = {{x, a * std::sin(t0), a * std::cos(t0)}, {x, b * std::sin(t0), b * std::cos(t0)},
                         {x, b * std::sin(t1), b * std::cos(t1)}, {x, a * std::sin(t1), a * std::cos(t1)}};
        m.addTriangle(p[0], p[1], p[2]);
        m.addTriangle(p[0], p[2], p[3]);
    }
}

struct FaceWheel {
    std::vector<float> rings;  // x of each ring
};

void walkFace(void* user, int, WheelMeasurement& m) {
    for (float x : static_cast<FaceWheel*>(user)->rings) addRing(m, x, 0.1f, 1.0f);
}

class BrakeFitTest : public testing::Test {
public:
    void SetUp() override {
        setBrakeFitSwitch(nullptr);
        wheelMeasurementsForget();
    }
    void TearDown() override {
        setBrakeFitSwitch(nullptr);
        setBrakeEnv("KZ8PC_BRAKE_FIT_LOG", nullptr);
    }
    // The disc offset that puts the brake's face `gap` metres beyond the wheel's back.
    static float offsetForGap(float gap) { return (kFaceX + 1e-5f) * kRim + gap - kWidth / 2.0f; }
    const WheelMeasurement* measure(FaceWheel& wheel, int model = 0) {
        return wheelMeasurement(WheelModelKey{&wheel, model, 0, 1}, walkFace, &wheel);
    }
};

TEST_F(BrakeFitTest, TheBrakeMovesBackToClearTheWheelByFourMillimetres) {
    struct Case {
        float gap;   // metres from the wheel's back to the brake's face
        float move;  // metres
        bool limited;
    };
    const Case cases[] = {{0.010f, 0.0f, false}, {-0.002f, 0.006f, false}, {-0.096f, 0.08f, true}};
    FaceWheel wheel{{kFaceX}};
    for (const Case& c : cases) {
        const WheelMeasurement* m = measure(wheel);
        ASSERT_NE(m, nullptr);
        BrakeProfile brake = raceBrakeProfile(kRim, kWidth, kDisc, offsetForGap(c.gap), nullptr);
        BrakeFitReport report;
        float move = brakeFitMove(m, brake, kRim, kWidth, report);
        EXPECT_NEAR(move, c.move, 1e-4f) << "gap " << c.gap;
        EXPECT_NEAR(report.gap, c.gap, 1e-4f) << "gap " << c.gap;
        EXPECT_EQ(report.limited, c.limited) << "gap " << c.gap;
        EXPECT_FALSE(report.ownBrake);
    }
}

TEST_F(BrakeFitTest, AWheelWithABrakeOfItsOwnMovesNothing) {
    float offset = offsetForGap(-0.002f);
    float brakeFace = (kWidth / 2.0f + offset) / kRim;
    FaceWheel wheel{{kFaceX, brakeFace + 0.5f / 256.0f}};
    BrakeProfile brake = raceBrakeProfile(kRim, kWidth, kDisc, offset, nullptr);
    BrakeFitReport report;
    EXPECT_EQ(brakeFitMove(measure(wheel), brake, kRim, kWidth, report), 0.0f);
    EXPECT_TRUE(report.ownBrake);
}

TEST_F(BrakeFitTest, TheSwitchTurnsEveryFitOff) {
    setBrakeFitSwitch("0");
    FaceWheel wheel{{kFaceX}};
    BrakeProfile brake = raceBrakeProfile(kRim, kWidth, kDisc, offsetForGap(-0.002f), nullptr);
    BrakeFitReport report;
    EXPECT_EQ(brakeFitMove(measure(wheel), brake, kRim, kWidth, report), 0.0f);
    setBrakeFitSwitch("");  // empty counts as unset: on
    EXPECT_GT(brakeFitMove(measure(wheel), brake, kRim, kWidth, report), 0.0f);
}

TEST_F(BrakeFitTest, RunsJoinAcrossFiveFreeCellsAndStopAtEight) {
    struct Case {
        std::vector<int> cells;
        std::vector<BandRun> runs;
    };
    std::vector<int> nine;
    for (int g = 0; g < 9; ++g) nine.push_back(20 * g);
    std::vector<BandRun> eight;
    for (int g = 0; g < 7; ++g) eight.push_back({int16_t(20 * g), int16_t(20 * g)});
    eight.push_back({140, 160});
    const Case cases[] = {
        {{10, 16}, {{10, 16}}},            // 5 free cells between
        {{10, 17}, {{10, 10}, {17, 17}}},  // 6 free cells
        {nine, eight},                     // the ninth group extends the eighth run
    };
    for (const Case& c : cases) {
        uint8_t cells[kBrakeCells] = {};
        for (int x : c.cells) cells[x] = 1;
        BandRun out[kBrakeRuns];
        int n = brakeBandRuns(cells, out);
        ASSERT_EQ(n, int(c.runs.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].start, c.runs[i].start);
            EXPECT_EQ(out[i].end, c.runs[i].end);
        }
    }
}

TEST_F(BrakeFitTest, AWheelModelIsMeasuredOncePerLevelAndTheLeastUsedIsReplaced) {
    FaceWheel a{{kFaceX}}, b{{kFaceX}};
    for (int wheel = 0; wheel < 4; ++wheel) {
        wheelMeasurement(WheelModelKey{&a, 0, 0, 7}, walkFace, &a);
        wheelMeasurement(WheelModelKey{&a, 0, 1, 7}, walkFace, &a);
    }
    EXPECT_EQ(wheelMeasurementsMade(), 2u);
    wheelMeasurement(WheelModelKey{&a, 0, 0, 8}, walkFace, &a);  // the same model changed
    EXPECT_EQ(wheelMeasurementsMade(), 3u);
    wheelMeasurement(WheelModelKey{&b, 0, 0, 7}, walkFace, &b);  // the fourth entry
    EXPECT_EQ(wheelMeasurementsMade(), 4u);
    wheelMeasurement(WheelModelKey{&b, 1, 0, 7}, walkFace, &b);  // full: replaces a's level 0, hash 7
    wheelMeasurement(WheelModelKey{&a, 0, 1, 7}, walkFace, &a);  // still kept
    EXPECT_EQ(wheelMeasurementsMade(), 5u);
    wheelMeasurement(WheelModelKey{&a, 0, 0, 7}, walkFace, &a);  // gone: measured again
    EXPECT_EQ(wheelMeasurementsMade(), 6u);
}

TEST_F(BrakeFitTest, FnvHashOfKnownBytes) {
    // FNV-1a 32 of "a" is 0xE40C292C, of "foobar" 0xBF9CF968.
    EXPECT_EQ(brakeFitHash(kBrakeFitHashStart, "a", 1), 0xE40C292Cu);
    EXPECT_EQ(brakeFitHash(kBrakeFitHashStart, "foobar", 6), 0xBF9CF968u);
}

}  // namespace

namespace {

class RaceTyreFitTest : public BrakeFitTest {
public:
    void SetUp() override {
        BrakeFitTest::SetUp();
        tyre.index = 0;
        tyre.setShape(kWidth, kRim, 0.3f);
        // 2.02 mm: the log's one decimal reads 2.0 whether the printf rounds or cuts.
        tyre.setBrakeRecord(kDisc, offsetForGap(-0.00202f), 30.0f, 1, 2);
    }
    RaceTireModel tyre;
    FaceWheel raceWheel{{kFaceX}};
    WheelModelSource race{&raceWheel, 0, 1, walkFace, &raceWheel};
};

TEST_F(RaceTyreFitTest, ARaceTyreMovesItsBrakeAndSaysSo) {
    LogCapture log;
    tyre.fitBrake(&race, nullptr, nullptr);
    EXPECT_NEAR(tyre.brakeFitRace, 0.00602f, 1e-5f);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
        "PC: brake fit: a race tyre's front brake (disc 0, caliper 0): the race wheel's back -2.0 mm from it, moved back 6.0 mm"});
    EXPECT_EQ(wheelMeasurementsMade(), 2u);  // levels 0 and 1
    RaceTireModel twin;
    twin.copyBrakeFit(tyre);
    EXPECT_EQ(twin.brakeFitRace, tyre.brakeFitRace);
}

TEST_F(RaceTyreFitTest, AMenuWheelWithItsOwnBrakeIsSaidAndLeftAlone) {
    float brakeFace = (kWidth / 2.0f + offsetForGap(-0.00202f)) / kRim;
    FaceWheel menuWheel{{kFaceX, brakeFace + 0.5f / 256.0f}};
    WheelModelSource menu{&menuWheel, 0, 2, walkFace, &menuWheel};
    tyre.index = 2;
    {
        LogCapture log;
        tyre.fitBrake(&race, &menu, nullptr);
        EXPECT_EQ(tyre.brakeFitMenu, 0.0f);
        EXPECT_FALSE(log.contains("menu wheel"));  // nothing moved and no log asked for
    }
    setBrakeEnv("KZ8PC_BRAKE_FIT_LOG", "1");
    LogCapture log;
    tyre.fitBrake(&race, &menu, nullptr);
    EXPECT_TRUE(log.contains("PC: brake fit: a race tyre's rear brake (disc 0, caliper 0): the menu wheel's back +0.0 mm "
                             "from it, moved back 0.0 mm while menu wheels are on (the wheel has a brake of its own there)"))
        << log.text();
}

TEST_F(RaceTyreFitTest, SwitchedOffNothingMovesAndNothingIsSaid) {
    setBrakeFitSwitch("0");
    LogCapture log;
    tyre.fitBrake(&race, nullptr, nullptr);
    EXPECT_EQ(tyre.brakeFitRace, 0.0f);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
