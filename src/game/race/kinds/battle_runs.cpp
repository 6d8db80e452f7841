/*
 * Turns the arcade menu's choice into a race between players and runs it. In both classes
 * prepare() fills the race information, makes the organization from it and hangs that on a new
 * race; run() does nothing until the race exists. The split-screen battle then loops between the
 * live race, its replay and the quick menu, reusing one organization and race throughout. The link
 * battle runs a single live race, with its own slot filled from the menu and the others from the
 * link state.
 */
#include "game/race/kinds/battle_runs.h"

#include "base/stdlib/game_printf.h"
#include "console/link/link_node.h"
#include "console/link/link_race.h"
#include "game/database/name_code.h"
#include "game/menu/screens/arcade_link.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"

const char kSplitBattleEvent[] = "A2PBATTLE";

namespace {

// The menu's code wins over the garage cell. A code that nameToCode answers with 0 also falls back
// to the cell, so 0 comes back only when neither gives a car.
uint64_t chosenCar(const char* code, const kzqx_game::GarageCar* cell) {
    const uint64_t car = code && code[0] ? nameToCode(code) : 0;
    return car ? car : cellCarCode(cell);
}

}  // namespace

SplitBattleRace::~SplitBattleRace() {
    // The distance gathered over all the races goes into the status once, here, not after each
    // race. The race is then destroyed before the organization it points to.
    for (GarageCarWear& w : wear) w.addDistance(status);
    RaceSplitBattle::destroy(race);
    delete organization;
}

bool SplitBattleRace::prepare(const kzqx_menu::ArcadeMenuResult& result, kzqx_game::GameStatus* s) {
    status = s;
    const char* codes[2] = {result.car1Code, result.car2Code};
    kzqx_game::GarageCar* cells[2] = {s ? s->menuState.car1 : nullptr, s ? s->menuState.car2 : nullptr};
    uint64_t cars[2] = {};
    for (int i = 0; i < 2; ++i) {
        cars[i] = chosenCar(codes[i], cells[i]);
        // A car chosen by code gets no cell, so its wear is not tied to the garage car that the
        // menu state may still hold.
        wear[i].cell = codes[i] && codes[i][0] ? nullptr : cells[i];
    }
    const uint64_t course = result.courseCode && result.courseCode[0] ? nameToCode(result.courseCode) : 0;
    // The message looks at the course alone: when a car and the course are both missing, the log
    // names the course.
    if (!cars[0] || !cars[1] || !course) {
        gamePrintf("PC: split-screen battle: no %s chosen\n", course ? "car for each player" : "course");
        return false;
    }
    const int32_t colours[2] = {result.color1, result.color2};
    const int32_t tyres[2] = {result.tyre1, result.tyre2};
    gear[0] = result.manual1;
    gear[1] = result.manual2;
    assist[0] = result.assist1;
    assist[1] = result.assist2;
    for (int i = 0; i < 2; ++i) {
        information.setPlayerCar(i, cars[i]);
        information.setPlayerColor(i, colours[i]);
        information.players[i].tyreChoice = tyres[i];
        information.players[i].gearChoice = gear[i];
    }
    information.setEvent(nameToCode(kSplitBattleEvent));
    information.setCourseCode(course);
    // Made from the information, so cars, event and course have to be set first. If the race then
    // cannot be made, the organization stays with this object for the destructor to delete.
    organization = information.createOrganization();
    if (!organization) return false;
    race = RaceSplitBattle::create();
    if (!race) return false;
    race->organization = organization;
    gamePrintf("game: split-screen battle on %s, cars %s and %s\n", result.courseCode,
               result.car1Code ? result.car1Code : "(garage car)", result.car2Code ? result.car2Code : "(garage car)");
    return true;
}

void SplitBattleRace::entrySettings() {
    if (!organization) return;
    for (int i = 0; i < 2 && i < organization->entryCount(); ++i) {
        const RaceEntryCar* e = organization->entry(i);
        // Manual choice 1 is passed on as 1, but a CVT car gets 0 whatever its player chose.
        organization->setEntrySetupValue1(e->information.isCvt() ? 0 : gear[i], i);
        if (!status) continue;
        GameOptions& options = status->options;
        organization->setEntryVibration(options.values[i == 0 ? kOptVibration1 : kOptVibration2], i);
        organization->setEntryWheelMode(options.values[i == 0 ? kOptSteerAssist1 : kOptSteerAssist2], i);
        int32_t tcs = 0, asmFlag = 0;
        // When assistFlags answers false, the entry keeps the aids it already had.
        if (GameOptions::assistFlags(assist[i], &tcs, &asmFlag)) {
            organization->setEntryAidsAllowed(asmFlag, i);
            organization->setEntryTractionAllowed(tcs, i);
        }
    }
}

