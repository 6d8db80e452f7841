#include "game/dynamics/car_stage_standins.h"

#include <cmath>

#include "game/dynamics/car_aero.h"
#include "game/dynamics/car_race_start.h"
#include "game/dynamics/car_race_states.h"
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
    carMessageTick(car);
    carSetTimeScale(car, car.timeScale);
    carAeroForces(car);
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

}  // namespace dynamics
