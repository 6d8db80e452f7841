#include "game/hud/scales/meter_scale.h"

#include <algorithm>
#include <cmath>

#include "game/database/region_units.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_params.h"

namespace {

const TachometerDial kTachometerDials[] = {
    {6000, 500, "06"},  {7000, 500, "07"},  {8000, 500, "08"},   {9000, 500, "09"},   {10000, 500, "10"},
    {11000, 500, "11"}, {12000, 500, "12"}, {14000, 1000, "14"}, {18000, 1000, "18"},
};
constexpr int kDialCount = int(sizeof kTachometerDials / sizeof kTachometerDials[0]);

struct SpeedDialRow {
    float limit;
    const char* picture;
};
const SpeedDialRow kMileDials[] = {{120.0f, "speed_120mp"}, {160.0f, "speed_160mp"}, {200.0f, "speed_200mp"}};
const SpeedDialRow kKmDials[] = {{180.0f, "speed_180km"}, {240.0f, "speed_240km"}, {320.0f, "speed_320km"}};

}  // namespace

MeterScale selectMeterScale(const dynamics::CarDynamicsParams& params, int unit) {
    MeterScale s;
    s.unit = unit == 1 ? 1 : 0;
    // The speed scale: the car's top speed with a tenth to spare, in steps of 80 km/h (50 mph),
    // from 2 to 4 steps. The product is bounded before it becomes an integer, so that a
    // damaged parameter block gives the largest or smallest scale rather than an overflow.
    float q = params.topSpeed * -1.1f / 22.222223f;
    if (!(q > -1000.0f)) q = -1000.0f;
    if (q > 1000.0f) q = 1000.0f;
    int k = 1 - int(q);
    if (k < 2) k = 2;
    else if (k >= 5) k = 4;
    s.speedTop = k * (s.unit == 0 ? 80 : 50);
    s.redZone = params.gearbox.shiftRpm[0];
    s.tachometerTop = (int(params.engine.revLimitRpm) + 1500) / 1000 * 1000;
    s.boost = params.engine.boostMax != 0.0f;
    return s;
}

MeterScale SelectMeterScale(const dynamics::CarDynamics& car) {
    return selectMeterScale(car.params, activeUnits.system == 1 ? 1 : 0);
}

void meterScaleWithoutMileDials(MeterScale& scale) {
    if (scale.unit != 1) return;
    scale.unit = 0;
    scale.speedTop = scale.speedTop / 50 * 80;
}

const TachometerDial& chooseTachometerDial(float top, bool has14) {
    for (int i = 0; i < kDialCount - 1; ++i) {
        const TachometerDial& d = kTachometerDials[i];
        if (float(d.threshold) < top) continue;
        if (d.threshold == 14000 && !has14) continue;
        return d;
    }
    return kTachometerDials[kDialCount - 1];
}

SpeedometerDial chooseSpeedometerDial(bool miles, float top) {
    const SpeedDialRow* rows = miles ? kMileDials : kKmDials;
    const float step = miles ? 5.0f : 10.0f;
    for (int i = 0; i < 3; ++i)
        if (rows[i].limit >= top) return SpeedometerDial{rows[i].picture, rows[i].limit, step};
    return SpeedometerDial{rows[2].picture, top, step};
}

float meterNeedleAngle(float startAngle, float endAngle, float value, float top) {
    // top is never 0: every scale chosen is positive.
    const float v = value > 0.0f ? std::min(value, top + 8.0f) : 0.0f;
    return startAngle + (endAngle - startAngle) * v / top;
}
