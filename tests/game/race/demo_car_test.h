// A test on the demo disc's cars: their database as the game's own, the game threads'
// floating-point mode, and the physics stages run one by one on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include "../dynamics/game_fp_mode.h"
#include "demo_car_database.h"
#include "game/control/race_control_record.h"
#include "game/control/race_controls.h"
#include "game/race/conductor/physics_workers.h"
#include "game/race/setup/race_entry_car.h"

class DemoCarTest : public ::testing::Test {
protected:
    void SetUp() override {
        physics_use_pool(&noWorkers);
        ASSERT_TRUE(demo.loaded) << demo.error;
    }
    void TearDown() override { physics_use_pool(nullptr); }

    GameFpMode fp;
    PhysicsPool noWorkers{0};
    DemoCarDataBase demo;
};

// The controls the test gives, every tick.
class HeldControls : public RaceEntryInput {
public:
    bool inUse() const override { return true; }
    void setVibration(bool) override {}
    void clearEnded() override {}
    AutomobileControlRecord::Manager& recordManager() override { return manager; }
    void read(RaceControls& out) override { out = controls; }
    RaceControls controls{};
    AutomobileControlRecord::Manager manager;
};