void SplitBattleRace::raceAndReplay(QuickMenuContext& board) {
    entrySettings();
    // Give and take bracket the live race only. The replay starts after the take, so driving it
    // again adds no wear.
    for (const GarageCarWear& w : wear) w.give(*organization);
    race->run(kRaceLive, 1);
    for (GarageCarWear& w : wear) w.take(*organization);
    race->setPause(nullptr);
    board.reset();
    // The rows are read from the live race's order, before the replay runs the same race object
    // again.
    fillResultRows(*organization, board, false);
    board.replayAvailable = 1;
    race->run(kRaceReplay, 1);
    race->setPause(nullptr);
}

void SplitBattleRace::run() {
    if (!race) return;
    QuickMenuContext board;
    raceAndReplay(board);
    for (;;) {
        const int action = runQuickMenu(board, "menu/qm_arc_2p_result.mbl", 22, race);
        switch (action) {
        // Both answers race again with the same cars and course; entrySettings() is applied
        // afresh, so options changed in between take effect.
        case kQuickTryAgain:
        case kQuickStart: raceAndReplay(board); break;
        case kQuickReplay:
            race->run(kRaceReplay, 1);
            race->setPause(nullptr);
            break;
        case kQuickSaveReplay:
            if (saveReplay) saveReplay(*this);
            break;
        default: return;
        }
    }
}

LinkBattleRace::~LinkBattleRace() {
    RaceLinkBattle::destroy(race);
    delete organization;
}

bool LinkBattleRace::prepare(const kzqx_menu::ArcadeMenuResult& result, kzqx_game::GameStatus* status) {
    const uint64_t course = result.courseCode && result.courseCode[0] ? nameToCode(result.courseCode) : 0;
    if (!course) {
        gamePrintf("PC: link battle: no course chosen\n");
        return false;
    }
    information.setEvent(nameToCode("AEAT0001"));
    information.setCourseCode(course);
    const int own = linkOwnNode();
    const int racing = linkFirstPeerNode();
    // Only ever lowers the count: with four entries, racing 2 leaves two, while 0 or less, or 4
    // and more, leaves four.
    if (racing > 0 && racing < information.entryCount()) information.setEntryCount(racing);
    // The other consoles' cars came with the link's set-up exchange; each drives with its own
    // console's vibration setting.
    for (int s = 0; s < RaceLinkBattleInformation::kPlayers; ++s) {
        const kzqx_menu::LinkNodeCar& car = kzqx_menu::arcadeLinkState().cars[s];
        // The own slot is skipped because it is filled from the menu result below. A console with
        // no car, or one not taking part, leaves its slot as it was.
        if (s == own || !car.carCode || !linkNodeTakesPart(s)) continue;
        information.setPlayerCar(s, car.carCode);
        information.setPlayerColor(s, car.color);
        information.players[s].gearChoice = car.manual;
        information.players[s].tyreChoice = car.tyre;
        if (status) information.players[s].vibration = status->menuState.linkOptions[s].values[kOptVibration1];
    }
    // An own node outside the slots gets no car, and the set-up carries on with the others.
    if (own >= 0 && own < RaceLinkBattleInformation::kPlayers) {
        information.setPlayerCar(own, chosenCar(result.car1Code, status ? status->menuState.car1 : nullptr));
        information.setPlayerColor(own, result.color1);
        information.players[own].gearChoice = result.manual1;
        information.players[own].tyreChoice = result.tyre1;
        if (status) information.players[own].vibration = status->options.values[kOptVibration1];
    }
    organization = information.createOrganization();
    if (!organization) return false;
    organization->courseCode = course;
    organization->forcedLaps = 10;
    race = RaceLinkBattle::create();
    if (!race) return false;
    race->organization = organization;
    gamePrintf("game: link battle on %s, own node %d, %d racing\n", result.courseCode, own, racing);
    return true;
}

void LinkBattleRace::run() {
    if (race) race->run(kRaceLive, 1);
}
