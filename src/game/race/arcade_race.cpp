#include "game/race/arcade_race.h"

#include <cstring>
#include <new>

#include "game/base/game_printf.h"
#include "game/database/name_code.h"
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
    if (!car && status) car = cellCarCode(status->menuState.car1);
    const uint64_t course = result.courseCode && result.courseCode[0] ? nameToCode(result.courseCode) : 0;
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
    RaceArcade::destroy(race);
    delete organization;
}

bool ArcadeRace::prepare(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* status) {
    if (!arcadeRaceInformation(result, status, information)) return false;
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

void ArcadeRace::run() {
    if (race) race->run(kRaceLive, 1);
}
