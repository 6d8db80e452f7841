/*
 * Holds the stop rules of one race at a time in a file-wide record tied to a conductor's address.
 * The set-up works out the stop area on the scaled lap and clears the counts; the other functions
 * refuse when asked about another conductor. Stops owed are a car's lap count minus its stops
 * done, so a stop is counted once and a car that owes nothing is passed over. The tick check adds
 * stops and sets messages, and the lap check turns the same figure into a disqualification.
 */
#include "game/race/conductor/pod_rules.h"

#include <algorithm>

#include "base/stdlib/game_printf.h"
#include "game/dynamics/car_pod.h"
#include "game/dynamics/car_race_states.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/course/race_course.h"
#include "game/race/setup/race_organization.h"

using dynamics::CarDynamics;

namespace {

constexpr uint8_t kStopSurface = 0x4;
constexpr uint8_t kStopsSaturated = 255;

struct StopTarget {
    float x, y, distance;
};

// The one race whose rules are set up; the kernel runs one game thread at a time.
struct PodRules {
    // Compared by address to tell which race the rules belong to; nothing here reads through it.
    const DynamicsConductor* conductor = nullptr;
    uint8_t on = 0;
    float areaStart = 0.0f;
    float areaLength = 0.0f;
    uint8_t stopsDone[kConductorCars] = {};
    StopTarget target[kConductorCars] = {};
};
static_assert(sizeof(StopTarget) == 12);
// A start or length of 0 would turn the rules off.
static_assert(kPodStopAreaStart != 0 && kPodStopAreaLength != 0);

PodRules gRules;

bool onFor(const DynamicsConductor& c) { return gRules.on && gRules.conductor == &c; }

// Keeps the index inside both the cars present and the fixed arrays below the rules, whichever is
// shorter.
bool carOf(const DynamicsConductor& c, int car) { return car >= 0 && car < std::min(c.count, kConductorCars); }

// A distance along the course's own lap, on the lap the race runs (a scaled course's).
float scaledDistance(const DynamicsConductor& conductor, float distance) {
    return conductor.course ? conductor.course->scaledDistance(distance) : distance;
}

bool onStopSurface(const CarDynamics& car) {
    // One wheel off the marked surface is enough to refuse the stop.
    for (const auto& w : car.wheel)
        if ((w.surfaceFlags & kStopSurface) == 0) return false;
    return true;
}

}  // namespace

void race_mode_pod_rules(DynamicsConductor& conductor) {
    // Cleared first, so that each early return below leaves the rules off for this race.
    gRules.on = 0;
    gRules.conductor = &conductor;
    const float lap = conductor.courseLength();
    // The negated test also turns away a lap length that is not a number; a length of 0 would keep
    // the loops below from ending.
    if (conductor.options.licenseType != kPodRaceLicenseType || !(lap > 0.0f)) return;
    const float end = scaledDistance(conductor, float(kPodStopAreaStart + kPodStopAreaLength));
    const float first = scaledDistance(conductor, float(kPodStopAreaStart));
    // Brings the start onto one lap: with an unscaled area at 608 and a lap of 600 it becomes 8,
    // and the area runs from 8 to 41.
    float start = first;
    while (start < 0.0f) start += lap;
    while (start > lap) start -= lap;
    const float length = end - first;
    // An area across the line would be left half in one lap: no stops then.
    if (start + length > lap) return;
    gRules.on = 1;
    gRules.areaStart = start;
    gRules.areaLength = length;
    gamePrintf("[enhanced] pod race: on, stop area %d..%d m of a %d m lap\n", int(start), int(start + length), int(lap));
    std::fill(std::begin(gRules.stopsDone), std::end(gRules.stopsDone), uint8_t(0));
    std::fill(std::begin(gRules.target), std::end(gRules.target), StopTarget{});
}

int podRulesOn(const DynamicsConductor& conductor) { return onFor(conductor) ? 1 : 0; }

