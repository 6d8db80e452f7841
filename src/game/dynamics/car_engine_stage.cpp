/*
 * Works out what one car's engine, tyres, steering and brakes have to give in a frame and stores
 * it in the car for other stages. carEngineStep runs the engine and tyre group in a fixed order,
 * and the wear pass sits inside the grip calculation because its result scales the limit. Steering
 * and brake heating are separate entry points that read inputs already in the car. Wheels 0 and 1
 * are the front pair, so i >> 1 is the axle and i & 1 the side.
 */
#include "game/dynamics/car_engine_stage.h"

#include <algorithm>
#include <cmath>

#include "base/numbers/exact_math.h"
#include "game/dynamics/car_aero.h"
#include "game/dynamics/car_global_params.h"
#include "game/dynamics/car_race_start.h"
#include "game/dynamics/car_race_states.h"
#include "game/dynamics/car_tyres.h"

namespace dynamics {

namespace {

constexpr float kSlowGround = 0.2777778f;  // 1 km/h
constexpr float kFullGate = 2.777778f;     // 10 km/h

// One wheel's wear grip and gauge from its wear counter b.
void wearGrip(WheelState& w, const TyreWearSettings& s, float floor) {
    const float b = w.tyreWear;
    const float w0 = s.startWear, w1 = s.terminalWear, w2 = s.goodWear, w3 = s.maxWear;
    const float g0 = s.startGripLoss, g1 = s.terminalGripLoss, g2 = s.goodGripLoss, g3 = s.maxGripLoss;
    float grip;
    int gauge;
    // Testing the bands from the highest down keeps the divisors nonzero: when two limits are
    // equal, the upper branch takes the counter before the lower one can divide by their
    // difference.
    if (b >= w3) {
        w.tyreWear = w3;
        grip = 1.0f - g3;
        gauge = 127;
    } else if (b >= w2) {
        const float u = (b - w2) / (w3 - w2);
        grip = 1.0f - g2 - (g3 - g2) * u;
        gauge = u >= 1.0f ? 127 : 64 + int(u * 63.9f);
    } else if (b >= w1) {
        const float u = (b - w1) / (w2 - w1);
        grip = 1.0f - g1 - (g2 - g1) * u;
        gauge = u >= 1.0f ? 64 : 32 + int(u * 31.9f);
    } else if (b >= 0.0f) {
        const float u = b / w1;
        grip = 1.0f - u * g1;
        gauge = u >= 1.0f ? 32 : int(u * 31.9f);
    } else if (b >= w0) {
        // Here b and w0 are both negative, so u runs from 0 at b = 0 to 1 at w0. A u of 0.5 gives
        // int(-31.95) = -31, which the byte cast stores as 225.
        const float u = b / w0;
        grip = 1.0f - u * g0;
        gauge = u >= 1.0f ? 193 : int(u * -63.9f);
    } else {
        grip = 1.0f;
        gauge = 128;
    }
    w.wearGrip = std::max(grip, floor);
    w.wearGauge = uint8_t(gauge);
}

}  // namespace

float carEngineTorqueAt(const CarEngine& engine, const CarCondition* condition, float w) {
    const float factor = condition ? carEnginePowerFactor(*condition) : carEnginePowerFactor(CarCondition{});
    return engine.torque.at(w) * factor;
}

int carTyreWearGrip(CarDynamics& car, const TyreWearSettings& s) {
    // Leaving early keeps the stored grip and gauge at their last values, and the 0 makes
    // carGripLimits skip the wear factor.
    if (s.maxWear == 0.0f || (car.raceFlags & kRaceFlagInPitLane)) return 0;
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        wearGrip(w, s, tyreSetFor(car.params, i, w.surface).surfaceGrip[kWearFloorSlot]);
    }
    return 1;
}

void carGripLimits(CarDynamics& car, const CarRaceContext& race) {
    const CarDynamicsParams& p = car.params;
    const bool worn = carTyreWearGrip(car, race.tyreWear()) != 0;
    const float r = car.roll - car.bodyRoll;
    const float m = carGameplayMultiplier(2, car);
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        const int axle = i >> 1;
        const TyreData& set = tyreSetFor(p, i, w.surface);
        const float width = p.gearbox.tyreWidth[axle];
        // The curve is read at load per metre of tyre width, so a wider tyre sits lower on it; a
        // zero width reads it at 0 instead of dividing.
        float h = set.load.at(width != 0.0f ? w.load / width : 0.0f) * w.load;
        if (worn) h *= w.wearGrip;
        h *= p.axleGrip[axle];
        const float c = p.camberGripCurve[axle].at((i & 1) ? p.staticCamber[axle] + r : p.staticCamber[axle] - r);
        w.gripLimit = h * set.surfaceGrip[w.surface & 15] * c * m;
    }
}

