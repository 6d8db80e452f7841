// The air on a car: the slipstream of the cars ahead lowering its drag, its aerodynamic drag and
// downforce, and the moving wing of four special kinds, which rises and falls with speed.
#pragma once

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

// The slipstream constants, from the global table's bytes.
struct SlipstreamConstants {
    float dragFactor;      // the drag left at full slipstream
    float downforceFactor; // the downforce left at full slipstream
    float riseRate;        // per second per unit of amount
    float fallRate;        // per second
    float paramsFactor;
};

// The slipstream share of a car behind another: the car ahead's forward speed s above 100 km/h,
// the car behind at offset `along` (negative behind) within s metres and `across` within the car
// ahead's width: (s + along) / s; else 0.
float carSlipstreamShare(float aheadSpeed, float aheadWidth, float along, float across);

// The slipstream level and the drag and downforce at the car's speed, for this step.
void carAeroForces(CarDynamics& car);

// Stage 13.
void carActiveWingStep(CarDynamics& car);
void carMovingWingStart(CarDynamics& car);
// 1 a switching wing (special kinds 2, 8, 10), 2 the progressive wing (kind 9), else 0.
int wingKind(const CarDynamics& car);
float wingRate(const CarDynamics& car);
float wingRamp(float speed);
void wingThresholds(const CarDynamics& car, float& raise, float& lower);

}  // namespace dynamics
