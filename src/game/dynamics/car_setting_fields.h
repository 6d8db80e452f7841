// The saved car setting's 56 fields, by their place in a car's settings (each pair front, then
// rear; the dampers bound slow and fast stage, then rebound slow and fast stage): the car objects,
// the build sheet and the car settings screens read and write them by these names.
#pragma once

namespace car_setting {
enum Field : int {
    gearRatio = 0,  // reverse, then gears 1 to 7
    finalGearRatio = 8, maxSpeed = 9, param4WD = 10, frontABS = 11, rearABS = 12, clF = 13, clR = 14,
    Boost1 = 15, PeekRPM1 = 16, Response1 = 17, Boost2 = 18, PeekRPM2 = 19, Response2 = 20,
    frontCamber = 21, rearCamber = 22, frontRideheight = 23, rearRideheight = 24, frontToe = 25, rearToe = 26,
    frontSpringrate = 27, rearSpringrate = 28, frontLeverRatio = 29, rearLeverRatio = 30,
    frontDamperF1B = 31, frontDamperF2B = 32, frontDamperF1R = 33, frontDamperF2R = 34,
    rearDamperF1B = 35, rearDamperF2B = 36, rearDamperF1R = 37, rearDamperF2R = 38,
    frontStabilizer = 39, rearStabilizer = 40, frontLSDparam = 41, rearLSDparam = 42,
    frontLSDparam2 = 43, rearLSDparam2 = 44, frontLSDparam3 = 45, rearLSDparam3 = 46,
    gearAutoFinal = 47, settingTCSC = 48, torqueGain = 50, settingASCC = 51, asccParam = 52,
};
// Loops over the two axles take the rear field as the one after the front field.
static_assert(rearCamber == frontCamber + 1 && rearRideheight == frontRideheight + 1 && rearToe == frontToe + 1);
static_assert(rearSpringrate == frontSpringrate + 1 && rearLeverRatio == frontLeverRatio + 1);
static_assert(rearStabilizer == frontStabilizer + 1 && rearLSDparam == frontLSDparam + 1);
static_assert(rearLSDparam2 == frontLSDparam2 + 1 && rearLSDparam3 == frontLSDparam3 + 1 && clR == clF + 1);
static_assert(rearDamperF1B == frontDamperF1B + 4);
}  // namespace car_setting
constexpr int kCarSettingFields = 56;
