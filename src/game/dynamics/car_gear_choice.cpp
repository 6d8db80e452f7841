#include "game/dynamics/car_gear_choice.h"

#include <algorithm>
#include <cmath>

#include "game/dynamics/car_race_start.h"
#include "game/dynamics/car_tyres.h"

namespace dynamics {

namespace {

constexpr float kGearStandstill = 0.2777778f;  // 1 km/h
constexpr float kGearRpmToRad = 6.2831855f / 60.0f;
// The automatic gearbox's control constants: the downshift rpm lowered under throttle, raised off
// the throttle and under braking.
constexpr int kDownUnderThrottle = 5, kDownOffThrottle = 0, kDownBraking = 0;
// Frames a kickdown level waits before it falls and before it rises, and its hold after a change.
constexpr int kKickdownFall = 12, kKickdownRise = 60, kKickdownHold = 60;

int topGear(const CarDynamics& car) { return std::min<int>(car.params.gearbox.gearCount, kMaxGears); }

// While the shift timer runs no change is chosen; it counts down each call and is held at 1 while
// a request stays set.
bool shiftTimerRuns(CarDynamics& car, bool reverseHolds) {
    if (car.shiftTimer == 0) return false;
    --car.shiftTimer;
    if (car.shiftTimer == 0 && (car.shiftRequest != 0 || (reverseHolds && car.reverseRequest))) car.shiftTimer = 1;
    return true;
}

// A shift request moves one gear between low and the top gear; a change starts the shift timer.
int requestedGear(CarDynamics& car, int low) {
    if (car.shiftRequest == 0) return -1;
    const int g = car.gear;
    const int next = car.shiftRequest > 0 ? (g == 0 ? 1 : std::min(g + 1, topGear(car))) : std::max(g - 1, low);
    if (next == g || (car.shiftRequest < 0 && g == 0)) return -1;
    car.shiftTimer = 1;
    return next;
}

// A wheel the automatic gearbox checks before it shifts up: in the air, or spinning.
bool wheelHoldsUpshift(const CarDynamics& car, int i) {
    const WheelState& w = car.wheel[i];
    if (w.load == 0.0f) return true;
    return w.slipRatio < tyreSetFor(car.params, i, w.surface).negativePeakSlip * w.slipScale;
}

bool upshiftHeld(const CarDynamics& car) {
    int first = 2, last = 3;
    switch (car.params.gearbox.driveKind) {
    case kDriveFront: case kDriveFrontPrimary: first = 0, last = 1; break;
    case kDriveCentreDiff: case kDriveType7: first = 0, last = 3; break;
    default: break;
    }
    for (int i = first; i <= last; ++i) {
        if (wheelHoldsUpshift(car, i)) return true;
    }
    return false;
}

}  // namespace

void carSetGear(CarDynamics& car, int gear) { car.gear = uint8_t(gear); }

void carKickdownStep(CarDynamics& car) {
    const float t = car.throttlePedal;
    int wanted = t <= 0.0f ? -1 : int((1.0f - t) * 3.0f);
    if (wanted >= 0 && car.brake >= 1.0f) wanted = 0;
    if (car.kickdownTimer) --car.kickdownTimer;
    if (wanted == car.kickdownLevel || wanted < 0) {
        car.kickdownCount = 0;
        return;
    }
    if (car.kickdownCount < 255) ++car.kickdownCount;
    if (wanted < car.kickdownLevel && car.kickdownCount > kKickdownFall) {
        --car.kickdownLevel;
    } else if (wanted > car.kickdownLevel && car.kickdownCount > kKickdownRise) {
        ++car.kickdownLevel;
    } else {
        return;
    }
    car.kickdownTimer = kKickdownHold;
    car.kickdownCount = 0;
}

int carAutoGearChoice(CarDynamics& car, bool kickdown) {
    const GearCalc& g = car.params.gearbox;
    const int gear = car.gear, top = topGear(car);
    if (car.manualHold > 0) --car.manualHold;
    if (kickdown) carKickdownStep(car);
    if (shiftTimerRuns(car, false)) return -1;
    if (car.reverseRequest) return gear == 0 ? -1 : 0;
    const float v = car.speed;
    if (gear == 0 && v > kGearStandstill) return 1;
    if (car.engineThrottle == 0.0f) {
        if (gear > 0 && v < -kGearStandstill) return 0;
    } else if (v < kGearStandstill) {
        return gear == 1 ? -1 : 1;
    }
    // Past the rev limit in this gear: the next one up. The speed limit is in the gear chart's
    // units, engine speed over the ratio per metre of tyre.
    if (gear >= 1 && gear < top && g.ratioOverRadius[gear] > 0.0f &&
        v > (float(car.params.engine.revLimitRpm) + 500.0f) * kGearRpmToRad / g.ratioOverRadius[gear]) {
        return gear + 1;
    }
    if (car.shiftRequest) return -1;  // a manual request suspends automatic shifting this frame
    if (car.clutchState != 1 || gear < 1) return -1;
    if (kickdown) {
        const int wanted = std::min(carGearForSpeed(car, v) + car.kickdownLevel, top);
        return wanted == gear ? -1 : wanted;
    }
    const int up = gear >= top ? 20000 : g.shiftRpm[0];
    int down = gear <= 1 ? -20000 : g.shiftRpm[gear - 1];
    if (car.throttlePedal < 0.05f) down += kDownOffThrottle * 100;
    if (car.brake > 0.8f) down += kDownBraking * 100;
    if (car.throttlePedal > 0.25f) down -= kDownUnderThrottle * 100;
    if (car.rpm < down) return gear - 1;
    if (car.rpm <= up) return -1;
    return upshiftHeld(car) ? -1 : gear + 1;
}

int carManualGear(CarDynamics& car) {
    if (shiftTimerRuns(car, true)) return -1;
    if (car.reverseRequest && car.gear > 0) {
        car.shiftTimer = 1;
        return 0;
    }
    return requestedGear(car, 1);
}

int carChooseGear(CarDynamics& car) {
    const int mode = (car.driverKind == 1 || car.raceState != 0) ? 0 : car.shiftMode;
    if (car.pitHold) return car.gear == 1 ? -1 : 1;
    switch (mode) {
    case 0: return carAutoGearChoice(car, false);
    case 1:
        if (car.reverseRequest) return car.gear == 0 ? -1 : 0;
        if (car.gear == 0 && car.throttlePedal != 0.0f) return std::max(carGearForSpeed(car, car.speed), 1);
        if (shiftTimerRuns(car, false)) return -1;
        return requestedGear(car, 1);
    case 2: return carAutoGearChoice(car, true);
    case 3: case 4: case 6: return carManualGear(car);
    case 5:
        if (shiftTimerRuns(car, false)) return -1;
        return requestedGear(car, 0);
    default: return -1;
    }
}

}  // namespace dynamics
