// The career's championship and machine test from the career screen. A championship runs its
// rounds with the player's garage car among the same computer cars, scoring each round, and can
// be saved between rounds and continued after a load; the machine test runs the garage car
// alone over 0-400 m, 0-1000 m or for its top speed, its results going into the test's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "game/hud/quick_menu/quick_menu.h"
#include "game/race/kinds/championship_information.h"
#include "game/race/kinds/race_record_code.h"
#include "game/race/kinds/race_single_player_kinds.h"
#include "game/race/kinds/race_solitaire_kinds.h"
#include "game/race/setup/race_information.h"

namespace kzqx_game {
class GameStatus;
}

// The board's rows by grid order (start number): each entry's car and value word, its car's best
// lap unless noTimes, the player's row marked.
void fillGridRows(RaceOrganization& organization, QuickMenuContext& board, bool noTimes);
// A free practice over the organisation before a career race or round: the practice kind run live
// with the player's settings; then `results` reads its cars (their best laps give the grid) before
// the practice, which holds them, goes. With a garage car's wear, the car's condition goes into the
// practice and comes back.
struct GarageCarWear;
void runFreePractice(RaceOrganization& organization, const kzqx_game::GameStatus& status, GarageCarWear* wear,
                     const std::function<void()>& results);

// The race behind a career event page while the quick menu shows it: started as a demonstration
// that counts no result, ticked and drawn by the menu, finished when the menu closes.
class EventPagePreview {
public:
    EventPagePreview(RaceBasic* race, RaceOrganization& organization);
    ~EventPagePreview();
    EventPagePreview(const EventPagePreview&) = delete;
    EventPagePreview& operator=(const EventPagePreview&) = delete;

private:
    RaceBasic* race_;
    RaceOrganization& organization_;
    int32_t unranked_;
};

// The text with A..Z turned into a..z, cut to the `size` bytes of `out` (its terminator included).
void lowercaseCopy(char* out, size_t size, const char* text);

// Whether the race database has the race.
bool isKnownRace(const char* raceId);
// The player's finishing place (0 won) for the event of the race id, kept when it is better
// than the one stored (places past the sixth stored as the sixth).
void recordEventResult(kzqx_game::GameStatus& status, int place, const char* raceId);
// The prize screen of a career race's place: its prize money and the race's prize kind from the
// race database; the screen shows every place (consolation after third) when `everyPlace`, else
// only a win. The money goes into the credits.
void careerPrize(kzqx_game::GameStatus& status, const char* raceId, int place, bool everyPlace);
// The arcade trophy screen of an arcade race won: no prize money, the race's class (its prize
// kind) from the race database.
void arcadePrize(kzqx_game::GameStatus& status, const char* raceId);
// After an arcade runner, when a place was reached (0 or more): the car-won screens of the race
// (the prize sets its result earns, each chosen car into the garage).
void arcadeCarWon(const char* raceId, int place);
// A won championship's bonus: its championship prize from the race database (the series' own
// row, else its current round's), 0 when neither is known.
int64_t championshipBonus(const RaceChampionshipInformation& information);
// The place of the first entry of that index in race order; the entry count when none has it.
int raceRankOf(RaceOrganization& organization, int index);
// The career's entry settings of the player's entry: the vibration option and the gearbox (by
// hand unless the automatic-gear option is on).
void careerEntrySettings(RaceOrganization& organization, const kzqx_game::GameStatus& status);
// The garage car's car (its saved equipment), empty when the cell is empty.
bool garageCellCar(const kzqx_game::GarageCar* cell, CarEquipments& car);

// A garage car's wear into a race entry: the cell's condition becomes the one the entry starts
// with (an empty or missing cell leaves the entry as it is).
void giveCarCondition(kzqx_game::GarageCar* cell, RaceOrganization& organization, int entry);
// After a race, the entry's car's condition back into the cell; the distance it drove (in the
// odometer's 2 m steps; 0 when the entry never ran or nothing can take it back).
int32_t takeCarCondition(kzqx_game::GarageCar* cell, RaceOrganization& organization, int entry);
// A garage car raced by a runner: its wear goes into each race and comes back after it; the
// distance it drove adds up and goes into the status's distance total when the runner ends.
// The entry is the player's: 0, or 1 for the second player of a two-player race.
struct GarageCarWear {
    void give(RaceOrganization& organization) const { giveCarCondition(cell, organization, entry); }
    void take(RaceOrganization& organization) { distance += takeCarCondition(cell, organization, entry); }
    // Adds the distance to the status once.
    void addDistance(kzqx_game::GameStatus* status);

    kzqx_game::GarageCar* cell = nullptr;
    int32_t distance = 0;
    int entry = 0;
};

