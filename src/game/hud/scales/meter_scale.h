// The scales of the head-up display's meters: the speed and engine-speed ranges a car's
// parameters call for, the tachometer dial that fits a range, the speedometer dial of a unit,
// and the needle's angle for a value.
#pragma once

#include <cstdint>

namespace dynamics {
struct CarDynamics;
struct CarDynamicsParams;
}  // namespace dynamics

struct MeterScale {
    int unit = 0;        // 0 km/h, 1 mph
    int speedTop = 160;  // the speed at the end of the speedometer's scale, in the unit
    int redZone = 0;     // rpm where the red dashes begin
    int tachometerTop = 0;
    bool boost = false;  // the car has a turbocharger: the boost meter is shown
};

// The scales of a car's parameters with the speed unit given (0 km/h, 1 mph).
MeterScale selectMeterScale(const dynamics::CarDynamicsParams& params, int unit);
// The same with the player's speed unit.
MeterScale SelectMeterScale(const dynamics::CarDynamics& car);
// Without the mile dials the speedometer keeps km/h: its top is turned back from miles.
void meterScaleWithoutMileDials(MeterScale& scale);

struct TachometerDial {
    int threshold;  // the rpm at the dial's end
    int step;       // rpm a dash
    const char* suffix;
};
// The first dial whose threshold reaches top (the last one in any case); the "14" dial only
// when the pack has it (has14), else the choice goes on to "18".
const TachometerDial& chooseTachometerDial(float top, bool has14);

struct SpeedometerDial {
    const char* picture;
    float top;   // the scale's end: the dial's limit, or the asked top above the largest dial
    float step;  // speed a dash
};
SpeedometerDial chooseSpeedometerDial(bool miles, float top);

// The needle's angle (degrees) between start and end for a value on a scale of top: a
// negative value shows the start, and the needle stops at top + 8.
float meterNeedleAngle(float startAngle, float endAngle, float value, float top);