int podStopArea(const DynamicsConductor& conductor, float& start, float& length) {
    if (!onFor(conductor)) return 0;
    start = gRules.areaStart;
    length = gRules.areaLength;
    return 1;
}

// A car that has not yet crossed the line has lap 0 and owes nothing; its first crossing makes
// that 1.
int podStopsOwed(const DynamicsConductor& conductor, int car) {
    if (!onFor(conductor) || !carOf(conductor, car)) return -1;
    return conductor.car(car).lap - gRules.stopsDone[car];
}

int podSetStopTarget(const DynamicsConductor& conductor, int car, float x, float y, float distance) {
    if (!onFor(conductor) || !carOf(conductor, car)) return 0;
    gRules.target[car] = StopTarget{x, y, distance};
    return 1;
}

int podStopTarget(const DynamicsConductor& conductor, int car, float& x, float& y, float& distance) {
    if (!onFor(conductor) || !carOf(conductor, car)) return 0;
    x = gRules.target[car].x;
    y = gRules.target[car].y;
    distance = gRules.target[car].distance;
    return 1;
}

int podStopDone(DynamicsConductor& conductor, int car) {
    if (!onFor(conductor) || !carOf(conductor, car)) return -1;
    const CarDynamics& c = conductor.car(car);
    // The split-screen pod race shows no information board for a stop.
    if (conductor.count != 2 && c.driverKind == 0 && c.raceState == 0 && conductor.organization)
        conductorServices().displayEvent(*conductor.organization, kDisplayInformation, car, kPodInformationStopDone, 0);
    uint8_t& done = gRules.stopsDone[car];
    // Held at the top value, since wrapping to 0 would make the car owe every stop again.
    if (done != kStopsSaturated) ++done;
    gamePrintf("[enhanced] pod race: car %d sat down, stop %d done\n", car, int(done));
    return done;
}

// Runs after the crossing has raised the lap count. A car finishing lap 1 without a stop has lap 2
// and owes 2, so it is out; with one stop it owes 1 and the lap counts. With the rules off the
// answer of -1 passes too.
int podLapCheck(DynamicsConductor& conductor, int car) {
    const int owed = podStopsOwed(conductor, car);
    if (owed < 2) return 1;
    CarDynamics& c = conductor.car(car);
    gamePrintf("[enhanced] pod race: car %d disqualified (lap %d, %d stops owed)\n", car, int(c.lap), owed);
    dynamics::carDisqualifyDrive(c);
    // Takes back the lap the crossing has just added, as it does not count.
    if (c.lap > 0) --c.lap;
    if (conductor.organization) conductor.organization->postEvent(kPodEventDisqualified, car, 0);
    return 0;
}

void podCheckStops(DynamicsConductor& conductor) {
    if (!onFor(conductor)) return;
    const float start = gRules.areaStart, end = gRules.areaStart + gRules.areaLength;
    for (int i = 0; i < std::min(conductor.count, kConductorCars); ++i) {
        if (podStopsOwed(conductor, i) <= 0) continue;
        CarDynamics& c = conductor.car(i);
        const float x = c.courseDistance;
        const bool onArea = onStopSurface(c);
        const bool seated = dynamics::carPodIsSeated(c);
        // These cars need only be seated beyond the area's start; the wheel test is left to the
        // message.
        if (c.driverKind == 1 || c.driverKind == 2 || c.raceState != 0) {
            if (x > start && seated) {
                podStopDone(conductor, i);
            } else if (onArea) {
                conductorServices().setMessage(c, kPodMessageStopHere);
            }
            continue;
        }
        // A player who has gone back over the line must first make that up, as the distance then
        // belongs to an earlier lap.
        if (c.lapsBack != 0) continue;
        if (onArea) {
            if (seated) {
                podStopDone(conductor, i);
            } else {
                conductorServices().setMessage(c, kPodMessageStopHere);
            }
        } else if (x > end) {
            conductorServices().setMessage(c, kPodMessageStopMissed);
        }
    }
}
