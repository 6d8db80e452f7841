/*
 * Switches a car between its race states and shapes its controls before they reach the wheels.
 * Entering a state usually asks the computer driver for a racing line first, and a refusal leaves
 * the car as it was. carAiDriveFrame is the computer driver's frame, with its holds and clutch.
 * carApplyControls measures understeer and slide, then lets the traction control cut the throttle
 * and the brake aids change each wheel's brake, in that order, since the aids read the fresh
 * measures. A small message slot with a hold counter is kept here too.
 */
#include "game/dynamics/car_race_states.h"

#include <algorithm>
#include <cmath>

#include "base/numbers/exact_math.h"
#include "game/dynamics/car_ai.h"
#include "game/dynamics/car_tyres.h"

namespace dynamics {

namespace {

constexpr uint8_t kRaceFlagPitLaneDrive = 0x08;
constexpr float kAidDegree = 3.14159265f / 180.0f;
constexpr float kAidHalfPi = 1.5707963f;

// The computer driver takes the car onto a racing line of the running race, at once; a course
// without the line and its fallbacks refuses it.
int changeLine(CarDynamics& car, int line) {
    const CarRaceContext* race = carAi::raceOf(car);
    return race ? carAi::changeLine(car, *race, line, true) : 0;
}

bool inPit(const CarDynamics& car) { return car.raceState >= 2 && car.raceState <= 4; }

// A state that first asks for a line (-1: none).
int enterState(CarDynamics& car, int state, int line) {
    // The line is changed before the state is written, so a refused line leaves the old state
    // standing and returns 0.
    if (line >= 0 && !changeLine(car, line)) return 0;
    car.raceState = uint8_t(state);
    return 1;
}

// The chosen wheels of one side (0 left, 1 right) by a front and a rear bit.
void chosenWheels(int side, uint8_t front, uint8_t rear, bool out[4]) {
    // Adds to the choice without clearing it, so the caller passes an array that starts all false.
    out[side] = out[side] || front != 0;
    out[2 + side] = out[2 + side] || rear != 0;
}

}  // namespace

int carStartAutoDrive(CarDynamics& car) {
    const bool asks = inPit(car) || (car.driverKind == 0 && car.raceState == 0);
    return enterState(car, 1, asks ? 6 : -1);
}

int carClearRaceState(CarDynamics& car) {
    int line = -1;
    if (car.driverKind == 0) {
        line = 7;
    } else if (inPit(car)) {
        line = 6;
    }
    if (!enterState(car, 0, line)) return 0;
    car.driver.podStop = 0;
    return 1;
}

int carEnterPitLane(CarDynamics& car) {
    if (!enterState(car, 2, 3)) return 0;
    car.raceFlags |= kRaceFlagPitLaneDrive;
    return 1;
}

int carEnterPitBox(CarDynamics& car) { return enterState(car, 3, 4); }
int carLeavePitBox(CarDynamics& car) { return enterState(car, 4, 3); }
int carDisqualifyDrive(CarDynamics& car) { return enterState(car, 5, 6); }
int carFinishDrive(CarDynamics& car) { return enterState(car, 6, 6); }
// This state and the stop below ask for no line, so neither can be refused.
int carFinishPitDrive(CarDynamics& car) { return enterState(car, 7, -1); }
int carStopDrive(CarDynamics& car) { return enterState(car, 8, -1); }

void carAiDriveFrame(CarDynamics& car, const CarRaceContext& race) {
    CarDriverState& d = car.driver;
    car.handbrake = 0.0f;
    car.reverseRequest = 0;
    // A single-speed car is done within this branch and never reaches the holds or the clutch rule
    // below; it idles only in state 8 with its clutch open.
    if (gearboxIsSingle(car.params.gearbox)) {
        if (car.raceState == 8 && car.clutchEngage == 0.0f) {
            carAi::idle(car);
        } else {
            carAi::drive(car, race);
        }
        return;
    }
    // A frozen car takes its count from the start countdown, ahead of a pit hold. Brake and
    // steering are zeroed after the revs are held, so nothing set there moves them.
    if (car.frozen || car.pitHold) {
        d.reverseRequest = d.shiftHold = 0;
        carAi::holdRevs(car, car.frozen ? race.startCountdown() : car.pitHold);
        d.brake = d.steer = 0.0f;
        carSetBrake(car, 0.0f);
        car.steer = 0.0f;
        return;
    }
    if (car.raceState == 8) {
        car.clutchEngage = 0.0f;
        carAi::idle(car);
        return;
    }
    const int rpm = car.rpm;
    // The two thresholds keep the clutch from chattering: with an idle of 900 and a shift point of
    // 6000 rpm, a closed clutch opens below 900 and an open one closes above 4500; in between it
    // stays as it is.
    if (car.clutchEngage != 0.0f) {
        car.clutchEngage = rpm < car.params.engine.idleRpm ? 0.0f : 1.0f;
    } else {
        car.clutchEngage = rpm > car.params.gearbox.shiftRpm[0] * 3 / 4 ? 1.0f : 0.0f;
    }
    carAi::drive(car, race);
}

int carMessageHold(int code) {
    switch (code) {
    case 6:
    case 7:
    case 8:
    case 9:
    case 12: return 120;
    case 13:
    case 14: return 255;
    default: return 0;
    }
}

// A message without a hold cannot displace one that is still held, but another held one can. Code
// 6 stays for 120 ticks against a plain code, yet code 13 replaces it at once; its 255 is never
// counted down.
void carSetMessage(CarDynamics& car, int code) {
    const int hold = carMessageHold(code);
    if (hold == 0 && car.hudMessageHold != 0) return;
    car.hudMessage = uint8_t(code);
    car.hudMessageHold = uint8_t(hold);
}

void carMessageTick(CarDynamics& car) {
    if (car.hudMessageHold != 0 && car.hudMessageHold != 255) --car.hudMessageHold;
}

float tableInterpDesc(const float* x, const float* y, int n, float at) {
    for (int i = 0; i < n; ++i) {
        if (y[i] <= 0.0f) return 0.0f;
        if (at >= x[i]) {
            if (i == 0 || x[i - 1] == x[i]) return y[i];
            return y[i] + (y[i - 1] - y[i]) * (at - x[i]) / (x[i - 1] - x[i]);
        }
    }
    return n > 0 ? y[n - 1] : 0.0f;
}

void carSlideMeasures(CarDynamics& car) {
    car.understeer = car.slide = 0.0f;
    if (!(car.speed > 0.0f)) return;
    // The summed base force of the four tyres is the scale against which lateral acceleration is
    // judged.
    float G = 0.0f;
    for (int i = 0; i < 4; ++i) G += tyreSetFor(car.params, i, car.wheel[i].surface).baseForce;
    G *= carGameplayMultiplier(2, car);
    // Without grip (G 0) neither the understeer nor the computer's slide measure has a scale.
    const bool grip = G > 0.0f;
    // Understeer counts only while the car turns the way it is steered, so opposite lock does not
    // register. The yaw rate asked for is speed times the sine of the steer angle over the
    // wheelbase: 20 m/s, 0.1 rad and 2.5 m ask for 0.8 rad/s, and a real 0.6 gives 0.25. A yaw
    // that is still growing is credited with half its acceleration.
    if (grip && car.yawRate * car.steer >= 0.0f) {
        const float wheelbase = car.params.wheelbase;
        const float asked = wheelbase != 0.0f ? car.speed * exactSin(std::fabs(car.steer)) / wheelbase : 0.0f;
        if (asked > 0.0f && std::fabs(car.lateralAccel) / G > 0.2f) {
            const float sign = car.steer < 0.0f ? -1.0f : 1.0f;
            float r = car.yawRate * sign;
            const float a = car.yawAccel * sign;
            if (a * r > 0.0f) r += a / 2.0f;
            if (r < asked) car.understeer = 1.0f - r / asked;
        }
    }
    const float v = std::sqrt(car.speed * car.speed + car.sideSpeed * car.sideSpeed);
    const bool ownDriver = car.driverKind == 0 && (car.raceState == 0 || car.pitHold != 0);
    if (!ownDriver) {
        // For the computer, from 25 km/h up, slide is the excess of speed times yaw rate over the
        // lateral acceleration, counted only when the two have opposite signs.
        if (grip && v >= 6.9444437f) {
            const float o = v * car.yawRate;
            if (car.lateralAccel * o < 0.0f) car.slide = std::max(0.0f, std::fabs(o) - std::fabs(car.lateralAccel)) * 2.0f / G;
        }
        return;
    }
    const float h = std::max(std::fabs(car.tyre[2].slipAngle), std::fabs(car.tyre[3].slipAngle));
    const float s = std::min(1.0f, v * 0.018f);
    // For the player the rear slip angle counts from a threshold that falls from 20 degrees at
    // rest to 5 at about 55.6 m/s, while the gain grows from 3 to 14. At that speed a slip of 10
    // degrees gives 14 * 5 / 85, or 0.82.
    const float t = 20.0f * kAidDegree - 15.0f * kAidDegree * s;
    if (h >= t) car.slide = std::min(1.0f, (3.0f + 11.0f * s) * (h - t) / (kAidHalfPi - t));
}

void carTractionControl(CarDynamics& car, const TcsParams& k) {
    car.tractionActive = k.throttleGain != 0.0f ? 1 : 0;
    if (k.throttleGain == 0.0f || car.engineTorque <= 0.0f || car.engineThrottle == 0.0f) return;
    const float use = std::fabs(car.gripUse);
    float a = 1.0f;
    // The more grip is in use, the smaller the slip target: a fadeStart of 0.5 and a gain of 2
    // halve it at a use of 0.75.
    if (use >= k.fadeStart) {
        const float product = (use - k.fadeStart) * k.fadeGain;
        a = product > 1.0f ? 0.0f : 1.0f - product;
    }
    const int drive = car.params.gearbox.driveKind;
    const bool rear = drive == kDriveRear || drive == kDriveSpeedSensing || drive == kDriveSteerSensing;
    const bool front = drive == kDriveFront;
    float s = 1.0f, kk = 1.0f, q = 1.0f;
    for (int i = 0; i < 4; ++i) {
        const WheelState& w = car.wheel[i];
        // A drive kind that is neither rear nor front counts as driving all four wheels. The loop
        // picks the loaded driven wheel with the lowest slip ratio, and with it that wheel's tyre
        // peak and slip scale.
        const bool driven = rear ? i >= 2 : front ? i < 2 : true;
        if (!driven || w.load == 0.0f || !(w.slipRatio < 1.0f) || !(w.slipRatio < s)) continue;
        s = w.slipRatio;
        kk = tyreSetFor(car.params, i, w.surface).negativePeakSlip;
        q = w.slipScale;
    }
    // With a slip of -0.15, a target of -0.1 and a gain of 10 the throttle is halved. A factor of
    // 1 or more leaves it alone, and one below 0 closes it.
    const float f = (s - kk * a * k.slipTarget) * (q * k.throttleGain) + 1.0f;
    if (f < 0.0f) {
        car.engineThrottle = 0.0f;
        car.tractionActive = 2;
        return;
    }
    if (f < 1.0f) {
        car.engineThrottle *= f;
        car.tractionActive = 2;
    }
}

void carBrakeAids(CarDynamics& car, const TcsParams& k, bool allowed, bool dirt) {
    const CarDynamicsParams& p = car.params;
    if (dirt) {
        // On dirt the front brakes fade with steering and are gone at 15 degrees; the rear ones
        // are untouched.
        const float e = std::min(1.0f, std::fabs(car.steer) / (15.0f * kAidDegree));
        for (int i = 0; i < 4; ++i) car.wheel[i].brakeInput *= 1.0f - (i < 2 ? 1.0f : 0.0f) * e;
    }
    float lock[4];
    for (int i = 0; i < 4; ++i) {
        const int axle = i >> 1;
        const TyreData& set = tyreSetFor(p, i, car.wheel[i].surface);
        lock[i] = set.positivePeakSlip;
        if (set.slipVelocityModel == 1) {
            const CurveHeader& curve = set.secondMuCurve;
            const float c = tableInterpDesc(curve.xs(), curve.ys(), curve.count, float(car.wheel[i].gripByte) / 128.0f);
            // The curve can only lower the lock slip: in front, 0.12 against a curve value of 0.07
            // gives 0.6 * 0.12 + 0.4 * 0.07 = 0.10.
            if (lock[i] > c) {
                const float f = axle == 0 ? 0.40f : 0.70f;
                lock[i] = (1.0f - f) * lock[i] + f * c;
            }
        }
        lock[i] *= p.absScale[axle];
    }
    if (allowed) {
        // A positive yaw rate is a left turn, which makes the right side the outer one.
        const int outer = car.yawRate > 0.0f ? 1 : 0;
        const int inner = 1 - outer;
        bool acted = false;
        // Lowers the lock slip along with the brake, so the anti-lock step below also lets go of
        // these wheels earlier.
        auto scale = [&](const bool chosen[4], float c) {
            for (int i = 0; i < 4; ++i) {
                if (!chosen[i]) continue;
                lock[i] *= c;
                car.wheel[i].brakeInput *= c;
            }
        };
        auto add = [&](const bool chosen[4], float c) {
            for (int i = 0; i < 4; ++i) {
                if (chosen[i]) car.wheel[i].brakeInput = std::min(1.0f, car.wheel[i].brakeInput + c);
            }
        };
        // Under braking the aids turn the car by releasing brakes, inner wheels against oversteer
        // and outer against understeer. Off the brake they apply them instead, on the opposite
        // sides, and against understeer only with the throttle fully lifted.
        if (car.brake != 0.0f) {
            if (k.oversteerAbs) {
                const float c = std::max(0.0f, 1.0f - (car.slide - 0.1f) * k.asc1);
                bool chosen[4] = {};
                chosenWheels(inner, k.oversteerBits[2], k.oversteerBits[3], chosen);
                if (c < 1.0f) {
                    scale(chosen, c);
                    acted = true;
                }
            }
            if (k.understeerAbs) {
                const float a = std::max(0.0f, 1.0f - (car.understeer - 0.1f) * k.asc3);
                bool chosen[4] = {};
                chosenWheels(outer, k.understeerBits[2], k.understeerBits[3], chosen);
                if (a < 1.0f) scale(chosen, a);
            }
        } else {
            if (k.oversteerAid) {
                const float c = (car.slide - k.brakeSlip) * k.asc0;
                bool chosen[4] = {};
                chosenWheels(outer, k.oversteerBits[0], k.oversteerBits[1], chosen);
                if (c > 0.0f) {
                    add(chosen, c);
                    acted = true;
                }
            }
            if (car.throttlePedal == 0.0f && k.understeerAid) {
                const float a = (car.understeer - k.brakeSlip2) * k.asc2;
                bool chosen[4] = {};
                chosenWheels(inner, k.understeerBits[0], k.understeerBits[1], chosen);
                if (a > 0.0f) add(chosen, a);
            }
        }
        // Shows 2 only when the oversteer side acted; an understeer correction does not show.
        car.stabilityActive = acted ? 2 : k.oversteerAid ? 1 : 0;
    }
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        if (w.brakeInput == 0.0f) continue;
        const int axle = i >> 1;
        // The anti-lock step runs even when the stability aids are not allowed. Slip beyond the
        // lock value cuts the brake: an absK of 10, an excess of 0.05 and a radius times grip
        // limit of 1.2 give a factor of 0.6.
        const float f = std::clamp((1.0f - p.absK[axle] * w.slipScale * (w.slipRatio - lock[i])) *
                                       (p.brakeRadius[axle] * w.gripLimit),
                                   0.0f, 1.0f);
        w.brakeInput = f * w.brakeInput;
        // Zero means no braking to the test above, so a wheel released in full keeps a trace of
        // brake.
        if (w.brakeInput == 0.0f) w.brakeInput = 0.001f;
    }
}

void carApplyControls(CarDynamics& car, const CarRaceContext& race) {
    carSlideMeasures(car);
    car.stabilityActive = car.tractionActive = 0;
    const bool dirt = race.courseSurface() == 2;
    const bool racing = car.raceState == 0 || car.pitHold != 0;
    // A player's own car uses its own aids, and a handbrake pulled to 0.1 or more suspends the
    // stability part so that it does not fight the slide. A car in its pit hold counts as racing
    // here, as it does in carSlideMeasures.
    if (car.driverKind == 0 && racing) {
        carTractionControl(car, car.params.tcs);
        carBrakeAids(car, car.params.tcs, car.handbrake < 0.1f, dirt);
        return;
    }
    carTractionControl(car, car.driver.aids);
    carBrakeAids(car, car.driver.aids, true, dirt);
    if (car.driverKind == 1) return;
    // A player's car the computer drives shows its own aids as present.
    if (car.params.tcs.throttleGain != 0.0f) car.tractionActive = 1;
    if (car.params.tcs.oversteerAid) car.stabilityActive = 1;
}

}  // namespace dynamics
