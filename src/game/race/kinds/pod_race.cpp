/*
 * Runs pod races for one or two players, from the arcade menu's choices to the quick menu after
 * the race. prepare turns the choices into race information, an organisation made from it and a
 * race object pointing at that organisation; run does nothing unless it got that far. The shared
 * loop then calls raceOnce, which applies the entry settings, drives the race and fills the board
 * the quick menu shows. Each runner owns its race and organisation and frees them in its
 * destructor.
 */
#include "game/race/kinds/pod_race.h"

#include "base/stdlib/game_printf.h"
#include "game/database/name_code.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/race_services.h"
#include "game/save/game_status.h"

namespace {

// prepare accepts the object made for a name only if it has the expected class: RaceArcade for the
// first, RaceSplitBattle for the second.
constexpr const char* kPodRaceKindName = "RacePOD";
constexpr const char* kPodRace2PKindName = "RacePOD2P";
constexpr int kPodResultMusic = 22;
// Each player's vibration and steering mode among the options.
constexpr int kVibrationOption[2] = {kOptVibration1, kOptVibration2};
constexpr int kWheelOption[2] = {kOptSteerAssist1, kOptSteerAssist2};

// Both pod runners' loop: a race and its replay at once, then the quick menu's answers until it
// is left. The pause menu that left the race is neither drawn over the replay nor behind the
// quick menu.
template <typename Pod>
void podQuickMenuLoop(Pod& pod, const char* menu) {
    // Starting with this action makes the first race run before any menu is shown.
    int action = kQuickStart;
    for (;;) {
        if (action == kQuickStart || action == kQuickTryAgain) {
            pod.raceOnce();
            pod.race->setPause(nullptr);
            pod.race->run(kRaceReplay, 1);
        } else if (action == kQuickReplay) {
            pod.race->run(kRaceReplay, 1);
        } else if (action == kQuickOptions) {
            if (pod.showOptions) pod.showOptions();
        } else if (action == kQuickSaveReplay) {
            if (pod.saveReplay) pod.saveReplay(*pod.organization);
        } else {
            // Any answer not handled above ends the loop.
            return;
        }
        pod.race->setPause(nullptr);
        action = runQuickMenu(pod.board, menu, kPodResultMusic, pod.race);
    }
}

}  // namespace

void podApplyAssistMode(RaceOrganization& organization, int mode, int entry) {
    // -1 leaves the entry's flags as they were set before the call.
    if (mode == -1) return;
    int32_t traction = 1, aids = 1;
    GameOptions::assistFlags(mode, &traction, &aids);
    organization.setEntryTractionAllowed(traction, entry);
    organization.setEntryAidsAllowed(aids, entry);
}

PodRace::~PodRace() {
    wear.addDistance(distanceStatus);
    // The race holds a pointer to the organisation, so it goes first.
    RaceBase::destroyKind(race, 1);
    delete organization;
}

bool PodRace::prepare(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* gameStatus) {
    status = gameStatus;
    if (!arcadeRaceInformation(result, status, information)) return false;
    // An empty car code stands for the garage car. Only then does wear get a cell to work on.
    garageCar = !(result.car1Code && result.car1Code[0]);
    if (garageCar && status) wear.cell = status->menuState.car1;
    gearChoice = result.manual1;
    assistMode = result.assist1;
    // This has to come before createOrganization, which builds from the information as it stands.
    if (status) information.setVibration(status->options.values[kOptVibration1]);
    organization = information.createOrganization();
    if (!organization) return false;
    RaceBase* made = RaceBase::createKind(kPodRaceKindName, nullptr, 0);
    race = dynamic_cast<RaceArcade*>(made);
    if (!race) {
        // race is null after a failed cast, so the destructor could not reach this object; it is
        // destroyed here. The organisation stays for the destructor.
        RaceBase::destroyKind(made, 1);
        gamePrintf("PC: pod race: no race of the kind %s\n", kPodRaceKindName);
        return false;
    }
    race->organization = organization;
    gamePrintf("game: pod race %s on %s, car %s (%d cars)\n", result.raceId ? result.raceId : "-",
               result.courseCode ? result.courseCode : "-", garageCar ? "(garage car)" : result.car1Code,
               organization->entryCount());
    return true;
}

void PodRace::entrySettings() { arcadeEntrySettings(*organization, status, garageCar, gearChoice, assistMode); }

void PodRace::raceOnce() {
    // Applied before every race, so options changed from the quick menu count on the next try.
    entrySettings();
    // The car's condition goes into the organisation before the race and is taken back after it,
    // so the two calls must stay around run.
    wear.give(*organization);
    race->run(kRaceLive, 1);
    wear.take(*organization);
    afterRace();
}

void PodRace::afterRace() {
    organization->collectBestLap();
    const RaceEntryCar* player = organization->entry(0);
    board.bestTime = player ? player->bestLap : kNoRaceTime;
    board.laps = player ? player->lapTimes.lapsCounted() : 0;
    const bool finished = race->conductor && race->conductor->count > 0 && race->conductor->car(0).finished;
    if (finished) {
        fillResultRows(*organization, board);
    } else {
        // The board is reset once in run, not per race, so an unfinished try must clear the rows
        // an earlier one left.
        for (QuickMenuRow& row : board.listRows) row = QuickMenuRow{0, 0, kNoRaceTime, 0, 0};
        board.allRowCount = 0;
    }
    // A replay is offered only when the recorder holds a block.
    board.replayAvailable = race->playerInput.manager.recorder.block ? 1 : 0;
}

