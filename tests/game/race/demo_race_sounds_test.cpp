// The career's demo race on the demo disc's own course, every car under its computer driver: its
// third opponent is a Pod whose face changes as it races (each new face is a line of the Pod's
// voice), every car's wheels rumble over the kerbs before the first curve at the kerb sound's
// level and pitch, and every car drives through the tunnel on the back straight, the road's
// surface there giving the course's tunnel sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "conductor_fixture.h"
#include "demo_car_test.h"
#include "demo_race_files.h"
#include "game/cars/race_database.h"
#include "game/dynamics/car_pod.h"
#include "game/dynamics/car_sound_levels.h"
#include "game/race/conductor/pod_rules.h"

using dynamics::CarDynamics;

namespace demo_race_sounds_test {

constexpr double kPi = 3.14159265358979323846;

// Between low and high values by x over low..high, held at the ends.
double ramp(double x, double low, double high, double lowValue, double highValue) {
    if (x <= low) return lowValue;
    if (x >= high) return highValue;
    return lowValue + (highValue - lowValue) * (x - low) / (high - low);
}

class DemoRaceSoundsTest : public DemoCarTest {};

TEST_F(DemoRaceSoundsTest, ThePodsFacesTheKerbsRumbleAndTheTunnelComeInTheCareerDemoRace) {
    RaceFixture fx;
    demo_disc::DemoFiles files;
    demo_disc::add_race_files(files);
    for (const auto& [path, bytes] : files)
        if (path == "courses/US/a") fx.files.add("courses/US", "a", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    courseRegionFolderFrom(fx.files);
    fx.course.freeData();
    fx.organization.courseCode = nameToCode("a");
    ASSERT_TRUE(fx.course.load(fx.organization.courseCode));

    RaceDataBase race;
    ASSERT_TRUE(race.select(nameToCode("CDEM0001")));
    ASSERT_EQ(race.getNumEntryCars(), 3) << "the wagon, the coupe and the Pod";
    constexpr int kCars = 4;
    fx.addCars(kCars);
    for (int i = 0; i < kCars; ++i) {
        // The wagon in front of each opponent, all of them driven by the computer.
        ASSERT_TRUE(race.setupEntryCar(i == 0 ? 0 : i - 1, fx.cars[size_t(i)]->information));
        fx.cars[size_t(i)]->information.inputId = 0;
    }
    conductorServicesReset();  // the game's own build sheet from the cars' parts
    conductorServices().gridPlace = [](const DynamicsConductor&, const RaceOrganization&, int n, float p[3], float& h) {
        p[0] = -5.0f - 10.0f * float(n), p[1] = (n & 1) ? -2.5f : 2.5f, p[2] = 0.3f;
        h = float(-kPi / 2);
    };
    DynamicsConductorSinglePlayer c;
    c.options.launchSpeed = 0;
    fx.start(c);
    race_mode_pod_rules(c);
    fx.organization.countdownFrames = 180;
    constexpr int kPod = 3;
    ASSERT_TRUE(dynamics::carIsPod(c.car(kPod))) << "the Pod's name makes its kind";
    for (int i = 0; i < kPod; ++i) EXPECT_FALSE(dynamics::carIsPod(c.car(i))) << "car " << i;

    // The kerb sound's tuning: gain, speeds and pitches.
    const dynamics::SoundTuning& t = dynamics::soundTuning();
    std::set<int> faces;
    int kerbTicks[kCars] = {}, loudKerbTicks[kCars] = {}, tunnelTicks[kCars] = {};
    bool allRound = false;
    for (int tick = 0; !allRound && tick < 60 * 200; ++tick) {
        c.step(0);
        if (fx.organization.countdownFrames > 0) --fx.organization.countdownFrames;
        if (const int face = dynamics::carPodNewFace(c.car(kPod))) faces.insert(face);
        allRound = true;
        for (int i = 0; i < kCars; ++i) {
            const CarDynamics& car = c.car(i);
            allRound = allRound && car.lap >= 2;
            // The road under the car as the course sound reads it for a listener there: the
            // tunnel's flag 0x08 (without 0x10) starts the tunnel's notes and deepens the reverb.
            const float point[3] = {car.position[0], car.position[2] + 0.2f, -car.position[1]};
            int32_t hint = -1;
            float plane[4];
            const int32_t under = fx.course.surfaceAt(point, hint, nullptr, plane);
            tunnelTicks[i] += under >= 0 && (under & 0x18) == 0x08;
            for (int w = 0; w < 4; ++w) {
                const dynamics::WheelState& wheel = car.wheel[w];
                if (wheel.load <= 0.0f || wheel.surface != 1) continue;
                // On the kerbs the wheel's squeal note is the kerb's rumble: its level from the
                // wheel's speed and load, its pitch from the speed alone.
                ++kerbTicks[i];
                const double speed = std::fabs(double(wheel.rollSpeed));
                const double level = std::clamp((speed - 1.388889) * 0.144, 0.0, 1.0) *
                                     std::clamp(double(wheel.load) / 2450.0 - 0.25, 0.0, 1.0) * double(t.kerbGain);
                EXPECT_NEAR(wheel.tyreSoundLevel, level, 1e-4) << "car " << i << " wheel " << w << " tick " << tick;
                EXPECT_NEAR(wheel.tyreSoundPitch,
                            ramp(speed, t.kerbSpeedLow, t.kerbSpeedHigh, t.kerbPitchLow, t.kerbPitchHigh), 1e-4)
                    << "car " << i << " wheel " << w << " tick " << tick;
                loudKerbTicks[i] += wheel.tyreSoundLevel > 0.1f;
            }
        }
    }
    EXPECT_TRUE(allRound) << "every car came round its lap";
    for (int i = 0; i < kCars; ++i) {
        // 30 m of kerbs at racing speed (about 50 m/s there): about 35 ticks on each of four
        // wheels, nearly all of them loud.
        EXPECT_GT(kerbTicks[i], 4 * 15) << "car " << i;
        EXPECT_GT(loudKerbTicks[i], 4 * 10) << "car " << i;
        // 200 m of the tunnel's road at about 64 m/s: three seconds.
        EXPECT_GT(tunnelTicks[i], 2 * 60) << "car " << i;
    }
    // The Pod changed its face as it raced; every face but the resting ones has a line to say.
    EXPECT_FALSE(faces.empty());
    for (int face : faces) EXPECT_TRUE(face >= 1 && face <= 10) << "face " << face;
    EXPECT_GT(std::count_if(faces.begin(), faces.end(), [](int f) { return f >= 1 && f <= 10; }), 0);
}

}  // namespace demo_race_sounds_test
