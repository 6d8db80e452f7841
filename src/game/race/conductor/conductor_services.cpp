#include "game/race/conductor/conductor_services.h"

#include <cmath>
#include <cstring>

#include "base/log/service_hooks.h"
#include "base/numbers/exact_math.h"
#include "base/stdlib/game_printf.h"
#include "game/database/car_database.h"
#include "game/database/table_catalogue.h"
#include "game/dynamics/car_ai.h"
#include "game/dynamics/car_driver.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_states.h"
#include "game/dynamics/car_sound_levels.h"
#include "game/dynamics/car_spec_parts.h"
#include "game/race/course/race_course.h"
#include "game/race/setup/race_organization.h"

namespace {

// The selected EVENT row's rules; a race without a row keeps the options it starts from.
bool eventRuleOptions(const RaceOrganization& organization, RaceRuleOptions& options) {
    const RaceEventRow* row = organization.eventRow();
    if (!row) return false;
    options = row->rules;
    return true;
}

// Where each rule lies in an EVENT record, found once by its column's name in the table catalogue.
enum RuleWidth : uint8_t { kRuleByte, kRuleMinutes, kRuleSigned16 };
struct RuleColumn {
    const char* name;
    uint8_t* (*field)(RaceRuleOptions&);
    RuleWidth width;
};
#define KZ8_RULE(column, member) {column, [](RaceRuleOptions& o) { return reinterpret_cast<uint8_t*>(&o.member); }, kRuleByte}
#define KZ8_RULE4(column, member)                                                                                  \
    KZ8_RULE(column "_RWD", member[0]), KZ8_RULE(column "_FWD", member[1]), KZ8_RULE(column "_4WD", member[2]), \
        KZ8_RULE(column "_GTR", member[3])
const RuleColumn kRuleColumns[] = {
    KZ8_RULE("LaunchSpeed", launchSpeed),
    KZ8_RULE("Laps", laps),
    KZ8_RULE("LicenseType", licenseType),
    KZ8_RULE4("EnemyMuVolumeF", enemyMuVolumeF),
    KZ8_RULE4("EnemyMuVolumeR", enemyMuVolumeR),
    KZ8_RULE4("EnemySkillA", enemySkillA),
    KZ8_RULE4("EnemySkillB", enemySkillB),
    KZ8_RULE4("EnemySkillC", enemySkillC),
    KZ8_RULE4("EnemySkillC2", enemySkillC2),
    KZ8_RULE("EnemyDtMasterVolume", enemyDtMasterVolume),
    KZ8_RULE("EnemyBoostType", enemyBoostType),
    KZ8_RULE("FastEnemyRestrainMax", fastEnemyRestrainMax),
    KZ8_RULE("FastEnemyRestrainThreshold1", fastEnemyRestrainThreshold1),
    KZ8_RULE("FastEnemyRestrainThreshold2", fastEnemyRestrainThreshold2),
    KZ8_RULE("SlowEnemyBoostMax", slowEnemyBoostMax),
    KZ8_RULE("SlowEnemyBoostThreshold1", slowEnemyBoostThreshold1),
    KZ8_RULE("SlowEnemyBoostThreshold2", slowEnemyBoostThreshold2),
    KZ8_RULE("TwMaxTireWear", twMaxTireWear),
    KZ8_RULE("TwMaxTireGripDown", twMaxTireGripDown),
    KZ8_RULE("TwPitTireGripDown", twPitTireGripDown),
    KZ8_RULE("TwInitialTireWear", twInitialTireWear),
    KZ8_RULE("TwInitialTireGripDown", twInitialTireGripDown),
    KZ8_RULE("TwTerminalTireWear", twTerminalTireWear),
    KZ8_RULE("TwTerminalTireGripDown", twTerminalTireGripDown),
    KZ8_RULE("TwGoodTireWear", twGoodTireWear),
    KZ8_RULE("TwGoodTireGripDown", twGoodTireGripDown),
    {"LimitTime", [](RaceRuleOptions& o) { return reinterpret_cast<uint8_t*>(&o.timeLimit); }, kRuleMinutes},
    {"LaunchPoint", [](RaceRuleOptions& o) { return reinterpret_cast<uint8_t*>(&o.launchPoint); }, kRuleSigned16},
};
#undef KZ8_RULE4
#undef KZ8_RULE
constexpr int kRuleCount = int(sizeof kRuleColumns / sizeof kRuleColumns[0]);

struct EventLayout {
    uint32_t recordSize = 0;
    int32_t offset[kRuleCount];
};

EventLayout eventLayout() {
    EventLayout layout;
    for (int32_t& o : layout.offset) o = -1;
    for (const TableDescription& t : db_table_schemas()) {
        if (std::strcmp(t.name, "EVENT") != 0) continue;
        layout.recordSize = t.recordSize;
        for (int r = 0; r < kRuleCount; ++r) {
            for (int c = 0; c < t.columnCount; ++c) {
                const ColumnDescription& column = t.columns[c];
                if (column.name && std::strcmp(column.name, kRuleColumns[r].name) == 0) layout.offset[r] = column.offset;
            }
        }
    }
    return layout;
}

int courseKind(const RaceOrganization& organization) { return race_course_kind(organization.courseCode); }
// Without the gameplay options a race runs its own laps and minutes, or those it was saved under.
int forcedLaps(const RaceOrganization& organization, int laps) { return organization.forcedLaps ? organization.forcedLaps : laps; }
int forcedMinutes(const RaceOrganization& organization, int minutes) {
    return organization.forcedMinutes ? organization.forcedMinutes : minutes;
}
void noCourseMode(RaceOrganization&, float, float) {}
int noCourseModeKind(const RaceOrganization&) { return 0; }
int noCourseModeLines(const RaceOrganization&, float, float[3]) { return 0; }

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
void gridBehindStart(const DynamicsConductor&, const RaceOrganization& organization, int n, float position[3], float& heading) {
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
    const float c = exactCos(h), s = exactSin(h);
    position[0] = x + side * c - (-back) * s;
    position[1] = y + side * s + (-back) * c;
    position[2] = z;
    heading = h;
}

// A player's car whose race has ended is handed to the computer driver: its driver takes the
// skill of its drive class on the course afresh (the finish drives it from there).
void rearmDriver(dynamics::CarDynamics& car) {
    const dynamics::CarRaceContext* race = carAi::raceOf(car);
    dynamics::carAiSetSkill(car.driver, race ? race->skillRecord(car.params.driveClass) : dynamics::carAiBuiltInSkill(0));
}

// The end of a car's race: the finishing drives, the automatic driving and the pit lane's drive,
// each through the computer driver's change of line.
int setRaceState(dynamics::CarDynamics& car, int kind) {
    dynamics::CarRaceStateActions actions;
    actions.rearmDriver = rearmDriver;
    actions.finishDrive = dynamics::carFinishDrive;
    actions.finishPitDrive = dynamics::carFinishPitDrive;
    actions.startAutoDrive = dynamics::carStartAutoDrive;
    return dynamics::carSetRaceState(car, kind, actions);
}
void clearRaceState(dynamics::CarDynamics& car) { dynamics::carClearRaceState(car); }
void noDisplayEvent(RaceOrganization&, int, int, int, int) {}

// The battles' settings, kept in the organisation's race options by the battle runners' race
// information: the tyre-wear flag, the grid offset (metres) and the catch-up setting.
int battleTyreWear(const RaceOrganization& organization) { return organization.raceOptions[3]; }
int battleGridOffset(const RaceOrganization& organization) { return organization.raceOptions[4]; }
int battleCatchUp(const RaceOrganization& organization) { return organization.raceOptions[5]; }

const ConductorServices kStandIns = {
    eventRuleOptions, courseKind, forcedLaps, forcedMinutes, noCourseMode, noCourseModeKind,
    noCourseModeLines, specFromParts, entryCondition, gridBehindStart, setRaceState, clearRaceState, dynamics::carSetMessage,
    noDisplayEvent, battleCatchUp, battleTyreWear, battleGridOffset, dynamics::carContactSound,
};

ConductorServices gServices = kStandIns;

// The members whose stand-ins wait for other areas; the rest are the race's own.
const service_hook kConductorHookNames[] = {
    KZ8_SERVICE_HOOK(ConductorServices, raceLaps, "race.conductor.raceLaps"),
    KZ8_SERVICE_HOOK(ConductorServices, raceMinutes, "race.conductor.raceMinutes"),
    KZ8_SERVICE_HOOK(ConductorServices, courseModeFinish, "race.conductor.courseModeFinish"),
    KZ8_SERVICE_HOOK(ConductorServices, courseMode, "race.conductor.courseMode"),
    KZ8_SERVICE_HOOK(ConductorServices, courseModeLines, "race.conductor.courseModeLines"),
    KZ8_SERVICE_HOOK(ConductorServices, gridPlace, "race.conductor.gridPlace"),
    KZ8_SERVICE_HOOK(ConductorServices, displayEvent, "race.conductor.displayEvent"),
};
const bool gConductorHooksListed = service_hooks_listed<gServices>(&kStandIns, kConductorHookNames);

}  // namespace

ConductorServices& conductorServices() { return gServices; }

bool raceRuleOptionsFromEventRow(const uint8_t* row, uint32_t size, RaceRuleOptions& options) {
    static const EventLayout layout = eventLayout();
    if (!row || layout.recordSize == 0 || size < layout.recordSize) return false;
    RaceRuleOptions o{};
    for (int r = 0; r < kRuleCount; ++r) {
        const int32_t at = layout.offset[r];
        if (at < 0) continue;
        uint8_t* field = kRuleColumns[r].field(o);
        switch (kRuleColumns[r].width) {
        case kRuleSigned16: {
            const int16_t v = int16_t(uint16_t(row[at] | row[at + 1] << 8));
            std::memcpy(field, &v, sizeof v);
            break;
        }
        case kRuleMinutes: {
            const uint16_t v = row[at];  // one byte in the row, 16 bits in the rules
            std::memcpy(field, &v, sizeof v);
            break;
        }
        default: *field = row[at]; break;
        }
    }
    options = o;
    return true;
}

void conductorServicesReset() { gServices = kStandIns; }
