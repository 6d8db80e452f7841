// The race record code of a record run: the car (as the show room builds it, with the car's
// condition), the course, the kind of run and its result, printed as the 30-digit code that
// the records keep beside the name.
#pragma once

#include <cstdint>

#include "game/dynamics/car_condition.h"

class CarEquipments;
namespace kzqx_game {
class GarageCar;
}

// The kinds of run the code tells apart.
enum RaceRecordKind : int {
    kRecordTimeTrial = 0, kRecordFreeRun = 1, kRecordLicence = 2, kRecordMachine400 = 3, kRecordMachine1000 = 4,
    kRecordMachineTopSpeed = 5
};

constexpr int kRaceRecordCodeBytes = 32;

// A garage cell's condition copied into out; null when the cell holds no car.
const dynamics::CarCondition* garageCondition(kzqx_game::GarageCar* cell, dynamics::CarCondition& out);
// The ten fields of the code, in packing order (before they are cut to their widths).
void raceRecordFields(uint32_t fields[10], uint32_t value, const CarEquipments& car,
                      const dynamics::CarCondition* condition, uint64_t courseCode, int kind);
// The code into text (kRaceRecordCodeBytes, cleared first): 30 digits and a NUL. value is the
// time in ms or the top speed x 1000; a null condition is a new car's.
void makeRaceRecordCode(char* text, uint32_t value, const CarEquipments& car, const dynamics::CarCondition* condition,
                        uint64_t courseCode, int kind);
