#include "game/dynamics/car_hybrid.h"

namespace dynamics {

void carHybridReset(CarDynamics& car) {
    car.hybridFlow = 0;
    const float energy = car.hybrid ? kHybridBatteryCapacity : 0.0f;
    car.batteryEnergy = energy;
    car.batteryCapacity = energy;
}

void carHybridFrameReset(CarDynamics& car) {
    if (car.hybrid) car.hybridFlow = 0;
}

}  // namespace dynamics
