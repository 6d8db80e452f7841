/*
 * Carries one licence test from the menu's choice to the stored records. prepare has to succeed
 * first: it builds the organisation and the race from the menu state's race id and loads the
 * test's demo run. run then alternates between the quick menu and what the player picks there, and
 * leaves on the exit answer. A finished live race goes through recordResult, which stores the
 * medal by way of licenceResult and then tries to place the time. bestResult and licenceFlags
 * gather over the whole visit.
 */
#include "game/race/kinds/licence_test.h"

#include <cstdio>

#include "base/stdlib/game_printf.h"
#include "game/cars/race_database.h"
#include "game/database/name_code.h"
#include "game/database/race_names.h"
#include "game/flow/race_memory.h"
#include "game/hud/records/records_menu.h"
#include "game/menu/screens/name_entry.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/kinds/demo_file.h"
#include "game/race/kinds/logger_run.h"
#include "game/race/kinds/race_record_code.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"

namespace {

constexpr int kLicenceMenuTrack = 21;
// The race types of the six licences' tests.
constexpr int kFirstLicenceType = 9, kLastLicenceType = 14;

}  // namespace

// Type 9 gives licence 0 and type 14 licence 5; types 8 and 15 give -1. The test number is written
// whatever the type, so the licence has to be checked before it is used.
void licenceTestOfRace(const char* raceId, int* licence, int* test) {
    int type = 0, number = -1;
    race_name_split(raceId, &type, &number);
    *licence = type >= kFirstLicenceType && type <= kLastLicenceType ? type - kFirstLicenceType : -1;
    *test = number;
}

// Level 3 becomes code 1, while level 1 or 5 gives -1 and stores no medal. The flags are only ORed
// in, so earlier news survives, and a level of 0 or less returns before licence is written.
int licenceResult(LicenseRecords& records, int prizeLevel, const char* raceId, int* licence, uint32_t* flags) {
    if (prizeLevel <= 0) return -1;
    const int result = prizeLevel >= 2 && prizeLevel <= 4 ? prizeLevel - 2 : -1;
    int test = -1;
    licenceTestOfRace(raceId, licence, &test);
    // Read before the result is stored: comparing it with the state afterwards raises a flag only
    // on the run that brings the change, not on later repeats.
    const bool wasGold = records.isAllGold(*licence), wasCleared = records.isCleared(*licence, false);
    if (result != -1) records.setResult(*licence, test, result);
    if (!wasCleared && records.isCleared(*licence, false)) *flags |= 1;
    if (!wasGold && records.isAllGold(*licence)) *flags |= 2;
    return result;
}

// The race holds a pointer to the organisation, so it is destroyed first.
LicenceTestRun::~LicenceTestRun() {
    destroyRaceInGameMemory(race);
    delete organization;
}

// A failure leaves race null, which makes run return at once.
bool LicenceTestRun::prepare(kzqx_game::GameStatus* s) {
    status = s;
    if (!s) return false;
    std::snprintf(raceId, sizeof raceId, "%s", s->menuState.raceId);
    RaceDataBase db;
    CarEquipments car;
    if (!db.select(nameToCode(raceId)) || !db.setupEntryCar(0, car)) {
        gamePrintf("PC: licence test: race %s gives no test car\n", raceId);
        return false;
    }
    information.setCar(car);
    information.setEvent(nameToCode(raceId));
    organization = information.createOrganization();
    if (!organization) return false;
    race = createRaceInGameMemory<RaceLicense>();
    if (!race) return false;
    race->organization = organization;
    licenceTestOfRace(raceId, &licence, &test);
    // The answer is not needed: without a demo file the race stays unchanged and the test can
    // still be driven.
    SettingSerialize::loadDemoFile(*race, raceId);
    gamePrintf("game: licence test %s (licence %d, test %d)\n", raceId, licence, test + 1);
    return true;
}

