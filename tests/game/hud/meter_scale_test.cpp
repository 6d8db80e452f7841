// The meters' scales from made-up car parameters, the tachometer and speedometer dials they
// choose, and the needle's angle at the ends of a scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "game/dynamics/car_params.h"
#include "game/hud/scales/meter_scale.h"

namespace {

// One row of the scale test: the inputs taken from a car, then the scales expected from them. A
// unit of 0 is kilometres and 1 is miles, which also sets the size of a speed step, 80 or 50.
struct CarScaleCase {
    float topSpeed;  // m/s
    uint16_t revLimit, upshift;
    float boostMax;
    int unit;
    int speedTop, tachometerTop, redZone;
    bool boost;
};

// Clears the whole struct before filling in the four tested values, so a field the case does not
// set reads as zero and cannot sway the result.
dynamics::CarDynamicsParams meterParamsOf(const CarScaleCase& c) {
    dynamics::CarDynamicsParams p;
    std::memset(&p, 0, sizeof p);
    p.topSpeed = c.topSpeed;
    p.engine.revLimitRpm = c.revLimit;
    p.gearbox.shiftRpm[0] = c.upshift;
    p.engine.boostMax = c.boostMax;
    return p;
}

// The tachometer tops in the rows follow the rev limit plus 1500, cut down to a whole thousand:
// 7600 makes 9100 and so 9000, and a limit of 0 still gives 1000. The red zone is the first
// upshift speed, and boost is expected only where boostMax is above zero.
TEST(MeterScale, CarParametersGiveTheSpeedAndEngineScales) {
    // Speed steps: 1 + trunc(v x 1.1 / 22.222223), bounded to 2..4, times 80 km/h or 50 mph.
    const CarScaleCase cases[] = {
        {60.0f, 7600, 7000, 0.0f, 0, 240, 9000, 7000, false},   // 2.97 -> 3 steps
        {60.0f, 7600, 7000, 0.0f, 1, 150, 9000, 7000, false},   // the same in miles
        {20.0f, 6500, 6000, 1.2f, 0, 160, 8000, 6000, true},    // 0.99 -> at least 2 steps
        {100.0f, 16600, 16000, 0.0f, 0, 320, 18000, 16000, false},  // 4.95 -> 5, at most 4
        {0.0f, 0, 0, 0.0f, 1, 100, 1000, 0, false},
        {1e30f, 9000, 8500, 0.0f, 0, 320, 10000, 8500, false},  // a damaged top speed
        {60.0f, 7499, 7000, 0.0f, 0, 240, 8000, 7000, false},  // 8999 rounds down to 8000
        {60.0f, 7500, 7000, 0.0f, 0, 240, 9000, 7000, false},
    };
    for (const CarScaleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "top speed " << c.topSpeed << " rev limit " << c.revLimit << " unit " << c.unit);
        const MeterScale s = selectMeterScale(meterParamsOf(c), c.unit);
        EXPECT_EQ(s.unit, c.unit);
        EXPECT_EQ(s.speedTop, c.speedTop);
        EXPECT_EQ(s.tachometerTop, c.tachometerTop);
        EXPECT_EQ(s.redZone, c.redZone);
        EXPECT_EQ(s.boost, c.boost);
    }
}

// The number of steps stays and their size changes: 150 mph is 3 steps of 50, which turns into 3
// steps of 80, or 240 km/h. A scale already in kilometres must come through unchanged.
TEST(MeterScale, MissingMileDialsTurnTheSpeedometerBackToKilometres) {
    MeterScale miles;
    miles.unit = 1;
    miles.speedTop = 150;
    meterScaleWithoutMileDials(miles);
    EXPECT_EQ(miles.unit, 0);
    EXPECT_EQ(miles.speedTop, 240);
    MeterScale km;
    km.speedTop = 240;
    meterScaleWithoutMileDials(km);
    EXPECT_EQ(km.unit, 0);
    EXPECT_EQ(km.speedTop, 240);
}

