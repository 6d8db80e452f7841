// The rules each kind of race sets for its cars, as the car's own steps and the lap records ask
// for them: whether a player's laps are recorded, whether the pit lane's area marks the car,
// the start kind, and the course-out, off-road, wheels-off and off-road-mark rules, on tarmac and
// on dirt; and the kind's answer in the conductor's slot after the course-out rule, which no
// caller reads but each kind keeps. Each row is the kind's rule written out.
#include <gtest/gtest.h>

#include <memory>

#include "../dynamics/game_fp_mode.h"
#include "conductor_fixture.h"
#include "game/race/conductor/conductor_services.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/conductor/physics_workers.h"
#include "game/race/conductor/race_lap_records.h"

namespace conductor_kind_rules {

struct Rules {
    bool timed;  // a player's car, racing, has its laps recorded
    bool pitLane;
    int startKind, courseOut, offRoad, wheelsOff, offRoadMarks;
    bool catchUp;  // the catch-up kind is the race's enemy boost type (else -1, none)
    int slot35;    // 2 in the licence test and the time trial, else 0
};

struct Kind {
    const char* name;
    std::unique_ptr<DynamicsConductor> (*make)();
    Rules tarmac, dirt;
};

template <class T>
std::unique_ptr<DynamicsConductor> make() {
    return std::unique_ptr<DynamicsConductor>(new T);
}

class ConductorKindRules : public ::testing::Test {
protected:
    void SetUp() override { physics_use_pool(&noWorkers); }
    void TearDown() override { physics_use_pool(nullptr); }
    GameFpMode fp;
    PhysicsPool noWorkers{0};
};

// The course's kind the race is started on: 0 tarmac, 2 dirt.
int g_courseKind = 0;

TEST_F(ConductorKindRules, EachKindOfRaceSetsItsCarsRules) {
    const Kind kinds[] = {
        // timed, pit lane, start kind, course out, off road, wheels off, off-road marks, catch-up, slot 35
        {"a plain race", make<DynamicsConductor>,
         {false, true, 1, 0, 0, 0, 1, false, 0}, {false, true, 1, 0, 0, 0, 1, false, 0}},
        {"single player", make<DynamicsConductorSinglePlayer>,
         {false, true, 1, 0, 0, 0, 1, true, 0}, {false, true, 1, 0, 0, 0, 1, true, 0}},
        {"two-player battle", make<DynamicsConductorBattle2P>,
         {false, true, 1, 0, 0, 0, 1, true, 0}, {false, true, 1, 0, 0, 0, 1, true, 0}},
        {"link battle", make<DynamicsConductorBattleMP>,
         {false, true, 1, 0, 0, 0, 1, true, 0}, {false, true, 1, 0, 0, 0, 1, true, 0}},
        {"machine test", make<DynamicsConductorMachineTest>,
         {true, true, 1, 0, 0, 0, 1, false, 0}, {true, true, 1, 0, 0, 0, 1, false, 0}},
        {"licence test", make<DynamicsConductorLicense>,
         {true, true, 1, 3, 1, 1, 0, false, 2}, {true, true, 1, 3, 1, 0, 0, false, 2}},
        {"free run", make<DynamicsConductorFreeRun>,
         {true, true, 2, 0, 0, 0, 0, false, 0}, {true, true, 2, 0, 0, 0, 0, false, 0}},
        {"time trial", make<DynamicsConductorTimeTrial>,
         {true, true, 2, 3, 1, 1, 0, false, 2}, {true, true, 2, 0, 1, 0, 0, false, 2}},
        {"free practice", make<DynamicsConductorFreePractice>,
         {false, false, 3, 0, 0, 0, 1, false, 0}, {false, false, 3, 0, 0, 0, 1, false, 0}},
    };
    for (const Kind& k : kinds) {
        for (bool dirt : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.name << (dirt ? " on dirt" : " on tarmac"));
            const Rules& want = dirt ? k.dirt : k.tarmac;
            RaceFixture fx;
            fx.addCars(1);
            g_courseKind = dirt ? 2 : 0;
            conductorServices().courseKind = [](const RaceOrganization&) { return g_courseKind; };
            std::unique_ptr<DynamicsConductor> c = k.make();
            fx.start(*c);
            c->options.launchSpeed = 0;
            dynamics::CarDynamics& car = c->car(0);
            car.raceState = 0;
            car.driverKind = 0;
            EXPECT_EQ(carTimingActive(*c, 0), want.timed);
            EXPECT_EQ(c->pitLanesApply(), want.pitLane);
            EXPECT_EQ(c->startKind(), want.startKind);
            EXPECT_EQ(c->courseOutAction(0), want.courseOut);
            EXPECT_EQ(c->offRoadRule(), want.offRoad);
            EXPECT_EQ(c->wheelsOffRule(), want.wheelsOff);
            EXPECT_EQ(c->offRoadMarks(), want.offRoadMarks);
            c->options.enemyBoostType = 7;
            EXPECT_EQ(c->catchUpKind(), want.catchUp ? 7 : -1);
            EXPECT_EQ(c->slot35(), want.slot35);
            // Only a player's car that is racing is timed.
            car.driverKind = 1;
            EXPECT_FALSE(carTimingActive(*c, 0)) << "a computer's car";
            car.driverKind = 0;
            car.raceState = 2;
            EXPECT_FALSE(carTimingActive(*c, 0)) << "a car in the pit lane";
        }
    }
}

}  // namespace conductor_kind_rules