// Returns the rank of the time, not the medal. A recordPlace of 1 becomes level 2 and so code 0,
// gold.
int LicenceTestRun::recordResult() {
    if (!organization || !status) return -1;
    const uint32_t time = organization->recordTime;
    if (time == kNoRaceTime) return -1;
    int l = -1;
    const int result = licenceResult(status->licenses, organization->recordPlace + 1, raceId, &l, &licenceFlags);
    // Lower is better, and the starting 3 loses to any medal; -1 is kept out because it would
    // compare as best.
    if (result >= 0 && result < bestResult) bestResult = result;
    int rank = -1;
    // A time above 0x3fffff ms, about 69 min 54 s, keeps its medal but gets no rank.
    if (time <= 0x3fffff && licence >= 0) {
        rank = status->licenses.insertTime(licence, test, time);
        // The name and the detail go to the row that insertTime opened, so no other time may be
        // inserted in between.
        if (rank >= 0) {
            char name[kzqx_menu::kNameEntryCharacters + 1] = {};
            kzqx_menu::runNameEntry(name, status);
            status->licenses.insertName(licence, test, rank, name);
            // The test car, as new: it is lent for the test, not a garage car.
            if (const RaceEntryCar* player = organization->entry(0)) {
                char code[kRaceRecordCodeBytes];
                makeRaceRecordCode(code, time, player->information, nullptr, organization->courseCode, kRecordLicence);
                status->licenses.insertDetail(licence, test, rank, code);
            }
        }
    }
    gamePrintf("game: licence test %s: %u ms, result %d, rank %d\n", raceId, unsigned(time), result, rank);
    return rank;
}

void LicenceTestRun::fillBoard(QuickMenuContext& board) const {
    board.raceData = organization ? organization->raceDataBase : nullptr;
}

void LicenceTestRun::run() {
    if (!race) return;
    QuickMenuContext board;
    board.reset();
    bool ghostPending = false;
    const char* question = nullptr;
    // The root page imports the test's own page, named by its race id in lower case.
    char text[sizeof raceId];
    lowercaseCopy(text, sizeof text, raceId);
    for (;;) {
        // The last run, or the test's demo run, plays behind the menu and counts nothing.
        const int32_t unranked = organization->unranked;
        // Put back straight after the menu, so that the live race runs with the organisation's own
        // setting.
        organization->unranked = 1;
        fillBoard(board);
        const int action =
            kzqx_menu::runShortmenuLicense(board, "menu/qm_kz_license.mbl", kLicenceMenuTrack, race, text, question, 1);
        organization->unranked = unranked;
        question = nullptr;
        race->setPause(nullptr);
        // Comes before the exit check, so a pending ghost is dealt with even when the player
        // leaves. ghostAfterRace supplies the question, which the next menu shows once.
        ghostAfterMenu(*organization, board, ghostPending, 0);
        if (action == kQuickExit) break;
        if (action == kQuickStart || action == kQuickTryAgain) {
            careerEntrySettings(*organization, *status);
            race->run(kRaceLive, 1);
            race->setPause(nullptr);
            question = ghostAfterRace(*organization, board, ghostPending);
            const bool finished = race->conductor && race->conductor->count > 0 && race->conductor->car(0).finished;
            // Both flags outlive this pass of the loop and guard the replay and logger branches
            // below.
            board.replayAvailable = race->playerInput.manager.recorder.block ? 1 : 0;
            board.loggerAvailable = board.replayAvailable;
            if (finished) {
                recordResult();
                replayAfterRace(race);
            } else {
                // A run that did not finish is not shown: the demo run plays behind the menu.
                SettingSerialize::loadDemoFile(*race, raceId);
            }
        } else if (action == kQuickReplay && board.replayAvailable) {
            race->run(kRaceReplay, 1);
            race->setPause(nullptr);
        } else if (action == kQuickRecords && licence >= 0) {
            kzqx_menu::RecordsMenuArgLicense records(status->licenses, licence, test);
            kzqx_menu::runRecordsControl(&records);
        } else if (action == kQuickDataLogger && board.loggerAvailable) {
            kzqx_menu::runLoggerControl(organization);
        } else if (action == kQuickDemonstration) {
            runCourseDemo(*race, raceId);
        } else if (raceCardOrOptionAction(action, *organization, raceId)) {
            // the option screen or the memory card
        } else {
            gamePrintf("game: the quick menu's answer %d is not built yet\n", action);
        }
    }
}
