// An arcade race from the arcade menu's choice: the race information of the player's car (the
// chosen car's code, or the menu state's player-1 car for a garage car) with its colour, tyres
// and gear, the event of the race id and the chosen course; the organisation made from it, and
// the race object with its conductor over that organisation.
#pragma once

#include "game/hud/quick_menu/quick_menu.h"
#include "game/menu/arcade/arcade_rules.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/kinds/career_runs.h"
#include "game/race/kinds/race_arcade.h"
#include "game/race/kinds/race_solitaire.h"
#include "game/race/kinds/race_solitaire_kinds.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_information.h"

namespace kzqx_game {
class GameStatus;
}
struct RecordRankTable;
namespace kzqx_game {
class GarageCar;
}

// The car code of a garage cell's saved equipment (its first 8 bytes, little-endian); 0 for an
// empty cell.
uint64_t cellCarCode(const kzqx_game::GarageCar* cell);

// Before an arcade race, the player's entry: the race options, the driving assists of an arcade
// car (the options' pair, or those of the menu's assist mode when it chose one), the gear
// choice (automatic for a car with a two-gear box), the steering mode and the vibration.
void arcadeEntrySettings(RaceOrganization& organization, const kzqx_game::GameStatus* status, bool garageCar,
                         int32_t gearChoice, int32_t assistMode);

// The information of a race the menu chose; false (logged) when the choice names no car or no
// course to race on.
bool arcadeRaceInformation(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* status,
                           RaceArcadeInformation& information);

class ArcadeRace {
public:
    ArcadeRace() = default;
    ~ArcadeRace();
    ArcadeRace(const ArcadeRace&) = delete;
    ArcadeRace& operator=(const ArcadeRace&) = delete;

    // The information, the organisation and the race object over it; false (logged) when the
    // race cannot be made.
    bool prepare(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* status);
    // One live race, until it ends (the pause menu's leave ends it with code 2), then the
    // quick menu over it: try again runs the race again, replay plays it back from the
    // player's recorded controls, the option screen, save replay saves it, exit leaves.
    void run();
    // The quick menu's context from the race as it ended: the player's best lap and laps, and,
    // when the player finished, the first six cars in race order with their times (the player's
    // row highlighted).
    void fillQuickMenu(QuickMenuContext& context) const;

    // The records screen of the free-run table of the race's course (the records choice of
    // the quick menu).
    void showRecords();

    // Before each race: the arcade entry settings of the player's car.
    void entrySettings();
    // One live race with the player's settings, a garage car's wear going in and coming back.
    void raceOnce();
    // After a race: the player's place (-1 when the player's car did not finish), recorded in
    // the arcade results of the race and course; a win shows the arcade trophy screen.
    int afterRace();

    RaceArcadeInformation information;
    const kzqx_game::GameStatus* status = nullptr;
    int32_t gearChoice = 0;
    int32_t assistMode = -1;
    // The player's garage car (none: an arcade car).
    GarageCarWear wear;
    char raceId[64] = {};
    int place = -1;
    // The status whose record tables the records screen shows and edits (none: no screen).
    kzqx_game::GameStatus* recordsStatus = nullptr;
    char courseName[64] = {};
    RaceOrganization* organization = nullptr;
    RaceArcade* race = nullptr;
};

// A time trial from the arcade menu's choice: the chosen car (an arcade car in its colour and
// gear choice) alone on the course of the chosen race, one timed lap a race. Before each race
// the quick menu shows the course's three best times; after it the lap's time goes into the
// course's time-trial records; once a lap has run, its replay.
class TimeTrialRace {
public:
    TimeTrialRace() = default;
    ~TimeTrialRace();
    TimeTrialRace(const TimeTrialRace&) = delete;
    TimeTrialRace& operator=(const TimeTrialRace&) = delete;

    // The information, the organisation and the race object; false (logged) when the choice
    // names no car or no race, or the race cannot be made.
    bool prepare(const kzqx_menu::ArcadeMenuResult& result, kzqx_game::GameStatus* status);
    // The quick menu's loop until it is left; true when a race set the course's best time.
    bool run();
    // The course's three best times and their holders on the board.
    void fillRecords(QuickMenuContext& board);
    // The player's best lap of the race just run into the course's records: its rank, -1 when
    // it ranks nowhere or no lap was timed.
    int recordBestLap();

    RaceSolitaireInformation information;
    // The status whose time-trial records the race reads and writes (none: no records).
    kzqx_game::GameStatus* recordsStatus = nullptr;
    // The course's number in the time-trial records (from the race id).
    int courseNumber = -1;
    char raceId[64] = {};
    RaceOrganization* organization = nullptr;
    RaceTimeTrial* race = nullptr;
};

