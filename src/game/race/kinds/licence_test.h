// The career's licence tests: a test car from the race database driven alone through the test,
// its medal by the race's gold, silver and bronze times stored in the licence records with the
// test's best runs; the licence earned once every test has a medal.
#pragma once

#include <cstdint>

#include "game/hud/quick_menu/quick_menu.h"
#include "game/race/kinds/career_runs.h"
#include "game/race/kinds/race_solitaire_kinds.h"

class LicenseRecords;

// The licence and test of a licence test's race id (types 9 to 14 are licences 0 to 5: B, A,
// IB, IA, S, R); licence -1 for any other race.
void licenceTestOfRace(const char* raceId, int* licence, int* test);

// The licence result of a finished test run: from the race's prize level (organisation's prize
// rank + 1: 2 gold, 3 silver, 4 bronze) the code 0, 1 or 2 (-1 none), stored for the race's test
// when it is one. Sets bit 0 of flags when the licence became cleared, bit 1 when it became all
// gold. A level of 0 or less touches nothing.
int licenceResult(LicenseRecords& records, int prizeLevel, const char* raceId, int* licence, uint32_t* flags);

class LicenceTestRun {
public:
    LicenceTestRun() = default;
    ~LicenceTestRun();
    LicenceTestRun(const LicenceTestRun&) = delete;
    LicenceTestRun& operator=(const LicenceTestRun&) = delete;

    // The test of the menu state's race id with its test car (the race's first opponent); false
    // (logged) when the race gives no car or the race cannot be made.
    bool prepare(kzqx_game::GameStatus* status);
    // The quick menu's loop until the test is left; then the licence's news.
    void run();
    // After a run: the medal into the licence records and the time into the test's best runs
    // (the name entry naming it). The time's rank, -1 when it was not stored.
    int recordResult();
    // The quick menu's board before each menu: the race's database, which its gold, silver and
    // bronze times are read from.
    void fillBoard(QuickMenuContext& board) const;

    RaceMachineTestInformation information;
    kzqx_game::GameStatus* status = nullptr;
    char raceId[64] = {};
    int licence = -1;
    int test = -1;
    // The best result of this visit (3 none yet) and what the results changed for the licence.
    int bestResult = 3;
    uint32_t licenceFlags = 0;
    RaceOrganization* organization = nullptr;
    RaceLicense* race = nullptr;
};
