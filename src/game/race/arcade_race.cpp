/*
 * Turns the arcade menu's choices into a race, runs it, and serves the quick menu until the player
 * leaves. ArcadeRace::prepare must succeed before run: it fills the race information, has it
 * create the organization, and links that and the conductor to the race. After each race run
 * collects the best lap, copies the standings into the menu's context and acts on the answer. The
 * object owns the race and the organization and releases both.
 */
#include "game/race/arcade_race.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "game/base/game_printf.h"
#include "game/database/name_code.h"
#include "game/hud/records_menu.h"
#include "game/race/race_organization.h"
#include "game/save/game_status.h"

namespace {

// The car code of a garage cell's saved equipment (its first 8 bytes, little-endian).
uint64_t cellCarCode(const kzqx_game::GarageCar* cell) {
    if (!cell || !cell->record.filled) return 0;
    uint64_t code = 0;
    for (int i = 7; i >= 0; --i) code = code << 8 | cell->record.equipment[i];
    return code;
}

}  // namespace

bool arcadeRaceInformation(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* status,
                           RaceArcadeInformation& information) {
    uint64_t car = result.car1Code && result.car1Code[0] ? nameToCode(result.car1Code) : 0;
    // The garage car is used just when the menu's name is missing, empty or converts to 0, so a
    // car named in the menu wins.
    if (!car && status) car = cellCarCode(status->menuState.car1);
    const uint64_t course = result.courseCode && result.courseCode[0] ? nameToCode(result.courseCode) : 0;
    // Checked before anything is written, so a refusal leaves information as it was. When both are
    // missing, the message names the car.
    if (!car || !course) {
        gamePrintf("PC: arcade race: no %s chosen\n", car ? "course" : "car");
        return false;
    }
    information.setCar(car);
    information.setColor(result.color1);
    information.setTyreChoice(result.tyre1);
    information.setGearChoice(result.manual1);
    if (result.raceId) information.setEvent(nameToCode(result.raceId));
    information.setCourseCode(course);
    return true;
}

ArcadeRace::~ArcadeRace() {
    // The race goes first because it holds a pointer to the organization.
    RaceArcade::destroy(race);
    delete organization;
}

// Meant for one call per object, since it overwrites the pointers that the destructor releases. If
// the race cannot be created, the organization stays with the object until then.
bool ArcadeRace::prepare(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* status) {
    if (!arcadeRaceInformation(result, status, information)) return false;
    std::snprintf(courseName, sizeof courseName, "%s", result.courseCode ? result.courseCode : "");
    organization = information.createOrganization();
    if (!organization) return false;
    race = RaceArcade::create();
    if (!race) return false;
    race->organization = organization;
    race->conductor = &conductor;
    gamePrintf("game: arcade race %s on %s, car %s (%d cars)\n", result.raceId ? result.raceId : "-",
               result.courseCode ? result.courseCode : "-", result.car1Code ? result.car1Code : "(garage car)",
               organization->entryCount());
    return true;
}

void ArcadeRace::fillQuickMenu(QuickMenuContext& context) const {
    // Reset first, so that an early return leaves an empty menu rather than the previous race's
    // rows.
    context.reset();
    if (!organization) return;
    if (const RaceEntryCar* player = organization->entry(0)) {
        context.bestTime = player->bestLap;
        context.laps = player->lapTimes.lapsCounted();
    }
    if (!organization->entries) return;
    // The list must be sorted before the walk, which follows positionFirst and behindCar from the
    // leader to the last car.
    organization->entries->sortByPosition();
    int row = 0;
    for (const RaceEntryCar* e = organization->entries->positionFirst; e; e = e->behindCar) {
        QuickMenuRow r{e->information.carCode, 0, e->lapTimes.totalTime(), e->index == 0, 0};
        // A total of 0 means no time was recorded; the marker keeps it from being shown as a time
        // of zero.
        if (r.time == 0) r.time = kNoRaceTime;
        // The two lists have separate limits and row counts on past both, so each write has its
        // own test and the final count is capped.
        if (row < QuickMenuContext::kListRows) context.listRows[row] = r;
        if (row < QuickMenuContext::kAllRows) context.allRows[row] = r;
        ++row;
    }
    context.allRowCount = std::min(row, QuickMenuContext::kAllRows);
}

void ArcadeRace::showRecords() {
    // Both the status and the course name are needed, as the records are looked up by that name
    // among the status's free runs.
    if (!recordsStatus || !courseName[0]) {
        gamePrintf("game: no records to show\n");
        return;
    }
    kzqx_menu::RecordsMenuArgFreeTT records(recordsStatus->freeRuns, courseName);
    kzqx_menu::runRecordsControl(&records);
}

void ArcadeRace::run() {
    if (!race) return;
    race->run(kRaceLive, 1);
    QuickMenuContext context;
    for (;;) {
        // The pause menu that left the race is not drawn behind the quick menu (the next start
        // sets it again).
        race->setPause(nullptr);
        // The player's best lap of the race just run, for the menu's "best lap".
        organization->collectBestLap();
        // Filled again on every pass, after the best lap is collected, so a repeated race shows
        // its own results.
        fillQuickMenu(context);
        const int action = runQuickMenu(context, "menu/qm_arc_result.mbl", 22, race);
        if (action == kQuickTryAgain) {
            race->run(kRaceLive, 1);
            continue;
        }
        if (action == kQuickExit) return;
        if (action == kQuickRecords) {
            showRecords();
            // Goes back to the quick menu without another race.
            continue;
        }
        // An answer without a branch above is logged and the menu opens again, so only the exit
        // answer leaves the loop.
        gamePrintf("game: the quick menu's answer %d is not built yet\n", action);
    }
}
