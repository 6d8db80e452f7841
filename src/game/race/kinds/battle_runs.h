// The arcade's races between players: the split-screen battle of two players from the arcade
// menu's choice, raced, replayed and raced again from its quick menu; and the link battle, one
// race of the consoles on the link.
#pragma once

#include "game/hud/quick_menu/quick_menu.h"
#include "game/menu/arcade/arcade_rules.h"
#include "game/race/kinds/career_runs.h"
#include "game/race/kinds/race_battle.h"
#include "game/race/kinds/race_link_battle.h"
#include "game/race/setup/race_battle_information.h"

namespace kzqx_game {
class GameStatus;
}

// The event the split-screen battle takes its rules from (its course is the menu's choice).
extern const char kSplitBattleEvent[];

class SplitBattleRace {
public:
    SplitBattleRace() = default;
    ~SplitBattleRace();
    SplitBattleRace(const SplitBattleRace&) = delete;
    SplitBattleRace& operator=(const SplitBattleRace&) = delete;

    // Both players' cars (the chosen codes, or the menu state's two cells), colours, tyres and
    // gears on the chosen course; false (logged) when a car or the course is missing, or the
    // race cannot be made.
    bool prepare(const kzqx_menu::ArcadeMenuResult& result, kzqx_game::GameStatus* status);
    // The race, its replay and the quick menu, until it is left.
    void run();
    // Before each race: each player's gear choice (none for a two-speed gearbox), vibration and
    // driving-assist flags.
    void entrySettings();
    // One race, then its replay; the board's rows from the order.
    void raceAndReplay(QuickMenuContext& board);

    RaceSplitBattleInformation information;
    kzqx_game::GameStatus* status = nullptr;
    // Each player's garage car (none for an arcade car), its wear through the races.
    GarageCarWear wear[2] = {{}, {nullptr, 0, 1}};
    int32_t assist[2] = {-1, -1};
    int32_t gear[2] = {};
    // The quick menu's save of the race's replay (the memory-card screen's, which the game gives).
    void (*saveReplay)(SplitBattleRace& race) = nullptr;
    RaceOrganization* organization = nullptr;
    RaceSplitBattle* race = nullptr;
};

// One link battle on the chosen course: each console's car from what it sent, ten laps.
class LinkBattleRace {
public:
    LinkBattleRace() = default;
    ~LinkBattleRace();
    LinkBattleRace(const LinkBattleRace&) = delete;
    LinkBattleRace& operator=(const LinkBattleRace&) = delete;

    bool prepare(const kzqx_menu::ArcadeMenuResult& result, kzqx_game::GameStatus* status);
    void run();

    RaceLinkBattleInformation information;
    RaceOrganization* organization = nullptr;
    RaceLinkBattle* race = nullptr;
};
