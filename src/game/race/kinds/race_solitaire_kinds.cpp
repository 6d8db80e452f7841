/*
 * Builds the free run, the licence test and the machine test on RaceSolitaire. Each constructor
 * connects its conductor, race mode and display, and each start runs RaceSolitaire::start and then
 * installs the pause and, where the kind has one, the board. The free run keeps single laps, so
 * the ghost it saves is the best lap and not the whole run. In the free run and the machine test,
 * finishEarly can end a live run once per start, by posting the finish and giving the car a new
 * race state.
 */
#include "game/race/kinds/race_solitaire_kinds.h"

#include "game/database/name_code.h"
#include "game/dynamics/car_dynamics.h"
#include "game/race/conductor/conductor_services.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"
#include "kernel/static_init.h"

namespace {
RaceKindRow<RaceFreeRun> kFreeRunKind("RaceFreeRun");
RaceKindRow<RaceLicense> kLicenseKind("RaceLicense");
RaceKindRow<RaceMachineTest> kMachineTestKind("RaceMachineTest");
}  // namespace

void race_free_run_static_init() { kFreeRunKind.enroll(); }
void race_license_static_init() { kLicenseKind.enroll(); }
void race_machine_test_static_init() { kMachineTestKind.enroll(); }

namespace {

const static_init_unit kRaceFreeRunUnit(race_free_run_static_init, 0x1898D0, "race_free_run_static_init");
const static_init_unit kRaceLicenseUnit(race_license_static_init, 0x189FB0, "race_license_static_init");
const static_init_unit kRaceMachineTestUnit(race_machine_test_static_init, 0x18D0F0, "race_machine_test_static_init");

// Race events: 3 the start signal, 5 a car finished.
constexpr int kEventStart = 3;
constexpr int kEventCarFinished = 5;

dynamics::CarDynamics* playerDynamics(RaceOrganization* organization) {
    RaceEntryCar* e = organization ? organization->entry(0) : nullptr;
    // Null when the organization, its first entry or that entry's dynamics is missing, so callers
    // need a single test.
    return e ? e->dynamics : nullptr;
}

// The player's car finishes now: its finish is posted and it drives on by itself.
void finishPlayerCar(RaceOrganization& organization, dynamics::CarDynamics& car, int raceState) {
    organization.postEvent(kEventCarFinished, 0, 0);
    conductorServices().setRaceState(car, raceState);
}

}  // namespace

RaceFreeRun::RaceFreeRun() {
    // The ghost and the recorded runs each keep one lap.
    for (RaceInput* in : {&ghostInput, &firstRunInput, &secondRunInput}) {
        in->manager.mode = AutomobileControlRecord::kOneLap;
        // The base's constructor attached these blocks before the mode changed; attaching the same
        // memory again brings the manager in line with the one-lap mode.
        in->manager.attachBlock(in->manager.base, in->manager.blockSize);
    }
    conductor = &freeRunConductor;
    setRaceMode("RACE_MODE_TIME_ATTACK");
    setDisplay(&freeRunDisplay);
}

// freeRunDisplay goes before the base part does, so the base's pointer to it is cleared first.
RaceFreeRun::~RaceFreeRun() { setDisplay(nullptr); }

void RaceFreeRun::start(int m) {
    // Cleared at each start, which allows one early finish per run.
    earlyFinished = 0;
    resultBoard.playerCar = 0;
    RaceSolitaire::start(m);
    // With no ghost loaded its manager is put on entry 0, away from entries 1 and 2 of the same
    // block, which hold the current and best laps.
    if (ghostInput.ended) ghostInput.manager.selectEntry(0);
    setPause(m == kRaceReplay ? replayPause.attach(organization, &cameras_) : static_cast<PauseBase*>(&racePause));
    setController(m == kRaceReplay ? nullptr : &resultBoard);
    if (m == kRaceReplay && ghostIsRun && organization && !organization->recordingRun) resetRecordFrames();
}

void RaceFreeRun::readGhostControls(const uint8_t* data, uint32_t size) {
    ghostInput.manager.load(data, size, false);
    // Differs from RaceSolitaire's version only in the last argument of load, which is true there.
    ghostInput.ended = 0;
}

