// The fixed order in which a race's frame steps its cars: twelve stages that each touch only
// their own car, the collisions between all cars, then five more stages. Every stage runs for
// all stepped cars before the next begins; a physics worker may instead run the first twelve
// for one car, which gives the same result because those stages read no other car.
#pragma once

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

enum CarStage : int {
    kStageSavePrevious = 1,
    kStageHybridFrameReset,
    kStagePodFace,
    kStageEngine,
    kStageControls,
    kStagePodSit,
    kStageSteerWheels,
    kStageTyreForces,
    kStageApplyControls,
    kStageDynamics,
    kStageBrakeHeat,
    kStageClearFrameEvents,
    kStageActiveWing,
    kStagePostStep,
    kStageTyreWear,
    kStageCourseOutCheck,
    kStageWheelEffects,
};
constexpr int kStageCount = 17;
constexpr int kFirstHalfStages = 12;

using CarStageFn = void (*)(CarDynamics& car, void* context);
using CarCollisionFn = void (*)(CarDynamics* const* cars, int count, void* context);

struct CarStageTable {
    CarStageFn stage[kStageCount + 1];  // by stage number; a null stage is skipped
    CarCollisionFn collisions;
    void* context;
};

// Stages 1 to 12 for one car, as a physics worker runs them.
void carRunFirstHalf(CarDynamics& car, const CarStageTable& table);
// Stages 1 to 12 stage by stage over the cars.
void carRunFirstHalf(CarDynamics* const* cars, int count, const CarStageTable& table);
// The collisions, then stages 13 to 17 stage by stage.
void carRunSecondHalf(CarDynamics* const* cars, int count, const CarStageTable& table);
}  // namespace dynamics
