// The arcade's pod race for one player: the chosen car (an arcade car with the menu's colour,
// tyres, gear and assists, or the garage car as it is) among the event's cars on the chosen
// course, a race of the "RacePOD" kind. After each race its replay, then the quick menu over
// it: race again, the replay again, the options, the replay saved, or leave.
#pragma once

#include <cstdint>

#include "game/hud/quick_menu/quick_menu.h"
#include "game/menu/arcade/arcade_rules.h"
#include "game/race/kinds/career_runs.h"
#include "game/race/kinds/race_arcade.h"
#include "game/race/kinds/race_battle.h"
#include "game/race/setup/race_battle_information.h"
#include "game/race/setup/race_information.h"

namespace kzqx_game {
class GameStatus;
}

// An assist mode of the arcade menu (0..3; -1 leaves the entry as it is, any other the full
// assists) into the entry's traction control and driving aids.
void podApplyAssistMode(RaceOrganization& organization, int mode, int entry);

class PodRace {
public:
    PodRace() = default;
    ~PodRace();
    PodRace(const PodRace&) = delete;
    PodRace& operator=(const PodRace&) = delete;

    // The information, the organisation and the race made by its kind's name; false (logged)
    // when the choice names no car or no course, or the race cannot be made.
    bool prepare(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* status);
    // The first race at once, then the quick menu's loop until it is left.
    void run();
    // Before each race: the race options, the assists of an arcade car, the gear (automatic for
    // a car with a two-gear box) and the vibration.
    void entrySettings();
    // One race, then the board from it.
    void raceOnce();
    // The board after a race: the player's best lap and laps, and the rows in race order (six
    // empty rows when the player did not finish).
    void afterRace();

    RaceArcadeInformation information;
    const kzqx_game::GameStatus* status = nullptr;
    // The car comes from the garage: raced as it is, without the menu's choices, its wear going
    // into each race and back.
    bool garageCar = false;
    GarageCarWear wear;
    // The status the garage car's distance goes into when the runner ends (the game's).
    kzqx_game::GameStatus* distanceStatus = nullptr;
    int32_t gearChoice = 0;
    int32_t assistMode = -1;
    QuickMenuContext board;
    // The quick menu's option screen and replay save (the game's screens).
    void (*showOptions)() = nullptr;
    void (*saveReplay)(RaceOrganization& organization) = nullptr;
    RaceOrganization* organization = nullptr;
    RaceArcade* race = nullptr;
};

// The arcade's pod race for two players on a split screen: each player's car (an arcade car with
// that player's colour, tyres, gear and assists, or that player's garage car as it is) on the
// chosen course, a race of the "RacePOD2P" kind, its replay and the two-player quick menu.
class PodRace2P {
public:
    PodRace2P() = default;
    ~PodRace2P();
    PodRace2P(const PodRace2P&) = delete;
    PodRace2P& operator=(const PodRace2P&) = delete;

    // False (logged) when a player has no car, there is no course, or the race cannot be made.
    bool prepare(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* status);
    void run();
    // Before each race, for each player: the race options, the assists of an arcade car (the
    // options' words, then that player's assist mode), the gear (automatic for a two-gear box),
    // the steering mode and the vibration.
    void entrySettings();
    // One race; the board's rows from the order, whoever finished.
    void raceOnce();

    RaceSplitBattleInformation information;
    const kzqx_game::GameStatus* status = nullptr;
    bool garageCar[2] = {};
    int32_t gearChoice[2] = {};
    int32_t assistMode[2] = {-1, -1};
    QuickMenuContext board;
    void (*showOptions)() = nullptr;
    void (*saveReplay)(RaceOrganization& organization) = nullptr;
    RaceOrganization* organization = nullptr;
    RaceSplitBattle* race = nullptr;
};
