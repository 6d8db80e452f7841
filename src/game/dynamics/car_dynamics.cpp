#include "game/dynamics/car_dynamics.h"

#include <cstring>

namespace dynamics {

void carDynamicsInit(CarDynamics& car, RaceLink conductor, RaceLink organization, RaceLink self) {
    static_assert(offsetof(CarDynamics, course) == 2 * sizeof(RaceLink));
    std::memset(reinterpret_cast<uint8_t*>(&car) + offsetof(CarDynamics, course), 0, sizeof car - offsetof(CarDynamics, course));
    car.organization = organization;
    car.conductor = conductor;
    car.driver.conductor = conductor;
    car.driver.car = self;
}

void carSetCondition(CarDynamics& car, const CarCondition& condition) {
    std::memcpy(&car.condition, &condition, sizeof condition);
    car.odometerCarry = 0.0f;
}

void carSetBrakeInputs(CarDynamics& car, float value) {
    for (auto& w : car.wheel) w.brakeInput = value;
}

void carSetBrake(CarDynamics& car, float value) {
    car.brake = value;
    carSetBrakeInputs(car, value);
}

int carDynamicsState(const CarDynamics& car, bool raceBegun) {
    if (car.noCollision == 0) return 3;
    if (!raceBegun) return 1;
    if (car.driverKind == 1 || car.raceState == 1) return 0;
    return 2;
}

int carLapNumber(const CarDynamics& car) {
    if (car.lap <= 0) return 1;
    return car.finished ? car.lap - 1 : car.lap;
}

float carTripDistanceShown(const CarDynamics& car, int distanceUnit) {
    return distanceUnit == 1 ? car.tripDistance * 0.621371f : car.tripDistance;
}

float carDirtShown(const CarDynamics& car, bool cleanCars) { return cleanCars ? 0.0f : car.condition.dirt; }

}  // namespace dynamics
