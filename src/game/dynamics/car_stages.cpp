#include "game/dynamics/car_stages.h"

namespace dynamics {

namespace {

const char* const kStageNames[kStageCount + 1] = {
    "",
    "carDynamicsSavePrevious",
    "carHybridFrameReset",
    "carPodFaceStep",
    "carEngineStep",
    "carControlsStep",
    "carPodSitStep",
    "carSteerWheels",
    "carTyreForces",
    "carApplyControls",
    "carDynamicsStep",
    "carBrakeHeatStep",
    "carClearFrameEvents",
    "carActiveWingStep",
    "carDynamicsPostStep",
    "carTyreWearStep",
    "carCourseOutCheck",
    "carWheelEffectsStep",
};

void runStages(CarDynamics* const* cars, int count, const CarStageTable& table, int first, int last) {
    for (int s = first; s <= last; ++s) {
        const CarStageFn fn = table.stage[s];
        if (!fn) continue;
        for (int i = 0; i < count; ++i) fn(*cars[i], table.context);
    }
}

}  // namespace

const char* carStageName(int stage) { return stage >= 1 && stage <= kStageCount ? kStageNames[stage] : ""; }

void carRunFirstHalf(CarDynamics& car, const CarStageTable& table) {
    for (int s = 1; s <= kFirstHalfStages; ++s) {
        if (table.stage[s]) table.stage[s](car, table.context);
    }
}

void carRunFirstHalf(CarDynamics* const* cars, int count, const CarStageTable& table) {
    runStages(cars, count, table, 1, kFirstHalfStages);
}

void carRunSecondHalf(CarDynamics* const* cars, int count, const CarStageTable& table) {
    if (table.collisions) table.collisions(cars, count, table.context);
    runStages(cars, count, table, kFirstHalfStages + 1, kStageCount);
}

void carRunStageSequence(CarDynamics* const* cars, int count, const CarStageTable& table) {
    carRunFirstHalf(cars, count, table);
    carRunSecondHalf(cars, count, table);
}

}  // namespace dynamics
