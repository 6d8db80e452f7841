// The saved calibration of a USB wheel applied to its report: steering to 0..1023 around the
// centre, gas and brake to 0..255.
#pragma once

#include <cstdint>

struct WheelCalibration {
    bool enabled = false;
    int32_t steering_low = 0, steering_high = 0, steering_offset = 0;
    int32_t gas_low = 0, gas_high = 0;
    int32_t brake_low = 0, brake_high = 0;
};

// Whether the block can be applied: enabled, and no range of it is empty (equal bounds come
// from a set-up that never moved the axis; dividing by them has no meaning).
bool wheel_calibration_usable(const WheelCalibration& c);
// Applies a usable block to the steering, gas and brake values; leaves them as they are
// otherwise.
void wheel_calibration_apply(const WheelCalibration& c, int32_t* steering, int32_t* gas, int32_t* brake);
