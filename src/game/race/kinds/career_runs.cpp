/*
 * Runs the career's races from a garage car to the recorded result. The free functions are shared
 * steps: they fill menu rows, copy a car's condition into a race entry and back, hand out prizes
 * and answer the quick menu's card and option choices. ChampionshipRun and MachineTestRun each own
 * an organization and a race, which prepare() builds and run() drives in a loop around the quick
 * menu. Around each live race the order is settings, wear given, race, wear taken, then results. A
 * championship frees and rebuilds its race for each round, and a machine test keeps one race
 * throughout.
 */
#include "game/race/kinds/career_runs.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/memory/unit_arena.h"
#include "base/stdlib/game_printf.h"
#include "game/cars/race_database.h"
#include "game/database/name_code.h"
#include "game/database/race_names.h"
#include "game/flow/race_memory.h"
#include "game/hud/records/records_menu.h"
#include "game/menu/prizes/car_get_screens.h"
#include "game/menu/prizes/prize_screens.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/menu/screens/name_entry.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/kinds/logger_run.h"
#include "game/race/kinds/setting_run.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/race_services.h"
#include "game/save/game_status.h"

namespace {

constexpr uint32_t kHomeSaveSize = 13631488;
constexpr int kEventTrack = 21, kResultTrack = 22;

// Car 0 is the player's. A race without a conductor or cars counts as not finished, so callers can
// ask before anything has been raced.
bool playerFinished(RacePS2Base* race) {
    return race && race->conductor && race->conductor->count > 0 && race->conductor->car(0).finished;
}

// Null until setRaceOptionScreen() gives one; until then the options choice only writes to the
// log.
void (*gOptionScreen)() = nullptr;

}  // namespace

// Puts each car in the row of its start number, not of its entry index: entry 3 starting at 0
// fills row 0. Entry 0 is marked as the player. A car with a negative start number gets no row,
// and rows that no car claims keep what they held.
void fillGridRows(RaceOrganization& organization, QuickMenuContext& board, bool noTimes) {
    const int n = organization.entryCount();
    board.allRowCount = n < QuickMenuContext::kAllRows ? n : QuickMenuContext::kAllRows;
    for (int i = 0; i < n; ++i) {
        const RaceEntryCar* e = organization.entry(i);
        const int g = e->startNumber;
        if (g < 0) continue;
        // The time comes from the car's dynamics, so it can be read only while the race that made
        // them still exists.
        const uint32_t time = noTimes || !e->dynamics ? kNoRaceTime : e->dynamics->bestLap;
        const QuickMenuRow row{e->information.carCode, e->championshipPoints, time, i == 0 ? 1 : 0, 0};
        if (g < QuickMenuContext::kListRows) board.listRows[g] = row;
        if (g < QuickMenuContext::kAllRows) board.allRows[g] = row;
    }
}

// Runs a practice on the caller's organization, which outlives it. If the practice cannot be made
// it returns at once, without calling results, so the caller's grid stays as it was.
void runFreePractice(RaceOrganization& organization, const kzqx_game::GameStatus& status, GarageCarWear* wear,
                     const std::function<void()>& results) {
    RaceFreePractice* practice = createRaceInGameMemory<RaceFreePractice>();
    if (!practice) return;
    practice->organization = &organization;
    careerEntrySettings(organization, status);
    if (wear) wear->give(organization);
    practice->run(kRaceLive, 1);
    if (wear) wear->take(organization);
    practice->setPause(nullptr);
    // Called while the practice and its cars still exist, because the lap times in the entries'
    // dynamics are gone after the next line.
    if (results) results();
    destroyRaceInGameMemory(practice);
    // The entries' cars were the practice's.
    for (int i = 0; i < organization.entryCount(); ++i) organization.entry(i)->dynamics = nullptr;
}

// Runs the race as a demo for as long as this object lives. The organization's unranked flag is
// saved first and set to 1 before the demo starts; with no race only the flag changes.
EventPagePreview::EventPagePreview(RaceBasic* race, RaceOrganization& organization)
    : race_(race), organization_(organization), unranked_(organization.unranked) {
    organization_.unranked = 1;
    if (race_) race_->start(kRaceDemo);
}

// Ends the demo while the flag is still 1, then puts back the value that was saved. The object
// must therefore go out of scope before the real race is run.
EventPagePreview::~EventPagePreview() {
    if (race_) {
        race_->finish();
        race_->setPause(nullptr);
    }
    organization_.unranked = unranked_;
}