// The memory-card screen over the race of the organisation for a card operation (16 save the
// replay, 18 save the ghost, 19 load a ghost), described by the race id's type and number; 1
// when something was saved or loaded.
int runRaceMemorycard(int operation, RaceOrganization& organization, const char* raceId);
// The same by race type and number. With `lendCourse`, a save of the replay, the ghost or the
// game frees the course's data back to the course arena and lends the screen one unit of it as
// its work buffer, returned after (the next run loads the course again).
int runRaceMemorycardAs(int operation, RaceOrganization& organization, int type, int number, bool lendCourse);
// The quick menu's actions that every runner with a race behind it answers alike: the option
// screen, the replay saved, a ghost loaded or saved. False for any other action.
bool raceCardOrOptionAction(int action, RaceOrganization& organization, const char* raceId);
// The option screen those actions open (the game's start-up sets it).
void setRaceOptionScreen(void (*screen)());

// A machine test's result into the test's ranking (0 0-400 m, 1 0-1000 m by time; 2 by top speed
// in m/s, stored x 1000); the name entry names it, the car's code goes with it. The rank, -1 when
// nothing was stored. The race record code, when given, is kept with it.
int machineTestRecord(kzqx_game::GameStatus& status, int test, uint32_t time, uint64_t carCode, float topSpeed,
                      const char* recordCode = nullptr);
// The record code of a machine test's result (the time, or the top speed in m/s x 1000).
void machineTestRecordCode(char* code, int test, uint32_t time, float topSpeed, const CarEquipments& car,
                           const dynamics::CarCondition* condition, uint64_t courseCode);

// The machine test's information: the garage car on every entry, each read by its own input.
class RaceMachineTestInformation : public RaceInformation {
public:
    RaceMachineTestInformation() { entryCount_ = 2; }
    bool isMachineTest() const override { return true; }
    RaceEntryBase* newEntryList() override;
    void onEntryAdded(RaceEntryCar& entry) override;
    void setCar(const CarEquipments& car) { car_ = car; }
    const CarEquipments& car() const { return car_; }

private:
    CarEquipments car_;
};

class ChampionshipRun {
public:
    ChampionshipRun() = default;
    ~ChampionshipRun();
    ChampionshipRun(const ChampionshipRun&) = delete;
    ChampionshipRun& operator=(const ChampionshipRun&) = delete;

    // A new championship of the menu state's race id, or (resume) the one saved in the status;
    // false (logged) when there is no car, no race or no saved championship.
    bool prepare(kzqx_game::GameStatus* status, bool resume);
    // The quick menu's loop until the championship is left or over, then its end.
    void run();
    // The board's rows: the entrants in grid order with their points.
    void fillRows(QuickMenuContext& board);
    // Before a round: the race count, each entry's points so far, the player's settings.
    void beforeRound();
    // After a round: the points, the win count and the event result; the board's rows from the
    // order and its over flag. The player's place, -1 when the player's car did not finish.
    int afterRound(QuickMenuContext& board);
    // The next round: its race, organisation, grid and rows.
    bool nextRound(QuickMenuContext& board);
    // A free practice (the round's race made again after it); the grid by its best laps.
    void practice(QuickMenuContext& board);
    // Into the status and onto the memory card; the status keeps no saved championship after.
    void saveGame();
    // Whether the championship was won: over, with the player leading.
    bool won() const { return over && information.playerLeads(); }

    RaceChampionshipInformation information;
    kzqx_game::GameStatus* status = nullptr;
    RaceOrganization* organization = nullptr;
    RaceChampionship* race = nullptr;
    bool over = false;
    bool resumed = false;
    GarageCarWear wear;

private:
    bool makeRace();
    void freeRace();
};

class MachineTestRun {
public:
    static constexpr int k400 = 0, k1000 = 1, kTopSpeed = 2;

    MachineTestRun() = default;
    ~MachineTestRun();
    MachineTestRun(const MachineTestRun&) = delete;
    MachineTestRun& operator=(const MachineTestRun&) = delete;

    // The test of the menu state's race id ("M400", "M1000", any other the top speed) with the
    // garage car; false (logged) when there is no car or the race cannot be made.
    bool prepare(kzqx_game::GameStatus* status);
    void run();
    // The test's three best records on the board.
    void fillRecords(QuickMenuContext& board);
    // After a run: the player's result into the records when the car finished; the rank.
    int recordResult();

    RaceMachineTestInformation information;
    kzqx_game::GameStatus* status = nullptr;
    int test = kTopSpeed;
    const char* page = "menu/qm_kz_mt_max.mbl";
    GarageCarWear wear;
    RaceOrganization* organization = nullptr;
    RaceMachineTest* race = nullptr;
};
