// What a wheel leaves behind on one tick, for the race's smoke: built by the car's dynamics
// after it has found the ground under its wheels, handed to the course's particle pool.
#pragma once

#include <cstdint>

struct WheelEffect {
    int32_t wheel;       // 0..3
    int32_t surface;     // the wheel's surface kind
    float position[3];   // drawing frame: x, the ground height under the wheel, z
    float heading;       // the car's yaw plus the wheel's steering angle
    float brightness;    // the road's value A under the wheel
    float plane[4];      // the road's plane 5 cm up: normal and d
    float amount;        // how much smoke; none at 0.001 or below
    float throttleSlip, groundSpeed, rollSpeed;
};

namespace dynamics {
struct CarDynamics;
class CarRaceContext;
// Each wheel's effect record, in wheel order, handed to the race (its course's smoke).
void wheelEffectsEmit(const CarDynamics& car, CarRaceContext& race);
// The smoke a wheel makes: its longitudinal slip while the ground moves under it.
float wheelSmokeAmount(const CarDynamics& car, int wheel);

// Each wheel's share of full ground speed (50 m/s), 0..1, for the tyre sounds and the bumps.
void carGroundSpeedShares(CarDynamics& car);
// The step's wheel shake: each wheel's sprung value (-1..1), driven by the car's acceleration
// and by random kicks, harder on the surfaces that shake its axle; the race draws the numbers.
void carWheelEffectsStep(CarDynamics& car, CarRaceContext& race);
// Whether a surface shakes the wheels of an axle: the axle runs another tyre set on it than on
// the plain road.
bool surfaceShakesAxle(const CarDynamics& car, int axle, int surface);
}  // namespace dynamics