bool RaceFreeRun::loadRecord(int flag, const uint8_t* record, uint32_t size) {
    allocateReplayMemory();
    saved_race::View view;
    if (!saved_race::check(record, size, &view)) return true;
    if (flag == 1) {
        loadGhost(record, size);
        readGhostControls(view.controls(), view.controlsSize());
    } else {
        // Unlike RaceSolitaire, which loads the run to play into playerInput, this leaves the
        // player's controls alone: with ghostIsRun set, runInputInUse gives firstRunInput, filled
        // on the next line.
        ghostIsRun = 1;
        firstRunInput.manager.load(view.controls(), view.controlsSize(), false);
        firstRunInput.ended = 0;
    }
    return true;
}

void RaceFreeRun::ghostLoaded() {
    // The solitaire's step but for the first run's controls: the best lap, not the whole run.
    allocateReplayMemory();
    firstRunInput.manager.selectEntry(0);
    // writeGhostControls saves firstRunInput, so a ghost saved later holds this lap alone.
    firstRunInput.manager.copyFrom(bestLapRecord);
    firstRunInput.ended = 0;
    keepGhostCar();
}

bool RaceFreeRun::finishEarly() {
    dynamics::CarDynamics* car = playerDynamics(organization);
    // Refused on lap number 1 and accepted from 2 on, in a live race only and only once.
    if (earlyFinished || mode != kRaceLive || !car || dynamics::carLapNumber(*car) < 2) return false;
    earlyFinished = 1;
    finishPlayerCar(*organization, *car, 4);
    return true;
}

void RaceLicenseBGM::play(int source, int argument) {
    // Race songs are not passed on: asking for them stops the music. Other sources reach the base
    // player unchanged.
    if (source == kRaceSongs) {
        stop();
        return;
    }
    RaceBGMPS2::play(source, argument);
}

RaceLicense::RaceLicense() {
    bgm = &licenseMusic;
    conductor = &licenseConductor;
    setRaceMode("RACE_MODE_LICENSE");
    licenseDisplay.playerInput = &playerInput;
    setDisplay(&licenseDisplay);
}

RaceLicense::~RaceLicense() { setDisplay(nullptr); }

void RaceLicense::start(int m) {
    RaceSolitaire::start(m);
    setPause(m == kRaceReplay ? replayPause.attach(organization, &cameras_) : static_cast<PauseBase*>(&racePause));
    // There is no board in any mode, unlike the free run and the machine test.
    setController(nullptr);
}

void RaceLicense::startSignal() {
    if (organization) organization->postEvent(kEventStart, 0, 0);
}

RaceMachineTest::RaceMachineTest() {
    conductor = &machineTestConductor;
    setRaceMode("RACE_MODE_0_400");
    setDisplay(&raceDisplay);
}

RaceMachineTest::~RaceMachineTest() { setDisplay(nullptr); }

void RaceMachineTest::start(int m) {
    earlyFinished = 0;
    // The course is looked up at each start, so the same object can serve both modes; the
    // constructor's mode is only the first setting.
    const bool topSpeedCourse = organization && organization->courseCode == nameToCode("MMAX");
    setRaceMode(topSpeedCourse ? "RACE_MODE_MAX_SPEED_CHALLENGE" : "RACE_MODE_0_400");
    // The board is told the kind before the base starts, so testKind must be set by then.
    resultBoard.setKind(testKind);
    resultBoard.playerCar = 0;
    RaceSolitaire::start(m);
    setPause(m == kRaceReplay ? replayPause.attach(organization, &cameras_) : static_cast<PauseBase*>(&racePause));
    setController(m == kRaceReplay ? nullptr : &resultBoard);
}

bool RaceMachineTest::finishEarly() {
    dynamics::CarDynamics* car = playerDynamics(organization);
    if (earlyFinished || mode != kRaceLive || testKind != kTopSpeedTest || !car) return false;
    // Written as a negation so that a speed that is not a number is refused too; exactly 1.0 is
    // refused and 1.5 passes. A car that has already finished is not finished again.
    if (!(car->topSpeedReached > 1.0f) || car->finished) return false;
    earlyFinished = 1;
    finishPlayerCar(*organization, *car, 3);
    resultBoard.setTimer(0.1f);
    return true;
}
