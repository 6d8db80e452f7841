/*
 * Sets up one car's record, reads shown values from it, and decides when its race ends and which
 * drive takes over. carDynamicsInit has to come first, because it zeroes the condition, controls
 * and driver state that the setters fill. The conductor query is one pointer shared by all cars;
 * the car's own conductor handle tells it which race to answer for.
 */
#include "game/dynamics/car_dynamics.h"

#include <atomic>
#include <cstring>

#include "game/dynamics/car_driver.h"

namespace dynamics {

void carDynamicsInit(CarDynamics& car, RaceLink conductor, RaceLink organization, RaceLink self) {
    static_assert(offsetof(CarDynamics, course) == 2 * sizeof(RaceLink));
    // The clear takes in the driver state, so the driver's links must be stored after it.
    std::memset(reinterpret_cast<uint8_t*>(&car) + offsetof(CarDynamics, course), 0, sizeof car - offsetof(CarDynamics, course));
    car.organization = organization;
    car.conductor = conductor;
    car.driver.conductor = conductor;
    car.driver.car = self;
}

void carSetCondition(CarDynamics& car, const CarCondition& condition) {
    std::memcpy(&car.condition, &condition, sizeof condition);
    // The carry lies outside the condition block, so the copy alone would leave the former value.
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

void carDrawingPosition(const CarDynamics& car, float out[3]) {
    out[0] = car.position[0];
    out[1] = car.position[2];
    out[2] = -car.position[1];
}

// Lap 0 shows as 1; a finished car shows one less than its counter, 5 for lap 6.
int carLapNumber(const CarDynamics& car) {
    if (car.lap <= 0) return 1;
    return car.finished ? car.lap - 1 : car.lap;
}

float carTripDistanceShown(const CarDynamics& car, int distanceUnit) {
    return distanceUnit == 1 ? car.tripDistance * 0.621371f : car.tripDistance;
}

float carDirtShown(const CarDynamics& car, bool cleanCars) { return cleanCars ? 0.0f : car.condition.dirt; }

bool carRaceComplete(const CarDynamics& car, const CarRaceFacts& facts) {
    if (car.lapsBack != 0) return false;
    // Compared in 64 bits: a limit of hours in minutes does not wrap.
    if (facts.timeLimitMinutes != 0 && uint64_t(facts.raceClockMs) >= uint64_t(facts.timeLimitMinutes) * 60000u)
        return true;
    if (facts.lapCount <= 0) return false;
    const int needed = facts.lapCount + (car.courseDistance < facts.courseLength * 0.5f ? 1 : 0);
    return car.lap >= needed;
}

namespace {
std::atomic<CarLapTimeQuery> conductorQuery{nullptr};
}  // namespace

void carSetConductorQuery(CarLapTimeQuery query) { conductorQuery.store(query); }

uint32_t carConductorQuery(const CarDynamics& car) {
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // replaces it.
    const CarLapTimeQuery query = conductorQuery.load();
    return query ? query(car.conductor, car.carIndex) : kNoLapTime;
}

int carSetRaceState(CarDynamics& car, int kind, const CarRaceStateActions& actions) {
    if (kind == 4) kind = (car.raceFlags & kRaceFlagInPitLane) ? 2 : 0;
    // Set before the pit test, so a car that keeps its pit state is still marked finished.
    car.finished = 1;
    // A car in the pit lane or its box keeps the pit's drive.
    if (car.raceState >= 2 && car.raceState <= 4) return car.raceState;
    if (car.driverKind == 0 && actions.rearmDriver) actions.rearmDriver(car);
    switch (kind) {
    case 1:
        // A set action must write raceState itself: its result is ignored and the state is read
        // back below.
        if (actions.finishDrive) actions.finishDrive(car);
        else car.raceState = 6;
        break;
    case 2:
        if (actions.finishPitDrive) actions.finishPitDrive(car);
        else car.raceState = 7;
        break;
    case 3:
        carAiSlowDown(car.driver);
        [[fallthrough]];
    default:
        if (actions.startAutoDrive) actions.startAutoDrive(car);
        else car.raceState = 1;
        break;
    }
    return car.raceState;
}

}  // namespace dynamics
