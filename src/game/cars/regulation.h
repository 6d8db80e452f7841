// The check of a car against a race's entry rules: the licence it needs, the drive layout, the
// list of allowed cars, the aspiration, the kind of car and dirt tyres. Each flag is 1 when the
// car breaks that rule.
#pragma once

#include <cstdint>

#include "game/cars/car_information.h"

class LicenseRecords;

class RegurationResult {
public:
    RegurationResult() = default;
    // The checks of the race's EVENT row against the car, with the licences the player holds.
    RegurationResult(uint64_t raceCode, const CarInformation& car, LicenseRecords& licences);
    RegurationResult(const RegurationResult&) = default;
    RegurationResult& operator=(const RegurationResult&) = default;
    virtual ~RegurationResult() = default;

    // Every rule met (the reserved flag is not looked at).
    bool isOk() const;
    // The flags as bits, flag n in bit n.
    uint32_t bits() const;

    int32_t tireFailed = 0;
    int32_t licenseFailed = 0;
    int32_t reservedFlag = 0;
    int32_t drivetrainFailed = 0;
    int32_t carListFailed = 0;
    int32_t aspirationFailed = 0;
    int32_t tuningFailed = 0;
};
