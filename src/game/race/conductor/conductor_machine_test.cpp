// The machine test's conductor, and the contact foul of the timed kinds.
#include <algorithm>
#include <cmath>

#include "game/database/region_units.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/course/race_course.h"
#include "game/race/setup/race_organization.h"

using namespace dynamics;

namespace {

// Metres along the test straight: the start, 400 m, 1000 m, the top-speed run's end, none.
constexpr float kMachineTestLines[5] = {0.0f, 400.0f, 1000.0f, 6845.0f, -1.0f};

}  // namespace

// The count includes the finish, which lies at kMachineTestLines[count]. Modes 0 and 3 pass 400 m
// and 1000 m and end at 6845 m; mode 2 passes 400 m and ends at 1000 m; the others end at 400 m
// with no line between.
int DynamicsConductorMachineTest::checkpointCountOp() const {
    switch (testMode()) {
    case 0:
    case 3: return 3;
    case 2: return 2;
    default: return 1;
    }
}

float DynamicsConductorMachineTest::checkpointDistanceOp(int n) const {
    if (n < 0 || n >= checkpointCountOp() - 1) return -1.0f;
    return kMachineTestLines[n + 1];
}

float DynamicsConductorMachineTest::finishLineDistance() const { return kMachineTestLines[checkpointCountOp()]; }

// The test is timed at the car's nose: the point ahead of its centre by its front overhang.
float DynamicsConductorMachineTest::courseDistanceOfCar(int i) const {
    // The dynamics frame has its third axis up while the course takes height second, so the y and
    // z coordinates swap and one changes sign.
    const CarDynamics& c = cars[i];
    if (!course) return 0.0f;
    const float f = c.params.bodyFront;
    float p[3];
    for (int k = 0; k < 3; ++k) p[k] = c.position[k] + c.rotation[0][k] * f;
    return course->locate(p[0], p[2], -p[1], c.roadSection);
}

uint32_t DynamicsConductorMachineTest::currentLapTime(int i) const {
    const CarDynamics& c = cars[i];
    // Once the car has finished, its clock stands at the recorded time instead of running on.
    return c.finished ? c.bestLap : DynamicsConductor::currentLapTime(i);
}

void DynamicsConductorMachineTest::checkpointPassed(int i, int lap, int checkpoint, uint32_t, uint32_t, uint32_t lapTime) {
    if (organization && organization->noDisplay) return;
    onCheckpoint(i, lap - 1, checkpoint, lapTime, cars[i].ruleFlags);
}

int DynamicsConductorMachineTest::finishLinePassed(int i, int lap, uint32_t, uint32_t ms, uint32_t lapTime) {
    CarDynamics& c = cars[i];
    // The peak is updated before the early return, so it is kept even for a race without a
    // display.
    c.topSpeedReached = std::max(c.topSpeedReached, c.distanceSpeed);
    if (!organization || organization->noDisplay) return 0;
    conductorServices().setRaceState(c, 3);
    const int mode = testMode();
    if ((mode == 1 || mode == 2) && carCounted(i) && startMode_ == 0) checkRecord(i, lapTime);
    if (mode == 0 || mode == 3) {
        onSpeed(i, c.topSpeedReached);
    } else {
        onLap(i, lap, ms, lapTime, c.ruleFlags);
    }
    if (i == 0) postEvent(5, 0, 0);
    return 1;
}

void DynamicsConductorMachineTest::entrySetup(int i, int& value, int& a, int& b, int& flag) {
    const RaceEntryCar* e = organization ? organization->entry(i) : nullptr;
    const bool inUse = e && (e->information.inputId == 256 || e->information.inputId == 1);
    value = e ? e->setupValue2 : 0;
    a = e ? e->setupValue1 : 0;
    // These outputs reach initialize as set-up value, transmission mode, driver kind and contact
    // kind. Driver kind 0, the player's, needs a car in use and a start mode other than 2 or 3.
    b = (!inUse || startMode_ == 2 || startMode_ == 3) ? 1 : 0;
    flag = i == 1 ? 1 : 0;
}

void DynamicsConductorMachineTest::onRaceEnd() {
    // Only the timed tests keep a record; the top-speed run keeps its speed.
    const int mode = testMode();
    if (mode == 1 || mode == 2) timedRaceEnd(*this);
}

// The entry keeps the speed in metres per second; only the display gets the converted one. If the
// unit is km/h, 50 m/s is sent as 180000.
void DynamicsConductor::onSpeed(int i, float speed) {
    if (!organization) return;
    if (carCounted(i)) {
        if (RaceEntryCar* e = organization->entry(i)) e->topSpeed.update(speed);
    }
    // In thousandths of the player's unit, as the records keep a top speed.
    const float shown = activeUnits.speedFromMps(speed);
    conductorServices().displayEvent(*organization, kDisplaySpeed, i, int(std::lround(shown * 1000.0f)), 0);
}

// Only car 0 can foul, and only before its finish. Touching an object always counts; a wall counts
// when impulse times inverse mass, the change in speed, exceeds 10. For a 1500 kg car that is an
// impulse above 15000. Contact with another car never sets the flag here.
void contactFoul(DynamicsConductor& d, int i, int kind, float strength) {
    if (i != 0 || i >= d.count) return;
    CarDynamics& c = d.car(0);
    if (c.finished) return;
    if (kind == 2 || (kind == 0 && strength * c.params.invMass > 10.0f)) c.ruleFlags |= 1;
}

void DynamicsConductorTimeTrial::onContact(int car, int kind, int, float strength) { contactFoul(*this, car, kind, strength); }

void DynamicsConductorLicense::onContact(int car, int kind, int, float strength) { contactFoul(*this, car, kind, strength); }