// Lowers A to Z only and leaves other bytes alone. The result is cut to fit and ends with a zero:
// size 4 turns "GT500" into "gt5". A null text gives an empty string, and size 0 writes nothing.
void lowercaseCopy(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    size_t i = 0;
    for (; text && text[i] && i + 1 < size; ++i) {
        const char c = text[i];
        out[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    out[i] = 0;
}

bool isKnownRace(const char* raceId) {
    RaceDataBase db;
    return raceId && raceId[0] && db.select(nameToCode(raceId));
}

void recordEventResult(kzqx_game::GameStatus& status, int place, const char* raceId) {
    status.events.setResult(raceId, place);
}

// Places count from 0, so without everyPlace only the winner goes further. With it, place 2 passes
// false as the last argument and place 3 passes true. A race that the database does not know gives
// nothing.
void careerPrize(kzqx_game::GameStatus& status, const char* raceId, int place, bool everyPlace) {
    if (!everyPlace && place != 0) return;
    RaceDataBase db;
    if (!raceId || !db.select(nameToCode(raceId))) return;
    kzqx_menu::runPrizeControl(status, db.getPrize(place), place, db.getTrophyType(), everyPlace && place > 2);
}

// Passes 0 for both the prize and the place, so the trophy type is all that is taken from the
// database.
void arcadePrize(kzqx_game::GameStatus& status, const char* raceId) {
    RaceDataBase db;
    if (!raceId || !db.select(nameToCode(raceId))) return;
    kzqx_menu::runPrizeControl(status, 0, 0, db.getTrophyType(), false);
}

void arcadeCarWon(const char* raceId, int place) {
    if (place >= 0 && raceId && raceId[0]) kzqx_menu::runCarGet(raceId, -1);
}

// The championship's own code is looked up first and the current race's only if that fails; 0 when
// neither is in the database.
int64_t championshipBonus(const RaceChampionshipInformation& information) {
    RaceDataBase db;
    if (db.select(nameToCode(information.championshipId())) || db.select(nameToCode(information.raceId())))
        return db.getSeriesChampBonus();
    return 0;
}

// Sorts the entries by position, then counts from the front: for the order 2, 0, 1 the rank of
// index 0 is 1. An index not in the list gives the entry count, one past the last place. The sort
// stays in the list, which afterRound() walks later.
int raceRankOf(RaceOrganization& organization, int index) {
    if (!organization.entries) return 0;
    organization.entries->sortByPosition();
    int rank = 0;
    for (const RaceEntryCar* e = organization.entries->positionFirst; e; e = e->behindCar, ++rank) {
        if (e->index == index) return rank;
    }
    return organization.entryCount();
}

// Touches entry 0 alone, the player's. It is called again before each race, so options changed
// from the quick menu reach the next one.
void careerEntrySettings(RaceOrganization& organization, const kzqx_game::GameStatus& status) {
    raceOptionsFromGameStatus(organization.raceOptions);
    organization.setEntryWheelMode(status.options.values[kOptSteerAssist1], 0);
    organization.setEntryVibration(status.options.values[kOptVibration1], 0);
    // The option says automatic and the entry wants the reverse: 1 becomes 0, and 0 becomes 1.
    organization.setEntrySetupValue1(1 - status.options.values[kOptAutoGear], 0);
}

// Reads the cell's saved equipment into car. For a filled cell car is overwritten even when the
// answer is false because the saved car code is 0.
bool garageCellCar(const kzqx_game::GarageCar* cell, CarEquipments& car) {
    if (!cell || !cell->record.filled) return false;
    car.readSave(cell->record.equipment);
    return car.carCode != 0;
}

// Gives the entry its own copy of the garage car's condition and points the entry at that copy.
// The cell is not written here; takeCarCondition() does that after the race and reads the copy's
// odometer as the starting value.
void giveCarCondition(kzqx_game::GarageCar* cell, RaceOrganization& organization, int entry) {
    RaceEntryCar* e = organization.entry(entry);
    if (!cell || !cell->record.filled || !e) return;
    // The copy below moves raw bytes, so the build stops if the race's condition and the garage's
    // ever differ in size.
    static_assert(sizeof e->savedCondition == kzqx_game::kGarageConditionSize);
    std::memcpy(&e->savedCondition, cell->condition(), sizeof e->savedCondition);
    e->condition = &e->savedCondition;
}

// Writes the raced car's condition back to the garage and returns the distance added. It needs the
// entry's dynamics, so it must run before the race is destroyed; without them it returns 0 and the
// cell stays unchanged.
int32_t takeCarCondition(kzqx_game::GarageCar* cell, RaceOrganization& organization, int entry) {
    const RaceEntryCar* e = organization.entry(entry);
    if (!cell || !cell->record.filled || !e || !e->dynamics) return 0;
    const dynamics::CarCondition& after = e->dynamics->condition;
    // An entry that was given no condition starts from 0, so its whole odometer then counts as
    // distance.
    const uint32_t start = e->condition ? e->condition->odometer : 0;
    // A race only adds to the odometer: a car whose condition went back (one that never got
    // its build sheet and was not set up) has nothing to give back to the garage.
    if (after.odometer < start) {
        gamePrintf("PC: race car %d's odometer went back (%u to %u): the garage car keeps its condition\n", entry,
                   unsigned(start), unsigned(after.odometer));
        return 0;
    }
    std::memcpy(cell->condition(), &after, sizeof after);
    // Both values are unsigned, and the check above keeps the difference from wrapping: 1200 to
    // 1215 gives 15.
    return int32_t(after.odometer - start);
}

// Clears the distance after adding it, so a second call adds nothing. Without a status the
// distance is dropped.
void GarageCarWear::addDistance(kzqx_game::GameStatus* status) {
    if (status) status->fixed.totalDistance += distance;
    distance = 0;
}

// Opens the memory-card screen with the race's name, course and player's car. With lendCourse,
// three of the operations first unload the course and use a unit of its arena as their buffer, so
// the caller must not count on the course being loaded afterwards.
int runRaceMemorycardAs(int operation, RaceOrganization& organization, int type, int number, bool lendCourse) {
    const char* typeName = raceTypeName(type);
    kzqx_menu::MemorycardNameRecord description{typeName ? typeName : "", number, type};
    const uint64_t course = organization.courseCode;
    const RaceEntryCar* car = organization.entry(0);
    const uint64_t carCode = car ? car->information.carCode : 0;
    _UnitArenaBase* arena = nullptr;
    void* unit = nullptr;
    if (lendCourse && (operation == 16 || operation == 18 || operation == 25)) {
        arena = &organization.unloadCourse();
        unit = arena->alloc();
    }
    // The 64-bit codes go as two halves, low one first: 0x0000000500000007 is passed as 7 and then
    // 5. The size is 0 when there is no buffer.
    const int answer = kzqx_menu::runMemorycardControl(operation, uint32_t(course), uint32_t(course >> 32), uint32_t(carCode),
                                                       uint32_t(carCode >> 32), &description, unit,
                                                       unit ? arena->unitSize() : 0, type, number, nullptr);
    if (unit) arena->free(unit);
    return answer;
}

// With no race id the type stays 0 and the number -1. This form never lends the course, so the
// race stays as it is for the quick menu.
int runRaceMemorycard(int operation, RaceOrganization& organization, const char* raceId) {
    int type = 0, number = -1;
    if (raceId && raceId[0]) race_name_split(raceId, &type, &number);
    return runRaceMemorycardAs(operation, organization, type, number, false);
}

void setRaceOptionScreen(void (*screen)()) { gOptionScreen = screen; }

// True means the action was dealt with here, whatever the screen answered. False leaves it to the
// caller, and both run() loops then log it.
bool raceCardOrOptionAction(int action, RaceOrganization& organization, const char* raceId) {
    switch (action) {
    case kQuickOptions:
        if (gOptionScreen) gOptionScreen();
        else gamePrintf("PC: no option screen\n");
        return true;
    case kQuickSaveReplay: runRaceMemorycard(16, organization, raceId); return true;
    case kQuickSaveGhost: runRaceMemorycard(18, organization, raceId); return true;
    case kQuickLoadGhost: runRaceMemorycard(19, organization, raceId); return true;
    default: return false;
    }
}

void machineTestRecordCode(char* code, int test, uint32_t time, float topSpeed, const CarEquipments& car,
                           const dynamics::CarCondition* condition, uint64_t courseCode) {
    const double scaled = double(topSpeed) * 1000.0;
    // The top-speed test records thousandths: 83.25 becomes 83250. The range is checked before the
    // cast because converting a value that does not fit is undefined in C++; NaN fails both
    // comparisons and gives 0.
    const uint32_t value = test != MachineTestRun::kTopSpeed ? time
                           : scaled >= 0 && scaled < 4294967296.0 ? uint32_t(scaled) : 0;
    makeRaceRecordCode(code, value, car, condition, courseCode, kRecordMachine400 + test);
}

// Enters a result in the test's ranking and returns its rank, or -1 when the value is out of
// range. The player is asked for a name only when the value has earned a rank.
int machineTestRecord(kzqx_game::GameStatus& status, int test, uint32_t time, uint64_t carCode, float topSpeed,
                      const char* recordCode) {
    RecordRankTable* table = status.machineTests.table(test);
    const bool speeds = test == MachineTestRun::kTopSpeed;
    uint32_t value = time;
    if (speeds) {
        const double scaled = double(topSpeed) * 1000.0;
        // Written as a negated range so that NaN is refused too. It also turns away anything under
        // 0.001, which would be cut to 0.
        if (!(scaled >= 1.0 && scaled < 4294967296.0)) return -1;
        value = uint32_t(scaled);
        // Lets 1 to 0x3fffff through, so the highest speed is 4194303 thousandths. Times share
        // that upper limit below.
        if (value - 1 > 0x3ffffe) return -1;
    } else if (time > 0x3fffff) {
        return -1;
    }
    // This settles the rank, and the name, car code and detail below are all written to the row it
    // returns, so it has to come first.
    const int rank = table->insertValue(value, speeds);
    if (rank >= 0) {
        char name[kzqx_menu::kNameEntryCharacters + 1] = {};
        kzqx_menu::runNameEntry(name, &status);
        table->insertName(rank, name);
        table->insertCarCode(rank, carCode);
        if (recordCode) table->insertDetail(rank, recordCode);
    }
    gamePrintf("game: machine test %d: %u: rank %d\n", test, unsigned(value), rank);
    return rank;
}

RaceEntryBase* RaceMachineTestInformation::newEntryList() { return new (std::nothrow) RaceEntryPS2(); }

// Every entry gets the same car. The cast assigns only the CarEquipments part of the entry's
// information and leaves its other fields alone, which is why the input id is set separately:
// entry 1 gets 257.
void RaceMachineTestInformation::onEntryAdded(RaceEntryCar& entry) {
    static_cast<CarEquipments&>(entry.information) = car_;
    entry.startNumber = 0;
    entry.information.inputId = 256 + entry.index;
}

// --- championship ------------------------------------------------------------------------------

ChampionshipRun::~ChampionshipRun() {
    wear.addDistance(status);
    freeRace();
}

// The race goes first because it points to the organization. Both pointers are cleared so that the
// destructor cannot free them again after nextRound() has failed halfway.
void ChampionshipRun::freeRace() {
    destroyRaceInGameMemory(race);
    race = nullptr;
    delete organization;
    organization = nullptr;
}

// Builds the organization and race for the round the information now stands at, so the counter
// must be moved on beforehand. If only the race fails, the organization stays for freeRace() to
// delete.
bool ChampionshipRun::makeRace() {
    course_randomize(information);
    organization = information.createOrganization();
    if (!organization) return false;
    race = createRaceInGameMemory<RaceChampionship>();
    if (!race) return false;
    race->organization = organization;
    information.gridByPerformance(*organization);
    return true;
}

// Sets up a new championship or takes up the one in the status. Both ways use the car now in the
// menu's garage cell, and both end in makeRace(), so run() has work only if this returned true.
bool ChampionshipRun::prepare(kzqx_game::GameStatus* s, bool resume) {
    status = s;
    CarEquipments car;
    if (!s || !garageCellCar(s->menuState.car1, car)) {
        gamePrintf("PC: championship: no car chosen\n");
        return false;
    }
    information.setPlayerCar(car);
    wear.cell = s->menuState.car1;
    information.setOptionA(s->options.values[kOptVibration1]);
    information.setOptionB(1 - s->options.values[kOptAutoGear]);
    if (resume) {
        if (!information.restore(*s)) {
            gamePrintf("PC: championship: none saved to continue\n");
            return false;
        }
        // The restore gives the saved entrants and the player's car of the save: the car chosen now
        // drives.
        information.entrant(0).car = car;
        information.begin(information.raceId(), true);
        // Makes run() open on the result page instead of the event page.
        resumed = true;
    } else {
        // An unknown race is only logged; the championship still begins with that id.
        if (!s->menuState.raceId[0] || !isKnownRace(s->menuState.raceId))
            gamePrintf("PC: championship: race %s is not in the race database\n", s->menuState.raceId);
        information.begin(s->menuState.raceId, false);
        // An organisation made and deleted at once draws the entrants.
        delete information.createOrganization();
    }
    if (!makeRace()) return false;
    // Counter and last race count from 0: counter 0 with last race 4 prints as round 1 of 5.
    gamePrintf("game: championship %s round %d of %d (%d cars)%s\n", information.championshipId(),
               information.raceCounter() + 1, information.lastRace() + 1, organization->entryCount(), resume ? " (continued)" : "");
    return true;
}

// Builds the rows from the championship's entrants, not from the race entries, so it works before
// a round has been run. Row 2 takes the entrant whose gridOrder is 2, and a place that nobody
// holds gets a blank row.
void ChampionshipRun::fillRows(QuickMenuContext& board) {
    const int n = organization ? organization->entryCount() : 0;
    board.allRowCount = n < QuickMenuContext::kAllRows ? n : QuickMenuContext::kAllRows;
    for (int order = 0; order < board.allRowCount; ++order) {
        QuickMenuRow row{0, 0, kNoRaceTime, 0, 0};
        for (int i = 0; i < RaceChampionshipInformation::kEntrants; ++i) {
            const RaceChampionshipInformation::Entrant& e = information.entrant(i);
            if (e.gridOrder != order) continue;
            row = QuickMenuRow{e.car.carCode, e.points, kNoRaceTime, i == 0 ? 1 : 0, 0};
            break;
        }
        if (order < QuickMenuContext::kListRows) board.listRows[order] = row;
        board.allRows[order] = row;
    }
}

// The race is counted before it starts, so a round that is left unfinished still adds to the
// total. Entrant 0's car is put back into the entry here, which brings in changes made on the
// settings screen.
void ChampionshipRun::beforeRound() {
    ++status->fixed.totalRaces;
    organization->setEntryCar(0, information.entrant(0).car);
    for (int i = 0; i < organization->entryCount(); ++i) organization->entry(i)->championshipPoints = information.entryValue(i);
    careerEntrySettings(*organization, *status);
}

// Gives the prize, records the place and scores the round, then prepares the result page. Returns
// the player's place from 0, or -1 when the player did not finish; the round is scored in that
// case too, with false.
int ChampionshipRun::afterRound(QuickMenuContext& board) {
    int place = -1;
    if (playerFinished(race)) {
        place = raceRankOf(*organization, 0);
        careerPrize(*status, information.raceId(), place, true);
        // The round's own event: the championship's code takes its place only once the series
        // is won.
        recordEventResult(*status, place, information.raceId());
        if (place == 0) ++status->fixed.totalWins;
        information.scoreRace(*organization, true);
        // Blanks all the rows first, so a short field leaves no row from the grid page behind.
        // They are filled after scoring because they show championship points.
        for (QuickMenuRow& r : board.listRows) r = QuickMenuRow{0, 0, kNoRaceTime, 0, 0};
        int row = 0;
        for (const RaceEntryCar* e = organization->entries->positionFirst; e && row < QuickMenuContext::kListRows;
             e = e->behindCar, ++row) {
            // A car that has not finished still gets its row in the order, but no time.
            const uint32_t time = e->dynamics && e->dynamics->finished ? e->lapTimes.totalTime() : kNoRaceTime;
            board.listRows[row] = QuickMenuRow{e->information.carCode, e->championshipPoints, time, e->index == 0 ? 1 : 0, 0};
        }
    } else {
        information.scoreRace(*organization, false);
    }
    board.replayAvailable = 1;
    // True from the last round on: with last race 4, that is counter 4. In run() the next-session
    // answer then ends the championship.
    over = information.raceCounter() >= information.lastRace();
    board.exitLocked = over ? 1 : 0;
    gamePrintf("game: championship round %d: place %d, points %d%s\n", information.raceCounter() + 1, place + 1,
               information.entrant(0).points, over ? " (the last round)" : "");
    return place;
}

// Takes the championship race out of the game memory before the practice is made there, then makes
// a new one on the same organization. If that fails, race stays null and run() must leave its
// loop.
void ChampionshipRun::practice(QuickMenuContext& board) {
    destroyRaceInGameMemory(race);
    race = nullptr;
    organization->setEntryCar(0, information.entrant(0).car);
    // The grid is set from best laps inside the callback, while the practice's cars are still
    // there to be read.
    runFreePractice(*organization, *status, &wear, [this] { information.gridByBestLap(*organization); });
    race = createRaceInGameMemory<RaceChampionship>();
    if (race) race->organization = organization;
    fillRows(board);
}

// Frees the old round, moves the counter, then builds the new one; makeRace() reads the counter's
// round, so the order matters. On false there may be no race left, and run() stops.
bool ChampionshipRun::nextRound(QuickMenuContext& board) {
    freeRace();
    information.nextRace();
    if (!makeRace()) return false;
    board.session = information.raceCounter();
    fillRows(board);
    // The race that held the recording has just been freed.
    board.replayAvailable = 0;
    return true;
}

// The championship is written into the status, the card screen is handed that status, and only
// then is the entry forgotten. Forgetting it earlier would take it out before the save.
void ChampionshipRun::saveGame() {
    information.save(*status);
    kzqx_menu::runMemorycardControl(25, 0, 0, 0, 0, nullptr, status, kHomeSaveSize, 0, 0, nullptr);
    RaceChampionshipInformation::forget(*status);
}

// Alternates between the event page and the result page: a raced round switches to results, and
// the next session switches back. Leaving the menu, a finished series or a race that could not be
// made ends the loop.
void ChampionshipRun::run() {
    if (!race) return;
    QuickMenuContext board;
    board.reset();
    // A continued championship shows its standings first.
    bool result = resumed;
    board.session = information.raceCounter();
    fillRows(board);
    for (;;) {
        const char* page = result ? "menu/qm_kz_result_champ.mbl" : "menu/qm_kz_event_champ.mbl";
        board.laps = race->laps();
        int action = kQuickExit;
        if (result) {
            // The result page is given no race, so none is shown behind it.
            action = runQuickMenu(board, page, kResultTrack, nullptr);
        } else {
            // Lives only in this block, so the demo is finished and the unranked flag restored
            // before the chosen action is carried out.
            EventPagePreview preview(race, *organization);
            action = runQuickMenu(board, page, kEventTrack, race);
        }
        race->setPause(nullptr);
        if (action == kQuickExit) break;
        // A replay asked for with none available falls through to the last branch and is only
        // logged.
        if (action == kQuickReplay && board.replayAvailable) {
            race->run(kRaceReplay, 1);
        } else if (action == kQuickStart) {
            beforeRound();
            // Follows beforeRound(), which sets the entry's car, and is paired with the take right
            // after the race, before afterRound() and the replay.
            wear.give(*organization);
            race->run(kRaceLive, 1);
            wear.take(*organization);
            afterRound(board);
            replayAfterRace(race);
            result = true;
        } else if (action == kQuickFreeRun) {
            practice(board);
            if (!race) break;
        } else if (action == kQuickNextSession) {
            if (over || !nextRound(board)) break;
            result = false;
        } else if (action == kQuickSaveGame) {
            saveGame();
        } else if (action == kQuickCarSettings) {
            // Each round starts with the entrant's car.
            if (raceCarSettings(*organization))
                information.entrant(0).car = static_cast<const CarEquipments&>(organization->entry(0)->information);
        } else if (raceCardOrOptionAction(action, *organization, information.championshipId())) {
            // the option screen or the replay's card
        } else {
            gamePrintf("game: the quick menu's answer %d is not built yet\n", action);
        }
    }
}

// --- machine test ------------------------------------------------------------------------------

MachineTestRun::~MachineTestRun() {
    wear.addDistance(status);
    destroyRaceInGameMemory(race);
    delete organization;
}

// Picks the test from the menu's race id, then builds an organization and race that stay for the
// whole run. The car and event are set before the organization is made, as onEntryAdded() copies
// the car into its entries.
bool MachineTestRun::prepare(kzqx_game::GameStatus* s) {
    status = s;
    CarEquipments car;
    if (!s || !garageCellCar(s->menuState.car1, car)) {
        gamePrintf("PC: machine test: no car chosen\n");
        return false;
    }
    const char* id = s->menuState.raceId;
    if (std::strcmp(id, "M1000") == 0) {
        test = k1000;
        page = "menu/qm_kz_mt_1000.mbl";
    } else if (std::strcmp(id, "M400") == 0) {
        test = k400;
        page = "menu/qm_kz_mt_400.mbl";
    } else {
        // Any id other than the two above is run as the top-speed test.
        test = kTopSpeed;
        page = "menu/qm_kz_mt_max.mbl";
    }
    if (!isKnownRace(id)) gamePrintf("PC: machine test: race %s is not in the race database\n", id);
    information.setCar(car);
    wear.cell = s->menuState.car1;
    information.setEvent(nameToCode(id));
    organization = information.createOrganization();
    if (!organization) return false;
    race = createRaceInGameMemory<RaceMachineTest>();
    if (!race) return false;
    race->organization = organization;
    race->testKind = test;
    gamePrintf("game: machine test %s (test %d, %d cars)\n", id, test, organization->entryCount());
    return true;
}

void MachineTestRun::fillRecords(QuickMenuContext& board) {
    fillRecordRows(board, status ? status->machineTests.table(test) : nullptr, test == kTopSpeed);
}

// Takes the time from the entry's best lap, so run() must call collectBestLap() first. The top
// speed comes from the car's dynamics. Without a finished run nothing is recorded and -1 is
// returned.
int MachineTestRun::recordResult() {
    const RaceEntryCar* player = organization ? organization->entry(0) : nullptr;
    if (!player || !status || !playerFinished(race)) return -1;
    const dynamics::CarDynamics& car = race->conductor->car(0);
    char code[kRaceRecordCodeBytes];
    dynamics::CarCondition condition;
    machineTestRecordCode(code, test, player->bestLap, car.topSpeedReached, player->information,
                          garageCondition(wear.cell, condition), organization->courseCode);
    return machineTestRecord(*status, test, player->bestLap, player->information.carCode, car.topSpeedReached, code);
}

// Shows the menu, carries out the answer and comes back, refilling the record rows each time so
// that a new record shows at once.
void MachineTestRun::run() {
    if (!race) return;
    QuickMenuContext board;
    board.reset();
    bool raced = false, ghostPending = false;
    const char* question = nullptr;
    for (;;) {
        fillRecords(board);
        // The race is drawn behind the menu once it has run.
        const int action = runQuickMenu(board, page, kEventTrack, raced ? race : nullptr, question);
        // A question is asked once: the one set after a race goes to the next menu only.
        question = nullptr;
        race->setPause(nullptr);
        // Comes before the exit check, so a ghost still pending is handled even when the player
        // leaves.
        ghostAfterMenu(*organization, board, ghostPending, 0);
        if (action == kQuickExit) return;
        if (action == kQuickStart) {
            careerEntrySettings(*organization, *status);
            wear.give(*organization);
            race->run(kRaceLive, 1);
            wear.take(*organization);
            race->setPause(nullptr);
            raced = true;
            question = ghostAfterRace(*organization, board, ghostPending);
            // Fills the best lap that the board and recordResult() read next.
            organization->collectBestLap();
            board.bestTime = organization->entry(0) ? organization->entry(0)->bestLap : kNoRaceTime;
            recordResult();
            // Replay and data logger both depend on the recorder holding a block.
            board.replayAvailable = race->playerInput.manager.recorder.block ? 1 : 0;
            board.loggerAvailable = board.replayAvailable;
            replayAfterRace(race);
        } else if (action == kQuickReplay && board.replayAvailable) {
            race->run(kRaceReplay, 1);
        } else if (action == kQuickCarSettings) {
            raceCarSettings(*organization);
        } else if (action == kQuickDataLogger && board.loggerAvailable) {
            kzqx_menu::runLoggerControl(organization);
        } else if (raceCardOrOptionAction(action, *organization, status->menuState.raceId)) {
            // the option screen or the memory card
        } else if (action == kQuickRecords && status) {
            // Each test has its own records page, made from the same set of tables.
            if (test == k400) {
                kzqx_menu::RecordsMenuArg_0_400 records(status->machineTests);
                kzqx_menu::runRecordsControl(&records);
            } else if (test == k1000) {
                kzqx_menu::RecordsMenuArg_0_1000 records(status->machineTests);
                kzqx_menu::runRecordsControl(&records);
            } else {
                kzqx_menu::RecordsMenuArgMaxSpeed records(status->machineTests);
                kzqx_menu::runRecordsControl(&records);
            }
        } else {
            gamePrintf("game: the quick menu's answer %d is not built yet\n", action);
        }
    }
}