// A free run from the arcade menu's choice (or the career's free run, which gives the garage car
// and the options' gear setting): the chosen car alone on the chosen course, laps without end.
// Before each run the quick menu shows the course's three best laps and their cars; after it
// the best lap goes into the course's free-run records, then its replay.
class FreeRunRace {
public:
    FreeRunRace() = default;
    ~FreeRunRace();
    FreeRunRace(const FreeRunRace&) = delete;
    FreeRunRace& operator=(const FreeRunRace&) = delete;

    // The information, the organisation and the race object; false (logged) when the choice
    // names no car or no course, or the race cannot be made. In a career run the player shifts
    // by hand unless the automatic-gear option is on, whatever the choice.
    bool prepare(const kzqx_menu::ArcadeMenuResult& result, kzqx_game::GameStatus* status, bool career);
    // The quick menu's loop until it is left.
    void run();
    // The course's three best laps and their cars on the board.
    void fillRecords(QuickMenuContext& board);
    // The player's best lap of the run just ended into the course's records: its rank, -1 when
    // it ranks nowhere or no lap was timed.
    int recordBestLap();

    RaceFreeRunInformation information;
    kzqx_game::GameStatus* recordsStatus = nullptr;
    char courseName[64] = {};
    char raceId[64] = {};
    int32_t gearChoice = 0;
    // The player's garage car (none: an arcade car).
    GarageCarWear wear;
    RaceOrganization* organization = nullptr;
    RaceFreeRun* race = nullptr;
};

// The course's demo (the quick menu's demo) of a race alone on its course: the demo run of the
// race id loaded into the race and played as a replay, counting no results; the player's gear
// choice and the ghost's state are put back afterwards.
void runCourseDemo(RaceSolitaire& race, const char* raceId);

// The replay that plays by itself after a race, once the player's controls were recorded; the
// quick menu that follows shows no pause menu of it.
template <class Race>
void replayAfterRace(Race* race) {
    if (!race || !race->playerInput.manager.recorder.block) return;
    race->setPause(nullptr);
    race->run(kRaceReplay, 1);
    race->setPause(nullptr);
}

// The quick menu's page that asks whether to race the last run as the ghost.
constexpr const char* kGhostQuestionPage = "ghost_dlg";
// A ghost recorded by the run just ended (the organisation's ghost flag) is pending; with the
// ghost option on it is taken at once, otherwise the next quick menu asks: returns the page that
// asks (none when nothing is asked). In a free run (`freeRun`) only the question makes it
// pending: with the option on, the run's best lap is the ghost already.
const char* ghostAfterRace(const RaceOrganization& organization, QuickMenuContext& board, bool& pending,
                           bool freeRun = false);
// After the quick menu: a pending ghost taken becomes entry 1, driven by the run's recording
// (kind as RaceOrganization::setupGhost).
void ghostAfterMenu(RaceOrganization& organization, QuickMenuContext& board, bool& pending, int kind);

// The quick menu's six result rows and its list of every car from the race's order (the
// player's row highlighted unless playerRow is false); the player's place (-1 when the player's
// car is not in it).
int fillResultRows(RaceOrganization& organization, QuickMenuContext& board, bool playerRow = true);
// The quick menu's three record rows from a course's or test's rank table (none: empty rows);
// `speeds` reads the values as top speeds kept x1000, else as times.
void fillRecordRows(QuickMenuContext& board, const RecordRankTable* table, bool speeds);

// A career event from the career screen: the player's garage car (the menu state's player-1
// car) among the event's computer cars, starting last. Before the race the quick menu shows the
// event; after it the place goes into the career's event results, and the result page follows,
// from which the race can be replayed.
class CareerRace {
public:
    CareerRace() = default;
    ~CareerRace();
    CareerRace(const CareerRace&) = delete;
    CareerRace& operator=(const CareerRace&) = delete;

    // The information of the menu state's race id and car, the organisation and the race
    // object; false (logged) when there is no car or no race, or the race cannot be made.
    bool prepare(kzqx_game::GameStatus* status);
    // The quick menu's loop until it is left.
    void run();
    // Before each race: the career's entry settings (the player shifts by hand unless the
    // automatic-gear option is on).
    void entrySettings();
    // After a race: the status's counts and the event's result from the player's place; the
    // board's rows. Returns the place (-1 when the player's car did not finish).
    int afterRace(QuickMenuContext& board);
    // A free practice before the race (the race made again after it); the grid and the board's
    // rows by its best laps when the player set one.
    void freePractice(QuickMenuContext& board);

    RaceKZmodeInformation information;
    kzqx_game::GameStatus* status = nullptr;
    GarageCarWear wear;
    char raceId[64] = {};
    // The player's place in the last race run (-1 none or not finished).
    int place = -1;
    RaceOrganization* organization = nullptr;
    RaceArcade* race = nullptr;
};
