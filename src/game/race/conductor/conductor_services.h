// What the dynamics conductor calls outside itself: the EVENT row's rule options, the race
// database's course kind, the gameplay options' laps, minutes, grid places and course mode, the
// car build sheet (`CarSpec`) and condition of an entry, the car's race-state changes, the head-up
// display's timing events, the replay check and the cars' contact sounds. They are a table of
// functions so that a test puts its own in place; conductor_services.cpp holds what the game runs
// with: the entry's parts in the car database, its condition, the car's race-state setters with
// the computer driver's finishing drives, the battles' settings from the organisation's race
// options, and stand-ins for the gameplay options and the display, which the game's wiring
// replaces.
#pragma once

#include <cstdint>

#include "game/race/setup/race_rules.h"

class DynamicsConductor;
class RaceOrganization;
class RaceEntryCar;

namespace dynamics {
struct CarDynamics;
struct CarSpec;
struct CarCondition;
}  // namespace dynamics

// The rule options of a whole EVENT row (its record of the race table); false, with the options
// untouched, when the row is shorter than the table's record.
bool raceRuleOptionsFromEventRow(const uint8_t* row, uint32_t size, RaceRuleOptions& options);

// The head-up display's timing events.
enum RaceDisplayEventKind : int {
    kDisplayLapTime,      // {car, lap}
    kDisplayGeneralTime,  // {car, time}
    kDisplayCheckPoint,   // {car, lap, checkpoint}
    kDisplaySpeed,        // {car, speed}
    kDisplayTimeDiff,     // {car, time}
    kDisplayLapDiff,      // {car, laps}
    kDisplayInformation,  // {car, kind}: 2 a new best, 3 the session's start
};

struct ConductorServices {
    // The selected EVENT row's options over the ones given; false when the race has no row.
    bool (*ruleOptions)(const RaceOrganization& organization, RaceRuleOptions& options);
    // The course's surface kind: 0 tarmac, 1 wet, 2 dirt, 255 unknown.
    int (*courseKind)(const RaceOrganization& organization);
    int (*raceLaps)(const RaceOrganization& organization, int laps);
    int (*raceMinutes)(const RaceOrganization& organization, int minutes);
    // Logs the finish of a race run to a course mode, given the course's own finish distance.
    void (*courseModeFinish)(RaceOrganization& organization, float finishLine, float courseLength);
    // The race's course mode (0 none) and its timing lines along a lap of that length, the last
    // the finish: their number, 0 when the course's own lines apply.
    int (*courseMode)(const RaceOrganization& organization);
    int (*courseModeLines)(const RaceOrganization& organization, float courseLength, float lines[3]);
    // The entry's CarSpec with its set-up value and the course's surface; false when none.
    bool (*entrySpec)(const RaceEntryCar& entry, int setupValue, int surface, dynamics::CarSpec& spec);
    // The entry's saved condition; null: the car gets a cleared one.
    const dynamics::CarCondition* (*entryCondition)(const RaceEntryCar& entry);
    // The grid's position (dynamics frame) and heading of a grid number.
    void (*gridPlace)(const DynamicsConductor& conductor, const RaceOrganization& organization, int gridNumber, float position[3],
                      float& heading);
    int (*setRaceState)(dynamics::CarDynamics& car, int kind);
    void (*clearRaceState)(dynamics::CarDynamics& car);
    void (*setMessage)(dynamics::CarDynamics& car, int code);
    void (*displayEvent)(RaceOrganization& organization, int kind, int car, int a, int b);
    // The battle settings of the organisation: catch-up 0..2, tyre wear on, grid offset.
    int (*battleCatchUp)(const RaceOrganization& organization);
    int (*battleTyreWear)(const RaceOrganization& organization);
    int (*battleGridOffset)(const RaceOrganization& organization);
    // A car's contact for its contact sound: kind 0 a wall, 1 a car, 2 an object; the index of the
    // touching corner or edge; the strength as the sound hears it.
    void (*contactSound)(dynamics::CarDynamics& car, int kind, int index, float strength);
};

ConductorServices& conductorServices();
// Back to the stand-ins.
void conductorServicesReset();
