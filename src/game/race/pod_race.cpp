/*
 * Builds one arcade race from the menus' choices, then alternates racing, replays and the quick
 * menu until the player leaves. prepare must have returned true first: it makes the organisation
 * and the race that the later steps use. Each live race applies the player's settings, runs, and
 * fills the result board, which the quick menu then shows and turns into the next action.
 */
#include "game/race/pod_race.h"

#include "game/base/game_printf.h"
#include "game/race/arcade_race.h"
#include "game/race/race_organization.h"
#include "game/race/race_services.h"
#include "game/save/game_status.h"

namespace {

constexpr const char* kPodRaceKindName = "RacePOD";
constexpr int kPodResultMusic = 22;

}  // namespace

// Mode -1 means no choice and leaves the entry's permissions as they are; any other mode
// overwrites both.
void podApplyAssistMode(RaceOrganization& organization, int mode, int entry) {
    if (mode == -1) return;
    int32_t traction = 1, aids = 1;
    GameOptions::assistFlags(mode, &traction, &aids);
    organization.setEntryTractionAllowed(traction, entry);
    organization.setEntryAidsAllowed(aids, entry);
}

// The race goes first because it still points at the organisation, which this object owns.
PodRace::~PodRace() {
    RaceBase::destroyKind(race, 1);
    delete organization;
}

// On false the race stays unset, so run returns at once; an organisation already made is left for
// the destructor.
bool PodRace::prepare(const kzqx_menu::ArcadeMenuResult& result, const kzqx_game::GameStatus* gameStatus) {
    status = gameStatus;
    if (!arcadeRaceInformation(result, status, information)) return false;
    // A null or empty car code selects the garage car; any other text is a named car.
    garageCar = !(result.car1Code && result.car1Code[0]);
    gearChoice = result.manual1;
    assistMode = result.assist1;
    if (status) information.setVibration(status->options.values[kOptVibration1]);
    organization = information.createOrganization();
    if (!organization) return false;
    RaceBase* made = RaceBase::createKind(kPodRaceKindName, nullptr, 0);
    // The cast gives null both when no race was made and when it is of another class; made keeps
    // the pointer so that it can still be destroyed.
    race = dynamic_cast<RaceArcade*>(made);
    if (!race) {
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

void PodRace::entrySettings() {
    raceOptionsFromGameStatus(organization->raceOptions);
    const GameOptions* options = status ? &status->options : nullptr;
    // A garage car skips this block. For other cars the saved options go in first and the assist
    // mode second, so a mode other than -1 wins.
    if (!garageCar) {
        if (options) {
            organization->setEntryAidsAllowed(options->values[kOptAsm], 0);
            organization->setEntryTractionAllowed(options->values[kOptTcs], 0);
        }
        podApplyAssistMode(*organization, assistMode, 0);
    }
    const RaceEntryCar* player = organization->entry(0);
    // A CVT car always gets 0 here, whatever gear choice the menu gave.
    organization->setEntrySetupValue1(player && player->information.isCvt() ? 0 : gearChoice, 0);
    if (options) organization->setEntryVibration(options->values[kOptVibration1], 0);
}

void PodRace::raceOnce() {
    entrySettings();
    race->run(kRaceLive, 1);
    afterRace();
}

void PodRace::afterRace() {
    organization->collectBestLap();
    const RaceEntryCar* player = organization->entry(0);
    board.bestTime = player ? player->bestLap : kNoRaceTime;
    board.laps = player ? player->lapTimes.lapsCounted() : 0;
    // The count is tested before car 0 is read, so a race without a conductor or cars counts as
    // unfinished.
    const bool finished = race->conductor && race->conductor->count > 0 && race->conductor->car(0).finished;
    if (finished) {
        fillResultRows(*organization, board);
    } else {
        // Clears the rows so that a race left early doesn't show the results of the one before.
        for (QuickMenuRow& row : board.listRows) row = QuickMenuRow{0, 0, kNoRaceTime, 0, 0};
        board.allRowCount = 0;
    }
    board.replayAvailable = race->playerInput.manager.recorder.block ? 1 : 0;
}

void PodRace::run() {
    if (!race) return;
    board.reset();
    board.ghostLoadLocked = 1;
    board.demoLocked = 1;
    board.settingLocked = garageCar ? 0 : 1;
    // Starting with the quick menu's own start action sends the first pass straight into a race,
    // before any menu.
    int action = kQuickStart;
    for (;;) {
        if (action == kQuickStart || action == kQuickTryAgain) {
            raceOnce();
            // The replay follows the live race directly; the menu's replay action runs it again
            // without racing, so the board keeps its results.
            race->run(kRaceReplay, 1);
        } else if (action == kQuickReplay) {
            race->run(kRaceReplay, 1);
        } else if (action == kQuickOptions) {
            if (showOptions) showOptions();
        } else if (action == kQuickSaveReplay) {
            if (saveReplay) saveReplay(*organization);
        } else {
            return;
        }
        // The pause menu that left the race is not drawn behind the quick menu.
        race->setPause(nullptr);
        action = runQuickMenu(board, "menu/qm_arc_result.mbl", kPodResultMusic, race);
    }
}
