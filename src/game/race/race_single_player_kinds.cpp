/*
 * Registers four race kinds by name and sets up the parts in which three of them differ: the
 * display, the conductor, the pause menu and the controller. Each start runs the shared
 * RaceSinglePlayer start first and then makes its own choices, with no pause menu in a replay.
 */
#include "game/race/race_single_player_kinds.h"

namespace {

const RaceKindRegistration<RaceArcadeSingle> kArcadeSingleKind("RaceArcadeSingle");
const RaceKindRegistration<RacePOD> kPodKind("RacePOD");
const RaceKindRegistration<RaceFreePractice> kFreePracticeKind("RaceFreePractice");
const RaceKindRegistration<RaceChampionship> kChampionshipKind("RaceChampionship");

}  // namespace

RacePOD::RacePOD() {
    podDisplay.playerInput = &playerInput;
    setDisplay(&podDisplay);
}

// Detaches podDisplay while it still exists, since members are destroyed only after this body has
// run.
RacePOD::~RacePOD() { setDisplay(nullptr); }

RaceFreePractice::RaceFreePractice() {
    conductor = &freePracticeConductor;
    setRaceMode("RACE_MODE_FREE_PRACTICE");
}

void RaceFreePractice::start(int m) {
    RaceSinglePlayer::start(m);
    setPause(m == kRaceReplay ? nullptr : &racePause);
    setController(nullptr);
}

RaceChampionship::RaceChampionship() { conductor = &singlePlayerConductor; }

void RaceChampionship::start(int m) {
    RaceSinglePlayer::start(m);
    setPause(m == kRaceReplay ? nullptr : &racePause);
    resultBoard.playerCar = 0;
    setController(m == kRaceReplay ? nullptr : &resultBoard);
}
