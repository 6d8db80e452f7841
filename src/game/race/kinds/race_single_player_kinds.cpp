/*
 * Lists four one-player races under their names and wires up what sets them apart. The
 * constructors connect a conductor or a display. The two start methods run RaceSinglePlayer::start
 * first and then install the pause and the board that suit the mode.
 */
#include "game/race/kinds/race_single_player_kinds.h"
#include "kernel/static_init.h"

namespace {
RaceKindRow<RaceArcadeSingle> kArcadeSingleKind("RaceArcadeSingle");
// The pod race's kind is listed at load, not by an initialiser.
const RaceKindRegistration<RacePOD> kPodKind("RacePOD");
RaceKindRow<RaceFreePractice> kFreePracticeKind("RaceFreePractice");
RaceKindRow<RaceChampionship> kChampionshipKind("RaceChampionship");
}  // namespace

void enrollArcadeSingleKind() { kArcadeSingleKind.enroll(); }
void race_free_practice_static_ctor() { kFreePracticeKind.enroll(); }
void race_championship_static_ctor() { kChampionshipKind.enroll(); }

namespace {
const static_init_unit kRaceFreePracticeUnit(race_free_practice_static_ctor, 0x1831C8, "race_free_practice_static_ctor");
const static_init_unit kRaceChampionshipUnit(race_championship_static_ctor, 0x18F2D8, "race_championship_static_ctor");
}  // namespace

RacePOD::RacePOD() {
    podDisplay.playerInput = &playerInput;
    setDisplay(&podDisplay);
}

// podDisplay is a member and is destroyed before the base's destructor runs, so the base has to
// let go of it here.
RacePOD::~RacePOD() { setDisplay(nullptr); }

RaceFreePractice::RaceFreePractice() {
    conductor = &freePracticeConductor;
    setRaceMode("RACE_MODE_FREE_PRACTICE");
}

void RaceFreePractice::start(int m) {
    RaceSinglePlayer::start(m);
    // The cast gives both arms of the choice one pointer type.
    setPause(m == kRaceReplay ? replayPause.attach(organization, &cameras_) : static_cast<PauseBase*>(&racePause));
    setController(nullptr);
}

RaceChampionship::RaceChampionship() { conductor = &singlePlayerConductor; }

void RaceChampionship::start(int m) {
    RaceSinglePlayer::start(m);
    setPause(m == kRaceReplay ? replayPause.attach(organization, &cameras_) : static_cast<PauseBase*>(&racePause));
    resultBoard.playerCar = 0;
    // The board is a live race's controller; a replay runs with none.
    setController(m == kRaceReplay ? nullptr : &resultBoard);
}
