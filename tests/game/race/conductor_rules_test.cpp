// The conductor's answers that follow fixed rules, checked against the rules written out: which
// cars can have completed the race, and the drive code a car's layout and four-wheel-drive
// system give the dynamics.
#include <gtest/gtest.h>

#include "../dynamics/game_fp_mode.h"
#include "conductor_fixture.h"
#include "game/race/conductor/physics_workers.h"

namespace {

class ConductorRulesTest : public ::testing::Test {
protected:
    void SetUp() override { physics_use_pool(&noWorkers); }
    void TearDown() override { physics_use_pool(nullptr); }
    GameFpMode fp;
    PhysicsPool noWorkers{0};
    RaceFixture fx;
};

// Only the race's own cars can have completed it: a record past the count, however far it has
// driven, is no car of this race.
TEST_F(ConductorRulesTest, OnlyTheRacesOwnCarsComplete) {
    fx.addCars(2);
    DynamicsConductor c;
    fx.start(c);
    c.options.laps = 2;
    c.options.timeLimit = 0;
    for (int i = 0; i < 3; ++i) {
        dynamics::CarDynamics& car = c.car(i);
        car.lapsBack = 0;
        car.lap = 2;
        car.courseDistance = 2000.0f;  // past half the course on its last lap
    }
    EXPECT_TRUE(c.raceComplete(0));
    EXPECT_TRUE(c.raceComplete(1));
    EXPECT_FALSE(c.raceComplete(2));
    EXPECT_FALSE(c.raceComplete(-1));
    EXPECT_FALSE(c.raceComplete(kConductorCars));
}

// Layout 1 gives 1; layout 2 gives 1 for system 0, 3 for 3, 0 for 5 and 2 for the others; any
// other layout 0.
TEST(ConductorRules, DriveCodeByLayoutAndFourWheelDriveSystem) {
    const struct {
        int layout, system, code;
    } cases[] = {
        {1, 0, 1}, {1, 3, 1}, {1, 5, 1}, {2, 0, 1}, {2, 1, 2}, {2, 2, 2}, {2, 3, 3}, {2, 4, 2},
        {2, 5, 0}, {2, 6, 2}, {2, -1, 2}, {0, 0, 0}, {0, 3, 0}, {3, 0, 0}, {4, 3, 0}, {-1, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DynamicsConductor::driveCode(c.layout, c.system), c.code) << c.layout << ", " << c.system;
}

}  // namespace
