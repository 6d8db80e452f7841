// The demo's saved runs (the card's best-lap record and the disc's demonstration) played back as
// the game plays a saved race: the car record builds the car, and the recorded accelerator
// drives it away from the grid.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conductor_fixture.h"
#include "demo_car_test.h"
#include "demo_replays.h"
#include "demo_track.h"
#include "game/control/race_control_record.h"
#include "game/database/name_code.h"
#include "game/race/setup/saved_race.h"
#include "game/save/save_header.h"

namespace {

using dynamics::CarDynamics;

// A saved file: the save header, then the body with every byte complemented.
std::vector<uint8_t> unsealed(const std::string& file) {
    std::vector<uint8_t> bytes(file.begin(), file.end());
    const auto header = Serialize::readHeader(bytes.data());
    std::vector<uint8_t> body(bytes.begin() + header.headerLength, bytes.begin() + header.headerLength + header.bodyLength);
    for (uint8_t& b : body) b = uint8_t(~b);
    return body;
}

class DemoRecordsTest : public DemoCarTest {
protected:
    // Plays the record's first car under its recorded controls for `ticks`; the car's speed then.
    void playBack(const std::vector<uint8_t>& body, const char* carName) {
        saved_race::View view;
        ASSERT_TRUE(saved_race::check(body.data(), body.size(), &view));
        ASSERT_EQ(view.cars, 1);
        RaceFixture fx;
        fx.addCars(1);
        RaceEntryCar& entry = *fx.cars[0];
        entry.information.readSave(body.data() + saved_race::kFirstCarAt);
        EXPECT_EQ(entry.information.carCode, nameToCode(carName));
        // The stock car's rows, as the demo tables name them.
        const std::string l = carName;
        EXPECT_EQ(entry.information.parts[kFieldEngine], nameToCode((l + "_eng").c_str()));
        EXPECT_EQ(entry.information.parts[kFieldGear], nameToCode((l + "_gear").c_str()));
        EXPECT_EQ(entry.information.parts[kFieldRearTire], nameToCode((l + "_rt").c_str()));
        dynamics::CarSpec spec{};
        ASSERT_TRUE(entry.information.getSpec(spec)) << "a build sheet from the record's car";

        std::vector<uint8_t> block(0x20000);
        HeldControls input;
        input.manager.attachBlock(block.data(), uint32_t(block.size()));
        ASSERT_NE(input.manager.load(view.controls(), view.controlsSize(), false), nullptr);
        input.manager.restart();
        conductorServicesReset();
        entry.input = &input;
        DynamicsConductorSinglePlayer conductor;
        fx.start(conductor);
        CarDynamics& car = conductor.car(0);
        car.raceState = 0;
        fx.organization.countdownFrames = 0;
        // The run holds the accelerator from its first frame: after 3 s the car is well under way.
        for (int t = 0; t < 180; ++t) {
            input.manager.recorder.nextFrame(input.controls);
            ASSERT_EQ(input.controls.throttle, 4096) << t;
            conductor.step(0);
        }
        EXPECT_GT(car.speed, 5.0f) << "m/s after 3 s of full throttle";
        entry.input = nullptr;
    }
};

TEST_F(DemoRecordsTest, TheDemoRunsCarsAreBuiltFromTheirRecordsAndDriveOff) {
    {
        SCOPED_TRACE("the card's best-lap record");
        playBack(fixtures::demo_track_record(), fixtures::kDemoTrackCar);
    }
    demo_disc::DemoFiles files;
    demo_disc::add_demo_replays(files);
    for (const auto& [path, bytes] : files) {
        if (path != std::string("demo/") + demo_disc::kDemoReplayName) continue;
        SCOPED_TRACE("the disc's demonstration");
        playBack(unsealed(bytes), "car_b1");
        return;
    }
    FAIL() << "no demonstration file";
}

}  // namespace
