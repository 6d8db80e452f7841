// The gearbox part of a car's dynamics parameters, the gear chart and the gear ratios that a
// top-speed setting gives; the race reads it every frame and the menus for their figures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/dynamics/car_engine.h"
#include "game/dynamics/car_spec.h"

namespace dynamics {

// Drive kinds from the layout and the four-wheel-drive system.
enum DriveKind : uint8_t {
    kDriveRear = 0,
    kDriveFront = 1,
    kDriveFrontPrimary = 2,
    kDriveCentreDiff = 3,
    kDriveSplit = 4,
    kDriveSpeedSensing = 5,
    kDriveSteerSensing = 6,
    kDriveType7 = 7,
    kDriveType6 = 8,
};

constexpr int kMaxGears = 7;

struct GearCalc {
    uint8_t driveKind;
    uint8_t speedSensing;
    uint8_t reserved2;
    uint8_t primaryAxle;  // 0 front, 1 rear: the axle whose tyre turns ratios into speeds
    float split;
    float couplingTorque;  // N
    float flywheel;
    float invFlywheel;
    uint8_t diffCode[2];
    uint8_t gearboxType;
    uint8_t gearPart;
    uint8_t gearCount;
    uint8_t reserved25[3];
    float diffCoefficient[2][3];  // initial, accel, decel
    uint16_t clutchMeetRpm;
    uint16_t shiftRpm[8];  // 0 the upshift rpm, 1.. the downshift thresholds
    uint16_t cvtRpm;  // the CVT's held engine rpm
    float ratio[kMaxGears + 1];  // overall ratios, reverse negative
    float ratioOverRadius[kMaxGears + 1];
    float tyreRadius[2];
    float tyreWidth[2];
    float sidewall[2];
    float invRadius[2];
    float couplingBias;
    float wheelTerm[2];     // radius over wheel inertia
    float wheelInertia[2];  // wheel inertia over radius squared
    float shaftTerm[2];
    float invShaftSum;
};
static_assert(sizeof(GearCalc) == 200);
static_assert(offsetof(GearCalc, diffCoefficient) == 28 && offsetof(GearCalc, clutchMeetRpm) == 52);
static_assert(offsetof(GearCalc, ratio) == 72 && offsetof(GearCalc, tyreRadius) == 136);

// A letter of "frnmhvyt" or its index becomes the index; anything else is left.
uint8_t diffCodeIndex(uint8_t code);

// The primary driven axle of a CarSpec's layout (0 front, 1 rear).
int carPrimaryAxle(const CarSpec& spec);
// The tyre radius of an axle, m.
float carTyreRadius(const CarSpec& spec, int axle);

void carGearboxFromSpec(CarSpec& spec, GearCalc& gearbox, const CarEngine& engine);

struct GearChartEntry {
    uint16_t lowRpm;
    uint16_t highRpm;
    float lowSpeed;  // m/s, negative for reverse
    float highSpeed;
};
struct GearChart {
    int32_t count;
    GearChartEntry gear[kMaxGears + 1];  // 0 reverse
};
static_assert(sizeof(GearChart) == 100);

void carGearChart(const GearCalc& gearbox, const CarEngine& engine, GearChart& chart);
void carGearChartFromSpec(const CarSpec& spec, GearChart& chart);
void carFiguresAndChart(const CarSpec& spec, GearChart& chart, CarEngineFigures& figures, const CarCondition* condition);

// Ratios x 1000 of reverse and gears 1 to 7 (unused gears -1) for a top speed in km/h.
void gearRatiosForTopSpeed(CarSpec& spec, int topSpeed, int16_t ratios[8], bool clearFlag);
// The setting bands of each ratio, integer arithmetic as the settings pages had it.
void gearRatioBands(int count, const int16_t ratios[8], int16_t low[8], int16_t high[8]);
// The ratios for a trial final drive and their bands; the CarSpec is left as it was.
void gearRatiosPreview(const CarSpec& spec, int topSpeed, int finalDrive, int16_t ratios[8], int16_t low[8],
                       int16_t high[8]);
// Recomputes the ratios from the CarSpec's top-speed setting when it asks for it; 1 when done.
int carAutoRatiosFromSpec(CarSpec& spec);

}  // namespace dynamics