void PodRace::run() {
    if (!race) return;
    board.reset();
    // The locks are set after the reset and last through every try. Settings are open only for a
    // garage car.
    board.ghostLoadLocked = 1;
    board.demoLocked = 1;
    board.settingLocked = garageCar ? 0 : 1;
    podQuickMenuLoop(*this, "menu/qm_arc_result.mbl");
}

// A two-player pod race gives no condition to the players' garage cars and takes none back, and
// counts no distance.
PodRace2P::~PodRace2P() {
    RaceBase::destroyKind(race, 1);
    delete organization;
}

bool PodRace2P::prepare(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* gameStatus) {
    status = gameStatus;
    const char* codes[2] = {result.car1Code, result.car2Code};
    const kzqx_game::GarageCar* cells[2] = {status ? status->menuState.car1 : nullptr, status ? status->menuState.car2 : nullptr};
    const int32_t colours[2] = {result.color1, result.color2};
    const int32_t tyres[2] = {result.tyre1, result.tyre2};
    gearChoice[0] = result.manual1;
    gearChoice[1] = result.manual2;
    assistMode[0] = result.assist1;
    assistMode[1] = result.assist2;
    uint64_t cars[2] = {};
    for (int i = 0; i < 2; ++i) {
        garageCar[i] = !(codes[i] && codes[i][0]);
        cars[i] = garageCar[i] ? cellCarCode(cells[i]) : nameToCode(codes[i]);
    }
    const uint64_t course = result.courseCode && result.courseCode[0] ? nameToCode(result.courseCode) : 0;
    // A zero code means nothing usable was chosen. If both a car and the course are missing, the
    // message names the course.
    if (!cars[0] || !cars[1] || !course) {
        gamePrintf("PC: two-player pod race: no %s chosen\n", course ? "car for each player" : "course");
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        information.setPlayerCar(i, cars[i]);
        // The menu's colour and tyres apply only to a car chosen by code; a garage car skips them.
        if (!garageCar[i]) {
            information.setPlayerColor(i, colours[i]);
            information.players[i].tyreChoice = tyres[i];
        }
        information.players[i].gearChoice = gearChoice[i];
        if (status) information.players[i].vibration = status->options.values[kVibrationOption[i]];
    }
    if (result.raceId) information.setEvent(nameToCode(result.raceId));
    information.setCourseCode(course);
    organization = information.createOrganization();
    if (!organization) return false;
    RaceBase* made = RaceBase::createKind(kPodRace2PKindName, nullptr, 0);
    race = dynamic_cast<RaceSplitBattle*>(made);
    if (!race) {
        RaceBase::destroyKind(made, 1);
        gamePrintf("PC: pod race: no race of the kind %s\n", kPodRace2PKindName);
        return false;
    }
    race->organization = organization;
    gamePrintf("game: two-player pod race %s on %s, cars %s and %s\n", result.raceId ? result.raceId : "-",
               result.courseCode, garageCar[0] ? "(garage car)" : codes[0], garageCar[1] ? "(garage car)" : codes[1]);
    return true;
}

void PodRace2P::entrySettings() {
    raceOptionsFromGameStatus(organization->raceOptions);
    const GameOptions* options = status ? &status->options : nullptr;
    for (int i = 0; i < 2 && i < organization->entryCount(); ++i) {
        // The options come first and the player's assist mode second, so a chosen mode overrides
        // them and -1 lets them stand. A garage car gets neither here.
        if (!garageCar[i]) {
            if (options) {
                organization->setEntryAidsAllowed(options->values[kOptAsm], i);
                organization->setEntryTractionAllowed(options->values[kOptTcs], i);
            }
            podApplyAssistMode(*organization, assistMode[i], i);
        }
        const RaceEntryCar* player = organization->entry(i);
        // A car with a CVT gets 0 whatever the player chose. This is done before the options test,
        // so the gear choice holds without a game status.
        organization->setEntrySetupValue1(player && player->information.isCvt() ? 0 : gearChoice[i], i);
        if (!options) continue;
        organization->setEntryWheelMode(options->values[kWheelOption[i]], i);
        organization->setEntryVibration(options->values[kVibrationOption[i]], i);
    }
}

void PodRace2P::raceOnce() {
    entrySettings();
    race->run(kRaceLive, 1);
    // Reset on every race, unlike the one-player board, so no rows from the last try remain. The
    // rows are then filled without asking whether anyone finished.
    board.reset();
    fillResultRows(*organization, board, false);
    // The first player's recorder alone decides whether a replay is offered.
    board.replayAvailable = race->players[0].manager.recorder.block ? 1 : 0;
}

void PodRace2P::run() {
    if (!race) return;
    podQuickMenuLoop(*this, "menu/qm_arc_2p_result.mbl");
}