// The rows expect the first dial whose threshold is not below the wanted top. The bound is
// inclusive: 9000 keeps the 9000 dial, while 9001 moves on to 10000.
TEST(MeterScale, TachometerDialsByTop) {
    struct Case {
        float top;
        bool has14;
        const char* suffix;
        int step, threshold;
    };
    const Case cases[] = {
        {9000.0f, true, "09", 500, 9000},     // 7600 rpm cars: 18 dashes of 500
        {18000.0f, true, "18", 1000, 18000},  // 16600 rpm cars
        {13000.0f, true, "14", 1000, 14000},
        {13000.0f, false, "18", 1000, 18000},  // the "14" dial missing from the pack
        {1000.0f, true, "06", 500, 6000},
        {12000.0f, false, "12", 500, 12000},
        {6500.0f, true, "07", 500, 7000},
        {8000.0f, true, "08", 500, 8000},
        {9001.0f, true, "10", 500, 10000},
        {11000.0f, true, "11", 500, 11000},
        {14000.0f, true, "14", 1000, 14000},
        {25000.0f, true, "18", 1000, 18000},   // beyond every dial: the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " has14 " << c.has14);
        const TachometerDial& d = chooseTachometerDial(c.top, c.has14);
        EXPECT_STREQ(d.suffix, c.suffix);
        EXPECT_EQ(d.step, c.step);
        EXPECT_EQ(d.threshold, c.threshold);
    }
    // 9000 is a whole multiple of 500, so the cast to int cuts nothing off.
    EXPECT_EQ(int(9000.0f / float(chooseTachometerDial(9000.0f, true).step)), 18);
}

TEST(MeterScale, SpeedometerDialsByUnitAndTop) {
    struct Case {
        bool miles;
        float top;
        const char* picture;
        // Normally the top printed on the chosen dial, so 150 mph gets a scale to 160. Past the
        // largest dial the picture stays the last one but the scale keeps the requested top, as
        // with 250 mph on the 200 picture.
        float scaleTop, step;
    };
    const Case cases[] = {
        {true, 150.0f, "speed_160mp", 160.0f, 5.0f},
        {true, 100.0f, "speed_120mp", 120.0f, 5.0f},
        {true, 200.0f, "speed_200mp", 200.0f, 5.0f},
        {true, 250.0f, "speed_200mp", 250.0f, 5.0f},
        {false, 160.0f, "speed_180km", 180.0f, 10.0f},
        {false, 240.0f, "speed_240km", 240.0f, 10.0f},
        {false, 320.0f, "speed_320km", 320.0f, 10.0f},
        {false, 400.0f, "speed_320km", 400.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "miles " << c.miles << " top " << c.top);
        const SpeedometerDial d = chooseSpeedometerDial(c.miles, c.top);
        EXPECT_STREQ(d.picture, c.picture);
        EXPECT_EQ(d.top, c.scaleTop);
        EXPECT_EQ(d.step, c.step);
    }
}

TEST(MeterScale, NeedleStopsBeyondTheScaleAndRestsAtTheStart) {
    // The on-board tachometer's angles, stored 90 degrees on: 162.5 to 377.5 over 9000 rpm.
    const float start = 162.5f, end = 377.5f, top = 9000.0f;
    // The needle may pass the end of the scale by 8 rpm, about 0.19 degrees, and stops there:
    // 162.5 + 215 x 9008 / 9000 is about 377.69. A reading of 20000 must give this same angle.
    const float atLimit = start + (end - start) * 9008.0f / 9000.0f;
    EXPECT_FLOAT_EQ(meterNeedleAngle(start, end, 4500.0f, top), 270.0f);
    EXPECT_FLOAT_EQ(meterNeedleAngle(start, end, 9008.0f, top), atLimit);
    EXPECT_FLOAT_EQ(meterNeedleAngle(start, end, 20000.0f, top), atLimit);
    EXPECT_FLOAT_EQ(meterNeedleAngle(start, end, -300.0f, top), start);
    // Comparisons with a NaN are false, so a plain clamp could let it through into the angle; the
    // needle has to rest at the start instead.
    EXPECT_FLOAT_EQ(meterNeedleAngle(start, end, std::nanf(""), top), start);
}

}  // namespace
