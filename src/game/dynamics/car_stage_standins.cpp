#include "game/dynamics/car_stage_standins.h"

#include <cmath>

#include "game/dynamics/car_race_start.h"
#include "game/dynamics/car_tyres.h"

namespace dynamics {

void carTravelDirections(CarDynamics& car) {
    for (auto& w : car.wheel) {
        const float a = w.groundVelocity[0];
        const float b = w.groundVelocity[1];
        const float s = std::sqrt(a * a + b * b);
        if (s >= 2.777778f) {
            w.slipGate = 1.0f;
        } else if (s <= 0.2777778f) {
            w.slipGate = 0.0f;
            w.travelDirection = 0.0f;
        } else {
            w.slipGate = (s - 0.2777778f) * 0.4f;
        }
        if (w.slipGate != 0.0f) w.travelDirection = std::atan2(-b, a);
    }
}

void carEngineStepStandIn(CarDynamics& car, const CarRaceContext& race) {
    car.frozen = race.pauseCount() > 0;
    if (car.pitHold) --car.pitHold;
    carSetTimeScale(car, car.timeScale);
    car.engineTorque = carEngineTorqueAt(car.params.engine, car.engineSpeed, carEnginePowerFactor(car.condition));
    car.engineFriction = car.params.engine.friction * car.engineSpeed;
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        const TyreData& set = tyreSetFor(car.params, i, w.surface);
        const float wear = race.tyreWear().maxWear != 0.0f ? w.wearGrip : 1.0f;
        w.gripLimit = w.load * wear * car.params.axleGrip[i >> 1] * set.surfaceGrip[w.surface & 15] *
                      carGameplayMultiplier(2, car);
    }
    carTravelDirections(car);
}

void carPostStepStandIn(CarDynamics& car, const CarRaceContext& race) {
    const float dt = car.stepTime;
    // The collisions have moved the car over the tick; its frame follows its heading.
    carRotationFromHeading(car.rotation, car.yaw);
    const float c = std::cos(car.yaw);
    const float s = std::sin(car.yaw);
    car.speed = -s * car.velocity[0] + c * car.velocity[1];
    car.sideSpeed = c * car.velocity[0] + s * car.velocity[1];
    for (auto& w : car.wheel) {
        w.groundVelocity[0] = car.speed;
        w.groundVelocity[1] = car.sideSpeed;
    }
    const CourseRoadView& road = race.road();
    if (road.valid()) {
        RoadContact q{};
        q.x = car.position[0];
        q.z = -car.position[1];
        q.section = car.roadSection;
        roadContact(road, q);
        car.roadSection = q.section;
        if (!q.offRoad) car.position[2] = q.height + car.params.meanRideHeight;
    }
    carConditionDriveStep(car.condition, car.odometerCarry, car.tripDistance, car.speed, dt);
    carNoteSpeed(car, car.speed);
}

}  // namespace dynamics