void carTravelDirections(CarDynamics& car) {
    for (auto& w : car.wheel) {
        const float a = w.groundVelocity[0];
        const float b = w.groundVelocity[1];
        const float s = std::sqrt(a * a + b * b);
        if (s >= kFullGate) {
            w.slipGate = 1.0f;
        } else if (s <= kSlowGround) {
            w.slipGate = 0.0f;
            w.travelDirection = 0.0f;
        } else {
            // 0.4 is one over the 2.5 m/s between the two speeds, so the gate meets 0 and 1
            // without a step: 1.5277778 m/s gives 0.5.
            w.slipGate = (s - kSlowGround) * 0.4f;
        }
        if (w.slipGate != 0.0f) w.travelDirection = exactAtan2(-b, a);
    }
}

void carEngineStep(CarDynamics& car, const CarRaceContext& race) {
    car.frozen = race.pauseCount() > 0 ? 1 : 0;
    if (car.pitHold) --car.pitHold;
    carMessageTick(car);
    carSetTimeScale(car, car.timeScale);
    carAeroForces(car);
    car.engineTorque = carEngineTorqueAt(car.params.engine, &car.condition, car.engineSpeed);
    // engineTorqueAt adds this friction to the torque above and takes it off again after the
    // throttle, so both must come from the same engine speed.
    car.engineFriction = car.params.engine.friction * car.engineSpeed;
    carGripLimits(car, race);
    carTravelDirections(car);
}

float carWheelSteerFromInput(const CarDynamicsParams& p, int i, float steer) {
    const int axle = i >> 1;
    float angle = 0.0f;
    if (i < 2) {
        const bool left = steer >= 0.0f;
        // The inner wheel turns further: the left one steering left, the right one steering right.
        const int k = (i == 0) == left ? 0 : 1;
        angle = steer * p.ackermann[k];
    }
    // Steering left is positive, so a positive toe turns the left wheel right and the right wheel
    // left, pointing the pair inwards.
    return angle + ((i & 1) ? p.toeAngle[axle] : -p.toeAngle[axle]);
}

void carSteerWheels(CarDynamics& car) {
    for (int i = 0; i < 4; ++i) {
        const float a = carWheelSteerFromInput(car.params, i, car.steer);
        car.wheel[i].steerAngle = a;
        car.tyre[i].steerSin = exactSin(a);
        car.tyre[i].steerCos = exactCos(a);
    }
}

BrakeHeatConstants carBrakeHeatConstants() {
    const auto byte = [](int i) { return float(carGlobalParams[kGlobalBrakeHeat + i]); };
    const float heat = byte(0) != 0.0f ? byte(0) : 1.0f;
    const float cool = byte(1) != 0.0f ? byte(1) : 1.0f;
    return BrakeHeatConstants{1.0f / (heat * 9800.0f), 1.0f / (cool * 0.1f * 100.0f), byte(2) * 0.2777778f, byte(3) * 0.01f};
}

void carBrakeHeatStep(CarDynamics& car) {
    // Converted on the first call and then kept, so the global parameters must be in place by
    // then; later changes to them have no effect here.
    static const BrakeHeatConstants k = carBrakeHeatConstants();
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        const int axle = i >> 1;
        const float v = std::fabs(w.rollSpeed);
        // The disc heats with the braking power, the brake's torque times the wheel's turning
        // speed (its rim speed over the tyre's radius). Torque times the radius over the torque
        // (times the rim speed) would heat a hundred times too weakly for the heat ever to rise
        // against the cooling.
        const float radius = car.params.gearbox.tyreRadius[axle];
        const float turning = radius > 0.0f ? v / radius : 0.0f;
        const float heat = car.params.brakeTorque[axle] * w.brakeInput * turning * k.k1;
        // Cooling grows with road speed and with the heat itself. The two offsets let it act on a
        // still wheel or a cold disc, and the clamp below stops it at 0.
        const float cool = (k.c0 + v) * k.k2 * (k.c3 + w.brakeHeat);
        w.brakeHeat = std::clamp(w.brakeHeat + (heat - cool) * car.stepTime, 0.0f, 1.0f);
    }
}

// x = 0 shows the current heat and x = 1 the previous one. Heats of 0.6 now and 0.4 before at x =
// 0.5 blend to 0.5, shown as 0.25.
float carBrakeHeatShown(const CarDynamics& car, int wheel, float x) {
    const int i = wheel & 3;
    const float h = car.wheel[i].brakeHeat + (car.brakeHeatPrev[i] - car.wheel[i].brakeHeat) * x;
    return h * h;
}

}  // namespace dynamics
