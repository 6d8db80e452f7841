// The pit lane of a race: cars turning into it, stopping in their boxes for fresh tyres and
// leaving it, with the head-up display's messages on the way; and the course-out rule of the
// timed kinds.
#include <algorithm>
#include <cmath>

#include "game/dynamics/car_collision.h"
#include "game/dynamics/car_race_start.h"
#include "game/dynamics/car_race_states.h"
#include "game/dynamics/car_tyres.h"
#include "game/dynamics/racing_lines.h"
#include "game/race/conductor/dynamics_conductor.h"

using namespace dynamics;

namespace {

constexpr int kPitLine = 4;
constexpr float kBoxApproach = 25.0f;        // m before the box where a car decides to stop
constexpr float kBoxLeave = 0.5f;            // m past the box point where the stop is over
constexpr float kTooFastToStop = 27.777779f;  // 100 km/h
constexpr float kReversing = 1.388889f;      // 5 km/h
constexpr int kPitWorkFrames = 300;
constexpr int kTyresChangedAt = 60;          // frames of the stop left when the tyres are new

// Worn tyres or a wheel marked for work.
bool pitWorkToDo(const CarDynamics& car) {
    if (car.raceFlags & kRaceFlagWornTyres) return true;
    for (const WheelState& w : car.wheel) {
        if (w.ruleMark) return true;
    }
    return false;
}

}  // namespace

void DynamicsConductor::pitLaneChecks(int i, float prev) {
    if (driverLines.counts[kPitLine] <= 0 || !driverLines.points[kPitLine]) return;
    CarDynamics& c = cars[i];
    const ConductorServices& s = conductorServices();
    const float length = courseLength();
    // The pit lane may cross the line: its distances run on past one course length.
    auto shifted = [length](float x) { return x < 0.5f * length ? x + length : x; };
    const float d = shifted(c.courseDistance), p = shifted(prev);
    auto point = [this](int k) { return carAi::pitLaneDistance(driverLines, k); };
    auto crossed = [&](float x) { return p < x && x <= d; };
    const bool computer = c.driverKind != 0;
    const bool onPitArea = (c.raceFlags & kRaceFlagSpecialArea) != 0;
    const float moving = std::sqrt(c.speed * c.speed + c.sideSpeed * c.sideSpeed);
    const float box = point(c.pitBoxPoint);

    if (c.pitHold) s.setMessage(c, 11);
    if (d < p) {
        if (c.driverKind != 0 || c.raceState != 0 || !onPitArea || !(d > point(3) && d < point(-2))) return;
        if (d < point(-3) && point(-3) <= p) {
            carLeavePitBox(c);
            s.setMessage(c, 12);
        } else if (moving > kReversing && c.contactStrength == 0.0f) {
            s.setMessage(c, 2);
        }
        return;
    }
    switch (c.raceState) {
    case 2:
        if (d > point(1) && !onPitArea) {
            s.clearRaceState(c);
            s.setMessage(c, 0);
            return;
        }
        if (crossed(point(1)) && organization) s.displayEvent(*organization, kDisplayInformation, i, 1, 0);
        if (!crossed(box - kBoxApproach)) {
            s.setMessage(c, 10);
        } else if (!pitWorkToDo(c) && !ignoresPitLane()) {
            s.setMessage(c, 9);
            carLeavePitBox(c);
        } else if (c.speed >= kTooFastToStop) {
            s.setMessage(c, 7);
            carLeavePitBox(c);
        } else if (raceComplete(i)) {
            s.setMessage(c, 8);
            carLeavePitBox(c);
        } else {
            carEnterPitBox(c);
        }
        break;
    case 3:
        if (c.pitHold) {
            if (c.pitHold == kTyresChangedAt) carTyreWearStart(c, tyreWearParams);
        } else if (pitWorkToDo(c) && crossed(box)) {
            carResetRunState(c);
            c.pitHold = kPitWorkFrames;
            s.setMessage(c, 11);
        } else if (d > box + kBoxLeave) {
            carLeavePitBox(c);
            c.raceFlags &= uint8_t(~kRaceFlagWornTyres);
        }
        break;
    case 4: {
        if (d > point(1) && !onPitArea) {
            s.clearRaceState(c);
            s.setMessage(c, 0);
            return;
        }
        const int exit = computer || c.finished ? -1 : -2;
        if (crossed(point(exit))) {
            if (c.finished) {
                // Out of the pit, a finished car drives on by itself at half speed.
                s.clearRaceState(c);
                s.setRaceState(c, 3);
            } else {
                s.clearRaceState(c);
                if (raceComplete(i) && organization) s.displayEvent(*organization, kDisplayInformation, i, 6, 0);
            }
            c.raceFlags &= uint8_t(~kRaceFlagPitRequest);
        } else if (d > point(exit - 1)) {
            s.setMessage(c, c.inputFlag ? 5 : 4);
        } else {
            s.setMessage(c, 10);
        }
        break;
    }
    default:
        if ((computer || c.raceState == 1) && onPitArea && collisionWallContact(collisionWorld, i)) {
            carEnterPitLane(c);
        } else if ((c.raceFlags & kRaceFlagPitRequest) && !raceComplete(i) && crossed(point(0))) {
            carEnterPitLane(c);
        } else if (!computer && onPitArea && crossed(point(1))) {
            carEnterPitLane(c);
            if (moving > 0.0f && organization) s.displayEvent(*organization, kDisplayInformation, i, 1, 0);
        }
        break;
    }
}

void DynamicsConductor::onSurfaceCount(int i, int offCount, int wheelCount) {
    if (i < 0 || i >= count) return;
    CarDynamics& c = cars[i];
    if (c.ruleFlags != 0 || c.driverKind != 0) return;
    int rule = 0;
    if (offCount == 4 && carAi::pitLaneWindow(driverLines, c.courseDistance, 0)) rule = std::max(0, offRoadRule());
    if (wheelCount == 4) rule = std::max(rule, wheelsOffRule());
    if (rule == 1) {
        if (c.courseOutCount++ != 255) c.ruleFlags = 2;
    } else if (rule == 2) {
        c.courseOutCount = 255;
        c.ruleFlags = 2;
    } else {
        c.courseOutCount = 0;
    }
}
