#include "game/race/conductor_services.h"

#include <cmath>

#include "game/base/game_printf.h"
#include "game/database/car_database.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_spec_parts.h"
#include "game/race/race_course.h"
#include "game/race/race_organization.h"

namespace {

bool noRuleOptions(const RaceOrganization&, RaceRuleOptions&) { return false; }
int courseKind(const RaceOrganization& organization) { return race_course_kind(organization.courseCode); }
int sameLaps(const RaceOrganization&, int laps) { return laps; }
int sameMinutes(const RaceOrganization&, int minutes) { return minutes; }
void noCourseMode(RaceOrganization&, float, float) {}

// The entry's parts in the car database, with the course's tyres chosen: dirt tyres on dirt, and
// with the set-up value the tyres of kind 11 off the wet course. A car whose rows make no
// build sheet (logged by the database) leaves it without the marker and is refused.
bool specFromParts(const RaceEntryCar& entry, int setupValue, int surface, dynamics::CarSpec& spec) {
    const RaceEntryInformation& car = entry.information;
    dynamics::CarPartsSpecSource source(globalCarDataBase, car.carCode, car.parts, car.settings);
    dynamics::carSpecFromEquipment(spec, source, setupValue != 0, surface, true, nullptr, 0);
    return spec.marker == 9;
}

const dynamics::CarCondition* entryCondition(const RaceEntryCar& entry) { return entry.condition; }

// Two columns 5 m apart behind the course's first start record, the first on its line and the
// second to its right, 6 m between rows.
void gridBehindStart(const RaceOrganization& organization, int n, float position[3], float& heading) {
    float x = 0.0f, y = 0.0f, z = 0.0f, h = 0.0f;
    if (organization.course && organization.course->loaded()) {
        if (const course::StartRecord* s = roadStartRecord(organization.course->road(), 0)) {
            x = s->x;
            y = -s->z;
            z = s->y;
            h = organization.course->startHeading(0);
        }
    }
    const float back = 8.0f + 6.0f * float(n);
    const float side = (n & 1) ? 5.0f : 0.0f;
    const float c = std::cos(h), s = std::sin(h);
    position[0] = x + side * c - (-back) * s;
    position[1] = y + side * s + (-back) * c;
    position[2] = z;
    heading = h;
}

// The finishing drives of the computer driver are not built: the race state is set directly.
int setRaceState(dynamics::CarDynamics& car, int kind) { return dynamics::carSetRaceState(car, kind); }
void clearStandIn(dynamics::CarDynamics& car) { car.raceState = 0; }
void messageStandIn(dynamics::CarDynamics& car, int code) { car.hudMessage = uint8_t(code); }
void noDisplayEvent(RaceOrganization&, int, int, int, int) {}
int zero(const RaceOrganization&) { return 0; }
void nothing() {}
// The cars' contact sounds are not built: a contact is heard by the race's rules only.
void noContactSound(dynamics::CarDynamics&, int, int, float) {}

const ConductorServices kStandIns = {
    noRuleOptions, courseKind, sameLaps, sameMinutes, noCourseMode, specFromParts, entryCondition, gridBehindStart, setRaceState,
    clearStandIn, messageStandIn, noDisplayEvent, zero, zero, zero, nothing, nothing, noContactSound,
};

ConductorServices gServices = kStandIns;

}  // namespace

ConductorServices& conductorServices() { return gServices; }

void conductorServicesReset() { gServices = kStandIns; }
