// Frames drawn between two ticks: the display draws its values part way from the last tick's
// to this tick's, and leaves this tick's values in place once drawn.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>

#include "game/app/pc_frame.h"
#include "game/database/region_units.h"
#include "kernel/kernel_testing.h"
#include "kernel/vblank.h"
#include "race_display_fixture.h"
#include "support/test_env.h"

namespace {

const double kBlendBlank = 1001.0 / 60000.0;
double g_blendNow = 0;
double blendTestClock() { return g_blendNow; }

class RaceDisplayBlend : public RaceDisplayFixture {
protected:
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        useModes({{"RACE_MODE_SINGLE", 1, {{3, 0, 127, 0, 0, 0, 0, 0, 0}}}});
        units_ = activeUnits;
        set_env("KZ8PC_FRAME_RATE", "240");  // free-running: frames fall between ticks
        frame_reset();
        vblank_reset();
        g_blendNow = 0;
        clock_set_source(blendTestClock);
        vblank_timer_begin(timer_, 0);
    }
    void TearDown() override {
        clock_set_source(nullptr);
        set_env("KZ8PC_FRAME_RATE", nullptr);
        frame_reset();
        activeUnits = units_;
        RaceDisplayFixture::TearDown();
    }
    void until(double time) {
        while (timer_.next_blank_start <= time) {
            g_blendNow = timer_.next_blank_start;
            vblank_timer_pass(timer_, g_blendNow);
        }
        g_blendNow = time;
    }
    // One game tick on the blank after `time`, as the object runner runs it.
    void tickAt(RaceDisplay& d, double time, float mps, float rpm) {
        until(time);
        frame_statistics();
        frame_next_tick();
        frame_allow_free_running();
        frame_update_mode();
        conductor_.car(0).shownSpeed = mps;
        conductor_.car(0).shownRpm = rpm;
        d.setFollowedCar(0);
        d.setViewKind(0);
        d.update(1.0f / 60.0f);
    }

    vblank_timer timer_;
    UnitSettings units_;
};

TEST_F(RaceDisplayBlend, AFrameBetweenTicksDrawsTheBlendAndPutsTheTickBack) {
    struct Case {
        int system;            // 0 km/h, 1 mph (the needle then runs in km/h: no mile dials)
        bool between;          // drawn half a blank after the second tick, else with the tick
        float fraction;        // how far the frame is behind that tick
        int digital;           // the read-out drawn
    };
    // 10 m/s then 21 m/s: 36 and 75.6 km/h; half way 55.8 km/h, 34.67 mph.
    const Case cases[] = {
        {0, true, 0.5f, 55},
        {1, true, 0.5f, 34},
        {0, false, 0.0f, 75},  // a frame drawn with its tick: nothing blended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "units " << c.system << ", fraction " << c.fraction);
        activeUnits.system = c.system;
        frame_reset();
        vblank_reset();
        g_blendNow = 0;
        vblank_timer_begin(timer_, 0);
        RaceDisplay& d = make<RaceDisplay>();
        organization_.queue.clear();
        d.start(&organization_, 1, 0);
        ASSERT_EQ(d.currentTachometer, &d.onboardTachometer);
        tickAt(d, kBlendBlank, 10.0f, 3000.0f);
        tickAt(d, 2 * kBlendBlank, 21.0f, 5000.0f);
        ASSERT_TRUE(d.speedometer.visible);
        const float now = d.speedometer.value;  // 75.6 km/h
        const int nowDigital = d.digitalSpeed.value;

        if (c.between) {
            until(2.5 * kBlendBlank);
            frame_statistics();
            frame_begin(0);
        }
        ASSERT_NEAR(frame_interp_fraction(), c.fraction, 1e-5);
        d.draw(nullptr);

        // After the frame the tick's own values are back for the next tick.
        EXPECT_FLOAT_EQ(d.speedometer.value, now);
        EXPECT_FLOAT_EQ(d.onboardTachometer.meter.value, 5000.0f);
        EXPECT_EQ(nowDigital, c.system == 0 ? 75 : 46) << "75.6 km/h, 46.98 mph";
        EXPECT_EQ(d.digitalSpeed.value, c.fraction > 0.0f ? c.digital : nowDigital);

        // The needles were drawn at the blended speed and engine speed.
        const bool blended = c.fraction > 0.0f;
        const float speedAngle = d.speedometer.needleAngle, rpmAngle = d.onboardTachometer.meter.needleAngle;
        d.speedometer.value = blended ? 55.8f : now;
        d.onboardTachometer.meter.value = blended ? 4000.0f : 5000.0f;
        EXPECT_NEAR(speedAngle, d.speedometer.currentAngle(), 1e-3f);
        EXPECT_NEAR(rpmAngle, d.onboardTachometer.meter.currentAngle(), 1e-3f);
        frame_end_tick();
    }
}

// The tachometer blended between ticks is the one the layout placed: the remote set's round one
// draws its needle at the blended engine speed too.
TEST_F(RaceDisplayBlend, TheRemoteTachometerLaidOutIsBlendedToo) {
    useModes({{"RACE_MODE_SINGLE", 1, {{3, 1, 127, 0, 0, 0, 0, 0, 0}}}});
    RaceDisplay& d = make<RaceDisplay>();
    organization_.queue.clear();
    d.start(&organization_, 1, 0);
    ASSERT_EQ(d.currentTachometer, &d.remoteTachometer);
    tickAt(d, kBlendBlank, 10.0f, 3000.0f);
    tickAt(d, 2 * kBlendBlank, 21.0f, 5000.0f);
    until(2.5 * kBlendBlank);
    frame_statistics();
    frame_begin(0);
    ASSERT_NEAR(frame_interp_fraction(), 0.5f, 1e-5);
    d.draw(nullptr);
    EXPECT_FLOAT_EQ(d.remoteTachometer.meter.value, 5000.0f) << "the tick's value back";
    const float angle = d.remoteTachometer.meter.needleAngle;
    d.remoteTachometer.meter.value = 4000.0f;
    EXPECT_NEAR(angle, d.remoteTachometer.meter.currentAngle(), 1e-3f) << "drawn at 4000 rpm";
    d.remoteTachometer.meter.value = 5000.0f;
    EXPECT_NE(angle, d.remoteTachometer.meter.currentAngle());
    frame_end_tick();
}

}  // namespace
