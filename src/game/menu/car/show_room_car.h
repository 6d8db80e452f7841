// A car at rest for the menus and meters: its build sheet, its dynamics parameters with a
// condition, its engine figures and the catalogue's figures of its rows; power, torque and top
// speed in a unit, the drive type's code and the rest places of its wheels.
#pragma once

#include <cstdint>

#include "game/dynamics/car_condition.h"
#include "game/dynamics/car_engine.h"
#include "game/dynamics/car_params.h"
#include "game/dynamics/car_spec.h"

class CarEquipments;
class UnitSettings;

// The figures the car's rows print in the catalogue; 0 is none.
struct ShowRoomCatalogue {
    uint16_t power = 0;      // PS
    uint8_t powerRpm = 0;    // hundreds of rpm
    uint16_t torque = 0;     // tenths of a kgf.m
    uint8_t torqueRpm = 0;   // hundreds of rpm
    uint16_t topSpeed = 0;   // km/h
};

class ShowRoomCar {
public:
    // A null condition is a new car's.
    void SetupShowRoomCar(const CarEquipments& equipments, const dynamics::CarCondition* condition);
    // True when the code names a car of the car database; it is then built as new.
    bool setupByCode(const char* code);
    // Builds the parameters again with a new car's condition.
    void setupParams();

    // Whole numbers; rpmOut takes the rpm of the figure. With catalogue asked and a catalogue
    // figure there, that figure is given (+0.1 before truncation), else the computed maximum.
    int power(int* rpmOut, bool catalogue) const;  // PS
    int powerInUnits(int* rpmOut, bool catalogue) const;
    int powerInLanguageUnits(int* rpmOut, bool catalogue) const;
    int powerIn(const UnitSettings* units, int* rpmOut, bool catalogue) const;
    // Tenths of the torque unit.
    int torqueInUnits(int* rpmOut, bool catalogue) const;
    int torqueInLanguageUnits(int* rpmOut, bool catalogue) const;
    int torqueIn(const UnitSettings* units, int* rpmOut, bool catalogue) const;
    int topSpeedKmh(bool catalogue) const;
    // 'FR', 'FF', '4WD', 'MR' or 'RR' as a multi-character number; 0 for other drive types.
    uint32_t driveTypeCode() const;

    // The wheels of the car standing still: i / 2 the axle, i & 1 the side (even: left).
    float wheelX(int i) const;
    float wheelHeight(int i) const;
    float wheelZ(int i) const;
    float wheelSteer(int i) const;
    float wheelCamber(int i) const;
    // The body's height over the floor for a front tyre radius, and its pitch (degrees).
    float bodyHeight(float frontTyreRadius, float* pitchOut) const;

    bool built() const { return built_; }
    const dynamics::CarSpec& spec() const { return spec_; }
    const dynamics::CarDynamicsParams& params() const { return params_; }
    // The engine figures as built (the hybrid's with its motors).
    dynamics::CarEngineFigures figures{};
    ShowRoomCatalogue catalogue;

    // For tests and tools: a car from a build sheet and catalogue figures of the caller's.
    void setupFromSpec(const dynamics::CarSpec& spec, const dynamics::CarCondition* condition);

private:
    void build(const dynamics::CarCondition* condition);
    dynamics::CarSpec spec_{};
    dynamics::CarDynamicsParams params_{};
    bool built_ = false;
};
