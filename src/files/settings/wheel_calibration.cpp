// Calibration of a wheel's report, with the console's integer arithmetic.
#include "files/settings/wheel_calibration.h"

#include <algorithm>

bool wheel_calibration_usable(const WheelCalibration& c) {
    return c.enabled && c.steering_high != c.steering_low && c.gas_high != c.gas_low && c.brake_high != c.brake_low;
}

void wheel_calibration_apply(const WheelCalibration& c, int32_t* steering, int32_t* gas, int32_t* brake) {
    if (!wheel_calibration_usable(c)) return;
    // 64-bit products: saved bounds are outside data and must not overflow the arithmetic.
    int64_t s = ((int64_t(*steering) - c.steering_low - c.steering_offset) * 1024 + 524288) /
                (int64_t(c.steering_high) - c.steering_low);
    int64_t g = (int64_t(*gas) - c.gas_low) * 256 / (int64_t(c.gas_high) - c.gas_low);
    int64_t b = (int64_t(*brake) - c.brake_low) * 256 / (int64_t(c.brake_high) - c.brake_low);
    *steering = static_cast<int32_t>(std::clamp<int64_t>(s, 0, 1023));
    *gas = static_cast<int32_t>(std::clamp<int64_t>(g, 0, 255));
    *brake = static_cast<int32_t>(std::clamp<int64_t>(b, 0, 255));
}
