/*
 * Runs a race of one player against the clock, with a second input that can play an earlier run as
 * a ghost. Controls travel through saved-race records: loadRecord checks one and feeds its
 * controls to the player's input or to the ghost's, while writeReplay and writeReplayControls fill
 * one in. After the base's tick, the ghost button is handled and an event is posted once the
 * player's record has ended. The time trial adds its own conductor, display, pause menu and result
 * board.
 */
#include "game/race/race_solitaire.h"

#include "game/control/port_table.h"
#include "game/race/race_single_player.h"
#include "game/race/race_memory.h"
#include "game/race/race_organization.h"
#include "game/race/saved_race.h"
#include "platform/static_init.h"

namespace {
RaceKindRow<RaceSolitaire> kSolitaireKind("RaceSolitaire");
RaceKindRow<RaceTimeTrial> kTimeTrialKind("RaceTimeTrial");
}  // namespace

void race_solitaire_static_init() { kSolitaireKind.enroll(); }
void race_time_trial_static_init() { kTimeTrialKind.enroll(); }

namespace {

const static_init_unit kRaceSolitaireUnit(race_solitaire_static_init, 0x187E28, "race_solitaire_static_init");
const static_init_unit kRaceTimeTrialUnit(race_time_trial_static_init, 0x188400, "race_time_trial_static_init");

// The pad's select button shows or hides the ghost.
constexpr uint32_t kGhostButton = kPadSelect;
// The race's events: 1 the race's end, 22 a player's recording is full.
constexpr int kEventRaceEnd = 1;
constexpr int kEventRecordFull = 22;

}  // namespace

RaceSolitaire::RaceSolitaire() {
    // A port table never started has no ports behind its channels.
    if (portTable.lock >= 0) playerInput.bind(20);
    // The player's controls are recorded over car 0's block of the race memory (none outside it).
    if (raceControlBlocks() && raceControlBlockCount() > 0) playerInput.manager.attachBlock(raceControlBlocks(), raceControlBlockSize());
    ghostInput.ended = 1;
}

void RaceSolitaire::writeReplay(uint8_t* header) {
    RaceBasic::writeReplay(header);
    // Written after the base's part, so the count of 1 stands whatever the base put there.
    saved_race::writeU32(header + saved_race::kCarCountAt, 1);
}

void RaceSolitaire::readReplayControls(const uint8_t* data, uint32_t size) {
    playerInput.manager.load(data, size, false);
    playerInput.ended = 0;
    ghostInput.ended = 1;
}

bool RaceSolitaire::loadPlayerControls(const uint8_t* controls, uint32_t size) {
    const bool loaded = playerInput.manager.load(controls, size, false) != nullptr;
    // A failed load marks the input as ended, so in a replay tickBy posts the race's end at once.
    playerInput.ended = loaded ? 0 : 1;
    return loaded;
}

bool RaceSolitaire::loadRecord(int flag, const uint8_t* record, uint32_t size) {
    saved_race::View view;
    // A record that fails the check changes neither input, and the result is true all the same.
    if (!saved_race::check(record, size, &view)) return true;
    if (flag == 0) {
        readReplayControls(view.controls(), view.controlsSize());
    } else {
        loadGhost(record, size);
        readGhostControls(view.controls(), view.controlsSize());
    }
    return true;
}

void RaceSolitaire::writeReplayControls(uint8_t* header) {
    saved_race::writeU32(header + saved_race::kRecordedInputsAt, 1);
    // The header keeps the offset where the next block goes. From 1000, controls of 300 bytes are
    // written at header + 1000 and the offset becomes 1300.
    const uint32_t at = saved_race::readU32(header + saved_race::kWritePosition);
    uint8_t* end = playerInput.manager.save(header + at);
    saved_race::writeU32(header + saved_race::kWritePosition, uint32_t(end - header));
}

RaceSolitaire::~RaceSolitaire() {
    if (playerInput.attached) playerInput.unbind();
}

RaceEntryInput* RaceSolitaire::entryInput(int id) {
    if (id == 256) return &playerInput;
    if (id == 1) return &ghostInput;
    return RaceBasic::entryInput(id);
}

void RaceSolitaire::start(int m) {
    RaceBasic::start(m);
    playerInput.setPlayMode(m);
}

void RaceSolitaire::tickBy(float dt) {
    RaceBasic::tickBy(dt);
    if (!organization) return;
    const Control& pad = playerInput;
    // Acts only on the tick the button goes down, and only if the masks of this tick and the last
    // both let it through; holding it does not toggle again.
    if (pad.raw & ~pad.previousRaw & pad.mask & pad.previousMask & kGhostButton) ghostShown = !ghostShown;
    raceDisplayStep(*organization, display, cameras_);
    // The end of the player's record: in a race it is full, in a replay it has run out.
    if (mode == kRaceLive && playerInput.manager.recorder.block && playerInput.manager.recorder.ended)
        organization->postEvent(kEventRecordFull, 0, 2);
    else if (mode == kRaceReplay && playerInput.ended) organization->postEvent(kEventRaceEnd, 0, 0);
}

RaceTimeTrial::RaceTimeTrial() {
    conductor = &timeTrialConductor;
    setRaceMode("RACE_MODE_TIME_TRIAL");
    timeTrialDisplay.playerInput = &playerInput;
    setDisplay(&timeTrialDisplay);
}

RaceTimeTrial::~RaceTimeTrial() { setDisplay(nullptr); }

void RaceTimeTrial::start(int m) {
    // The board copies timeTrialKind here, so the kind must be set before start; a later change
    // waits for the next start.
    resultBoard.course = timeTrialKind;
    resultBoard.playerCar = 0;
    RaceSolitaire::start(m);
    setPause(m == kRaceReplay ? nullptr : &racePause);
    setController(m == kRaceReplay ? nullptr : &resultBoard);
}
