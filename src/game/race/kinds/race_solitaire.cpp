/*
 * Runs one player against the clock, with recorded runs as the ghost or as the run to replay. The
 * constructor lays the inputs' managers over the race memory and the replay pool, and loading a
 * saved race fills a manager and clears its input's ended flag. Before a race the inputs get their
 * play modes; each tick then steps the base, the display and the logger panels and posts an event
 * when the record is full or a replay has run out. A ghost is saved from firstRunInput and the
 * kept ghostCar, not from playerInput. RaceTimeTrial adds its conductor, display, pause and board
 * to the same sequence.
 */
#include "game/race/kinds/race_solitaire.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/control/port_table.h"
#include "game/database/colour_databases.h"
#include "game/dynamics/car_condition.h"
#include "game/flow/race_memory.h"
#include "game/fonts/widescreen.h"
#include "game/gl/frame_buffer.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"
#include "game/race/single/race_single_player.h"
#include "kernel/game_heap.h"
#include "kernel/static_init.h"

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
// The logger panels' places: each a 640 x 448 screen moved right by its x, its screen-side
// objects anchored at its anchor.
constexpr int kPanelX[2] = {0, 560};
constexpr float kPanelAnchor[2] = {0.0f, 80.0f};
constexpr int kPanelWidth = 640, kPanelHeight = 448;

}  // namespace

RaceSolitaire::RaceSolitaire() {
    // A port table never started has no ports behind its channels.
    if (portTable.lock >= 0) playerInput.bind(20);
    // The player's controls are recorded over car 0's block of the race memory, the ghost's
    // played from car 1's, where the player's lap records are kept too (none outside it).
    uint8_t* blocks = raceControlBlocks();
    // Block i begins at i * size, so car 1's is at blocks + size; the block count is tested before
    // each block is used.
    const uint32_t size = raceControlBlockSize();
    if (blocks && raceControlBlockCount() > 0) playerInput.manager.attachBlock(blocks, size);
    if (blocks && raceControlBlockCount() > 1) {
        ghostInput.manager.attachBlock(blocks + size, size);
        // The mode goes in before the block is attached. RaceFreeRun's constructor keeps the same
        // order by attaching again after it changes a mode.
        bestLapRecord.mode = currentLapRecord.mode = AutomobileControlRecord::kOneLap;
        bestLapRecord.attachBlock(blocks + size, size);
        // Three managers lie over this one block: the ghost's and the two lap records. The lap
        // records are kept apart by entry, 2 for the best lap and 1 for the current one.
        bestLapRecord.selectEntry(2);
        currentLapRecord.attachBlock(blocks + size, size);
        currentLapRecord.selectEntry(1);
        if (uint8_t* snapshot = bestLapRecord.snapshot()) {
            std::memset(snapshot, 0, AutomobileControlRecord::kLapSnapshotSize);
            // Clearing alone would leave a lap time of 0; kNoRaceTime marks that there is no best
            // lap yet.
            reinterpret_cast<LapRecordEntry*>(snapshot)->lapTime = int32_t(kNoRaceTime);
        }
        playerInput.bestManager = &bestLapRecord;
        playerInput.currentManager = &currentLapRecord;
    }
    // An input stays ended until a load gives it controls, and prepareRunInputs does not rewind an
    // ended ghost.
    ghostInput.ended = 1;
    firstRunInput.ended = 1;
    secondRunInput.ended = 1;
    allocateReplayMemory();
}

RaceSolitaire::~RaceSolitaire() {
    // The constructor binds the input only when the port table was started, so attached decides
    // whether there is anything to undo.
    if (playerInput.attached) playerInput.unbind();
    if (replayBlock) {
        // The pool lets go of the block before the heap takes it back.
        replayPool.detachBlock();
        gameHeapFree(replayBlock);
    }
}

void RaceSolitaire::allocateReplayMemory() {
    // May be called repeatedly: once the block exists the call does nothing, and after a failed
    // allocation the pointer is still null, so the next call tries again.
    if (replayBlock) return;
    replayBlock = static_cast<uint8_t*>(gameHeapAlloc(kReplayMemorySize));
    if (!replayBlock) {
        gamePrintf("PC: replay memory: no memory for 0x%x bytes\n", kReplayMemorySize);
        return;
    }
    replayBlockSize = kReplayMemorySize;
    replayPool.carve(replayBlock, replayBlockSize);
    // A missing buffer is attached with size 0, so the manager is never told of memory it does not
    // have.
    firstRunInput.manager.attachBlock(replayPool.controlBuffer0, replayPool.controlBuffer0 ? ReplayMemoryPool::kControlSize : 0);
    secondRunInput.manager.attachBlock(replayPool.controlBuffer1, replayPool.controlBuffer1 ? ReplayMemoryPool::kControlSize : 0);
}

void RaceSolitaire::resetRecordFrames() { replayPool.resetFrames(); }

void RaceSolitaire::keepGhostCar() {
    const RaceEntryCar* first = organization ? organization->entry(0) : nullptr;
    if (!first) return;
    ghostGearChoice = uint8_t(first->setupValue1);
    first->information.writeSave(ghostCar.savedCar);
    const dynamics::CarCondition fresh;
    // An entry without a condition is stored with a default-constructed one. The copy is 32 bytes,
    // the size of the stored field, so CarCondition must not become shorter than that.
    std::memcpy(ghostCar.condition, first->condition ? first->condition : &fresh, sizeof ghostCar.condition);
    ghostCar.setupValue1 = uint8_t(first->setupValue1);
    ghostCar.wheelMode = uint8_t(first->wheelMode);
    ghostCar.aidsAllowed = uint8_t(first->aidsAllowed);
    ghostCar.tractionAllowed = uint8_t(first->tractionAllowed);
    // Set once the whole car is in place; writeGhostControls writes the full car only when this is
    // set, and otherwise just the gear choice.
    ghostCarValid = 1;
}

void RaceSolitaire::ghostLoaded() {
    allocateReplayMemory();
    // ghostControlsSize and writeGhostControls read firstRunInput, so the player's controls must
    // be loaded before this call for a later saved ghost to contain them.
    firstRunInput.manager.copyFrom(playerInput.manager);
    firstRunInput.ended = 0;
    keepGhostCar();
}

void RaceSolitaire::writeReplay(uint8_t* header) {
    RaceBasic::writeReplay(header);
    // Written after the base's part, so the count of 1 stands whatever the base put there.
    saved_race::writeU32(header + saved_race::kCarCountAt, 1);
}

void RaceSolitaire::writeGhost(uint8_t* header) {
    RaceBasic::writeGhost(header);
    saved_race::writeU32(header + saved_race::kCarCountAt, 1);
}

void RaceSolitaire::readReplayControls(const uint8_t* data, uint32_t size) {
    playerInput.manager.load(data, size, false);
    playerInput.ended = 0;
    // The ghost is switched off here and comes back only when readGhostControls loads one.
    ghostInput.ended = 1;
    ghostLoaded();
}

void RaceSolitaire::readGhostControls(const uint8_t* data, uint32_t size) {
    ghostInput.manager.load(data, size, true);
    ghostInput.ended = 0;
}

void RaceSolitaire::writeGhostControls(uint8_t* header) {
    saved_race::writeU32(header + saved_race::kRecordedInputsAt, 1);
    uint8_t* car = header + saved_race::carSlot(0);
    if (ghostCarValid) {
        std::memcpy(car, ghostCar.savedCar, sizeof ghostCar.savedCar);
        std::memcpy(car + saved_race::kCarConditionAt, ghostCar.condition, sizeof ghostCar.condition);
        // The setup bytes are placed singly at offsets 0, 2, 3 and 4; the byte at offset 1 is left
        // as it was.
        car[saved_race::kCarSetupAt + 0] = ghostCar.setupValue1;
        car[saved_race::kCarSetupAt + 2] = ghostCar.wheelMode;
        car[saved_race::kCarSetupAt + 3] = ghostCar.aidsAllowed;
        car[saved_race::kCarSetupAt + 4] = ghostCar.tractionAllowed;
    } else {
        car[saved_race::kCarSetupAt] = ghostGearChoice;
    }
    const uint32_t at = saved_race::readU32(header + saved_race::kWritePosition);
    uint8_t* end = firstRunInput.manager.save(header + at);
    // The write position is an offset from header, and save returns the end of what it wrote. From
    // position 4096, saving 300 bytes moves it to 4396, where the next writer continues.
    saved_race::writeU32(header + saved_race::kWritePosition, uint32_t(end - header));
}

bool RaceSolitaire::loadPlayerControls(const uint8_t* controls, uint32_t size) {
    const bool loaded = playerInput.manager.load(controls, size, false) != nullptr;
    // A failed load leaves the input ended, so damaged controls are not taken for a run to play.
    playerInput.ended = loaded ? 0 : 1;
    return loaded;
}

bool RaceSolitaire::loadRecord(int flag, const uint8_t* record, uint32_t size) {
    saved_race::View view;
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
    const uint32_t at = saved_race::readU32(header + saved_race::kWritePosition);
    uint8_t* end = playerInput.manager.save(header + at);
    saved_race::writeU32(header + saved_race::kWritePosition, uint32_t(end - header));
}

RaceEntryInput* RaceSolitaire::entryInput(int id) {
    // The answer follows ghostIsRun at the time of the call, so the flag has to be right before an
    // input is fetched.
    if (id == 256) return &runInputInUse();
    if (id == 1) return &ghostInputInUse();
    return RaceBasic::entryInput(id);
}

void RaceSolitaire::initialise() {
    prepareRunInputs();
    RaceBasic::initialise();
    // When the conductor counts sections as laps, its lap count replaces the road section count
    // that prepareRunInputs stored, so this must come after that call.
    if (conductor && conductor->lapsAreSections()) replayPool.spare = uint32_t(conductor->lapCount());
}

void RaceSolitaire::prepareRunInputs() {
    playerInput.setPlayMode(mode);
    firstRunInput.setPlayMode(mode);
    replayPool.spare = organization ? uint32_t(organization->roadSectionsOfKind(1)) : 0;
    // A ghost always plays back its recording, from its start.
    RaceInput& ghost = ghostInputInUse();
    ghost.setPlayMode(1);
    if (!ghost.ended) ghost.manager.restart();
}

void RaceSolitaire::start(int m) {
    allocateReplayMemory();
    RaceBasic::start(m);
    // Each replay plays its run from the start, also after an earlier replay ran it out.
    if (m == kRaceReplay) runInputInUse().ended = 0;
    if (m == kRaceLive) {
        // Only a live race restarts the lap records; a replay leaves them as the race made them.
        currentLapRecord.restart();
        bestLapRecord.restart();
    }
    loggerPanels.start(organization, globalRaceModeDatabase.find("RACE_MODE_LOGGER"), 0);
    // Every start goes back to the caller's dt, so a logger speed has to be set after start.
    raceTimeStep = 0.0f;
}

void RaceSolitaire::finish() {
    RaceBasic::finish();
    if (mode == kRaceLive) {
        currentLapRecord.recorder.finish();
        bestLapRecord.recorder.finish();
    }
}

void RaceSolitaire::tickBy(float dt) {
    // A nonzero raceTimeStep replaces dt: with 0.05 set, a tick called with 1/60 still advances
    // the race by 0.05 seconds.
    RaceBasic::tickBy(raceTimeStep != 0.0f ? raceTimeStep : dt);
    if (!organization) return;
    const Control& pad = playerInput;
    // Flips only on the tick the button goes down: raw has the bit, previousRaw lacks it and both
    // masks let it through. Holding it flips once, since previousRaw has the bit on the next tick,
    // and a press on the first tick after the mask opens is ignored.
    if (pad.raw & ~pad.previousRaw & pad.mask & pad.previousMask & kGhostButton) ghostShown = !ghostShown;
    raceDisplayStep(*organization, display, cameras_);
    updateLoggerPanels();
    RaceInput& run = runInputInUse();
    if (mode == kRaceLive) {
        // The end of the player's record: it is full.
        if (run.manager.recorder.block && run.manager.recorder.ended) organization->postEvent(kEventRecordFull, 0, 2);
    } else if (mode == kRaceReplay) {
        // A replay ends when its run has run out (in a recording run, with the ghost's too).
        const bool ghostEnded = ghostInputInUse().ended != 0;
        // In a recording run the longer of the two decides: with a run of 60 seconds and a ghost
        // of 65, the end is posted after 65.
        if (run.ended && (!organization->recordingRun || ghostEnded)) organization->postEvent(kEventRaceEnd, 0, 0);
    }
}

void RaceSolitaire::updateLoggerPanels() {
    const int cars = conductor ? conductor->count : 0;
    for (int i = 0; i < 2; ++i) {
        // The panel calls below act on currentView, so it is set before them, and loggerPanel is
        // kept equal to it.
        loggerPanel = i;
        loggerPanels.currentView = i;
        // With one car, panel 0 gets car 0 and panel 1 gets -1, no car.
        const int car = cars > i ? i : -1;
        loggerPanels.setShownCar(car);
        loggerPanels.setFollowedCar(car);
        loggerPanels.setLiveInfoShown(1);
    }
    // One call after the loop steps both panels, by a fixed sixtieth of a second even when
    // raceTimeStep changes the race's own pace.
    loggerPanels.update(1.0f / 60.0f);
}

void RaceSolitaire::drawOverlay(FrameBuffer* frame) {
    if (!organization || !organization->recordingRun) {
        RaceBasic::drawOverlay(frame);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        loggerPanel = i;
        loggerPanels.currentView = i;
        FrameBuffer panel;
        if (frame) {
            // The viewport is changed on a copy, so the caller's frame keeps its own. The second
            // panel spans x 560 to 1200.
            panel.assign(*frame);
            panel.setViewport(kPanelX[i], 0, kPanelWidth, kPanelHeight);
            panel.drawInto();
        }
        // Each push needs its pop before the next panel, or the first panel's anchor would still
        // be in force for the second.
        widescreen_anchor_push(kPanelAnchor[i]);
        loggerPanels.drawCurrent(frame ? &panel : nullptr);
        widescreen_anchor_pop();
    }
    // Drawing goes back to the caller's frame, as drawInto on the panels had turned it to them.
    if (frame) frame->drawInto();
}

RaceTimeTrial::RaceTimeTrial() {
    conductor = &timeTrialConductor;
    setRaceMode("RACE_MODE_TIME_TRIAL");
    timeTrialDisplay.playerInput = &playerInput;
    setDisplay(&timeTrialDisplay);
}

// timeTrialDisplay is destroyed before the base part, which must not be left pointing at it.
RaceTimeTrial::~RaceTimeTrial() { setDisplay(nullptr); }

void RaceTimeTrial::start(int m) {
    // Copied at each start, so timeTrialKind has to be set before start is called.
    resultBoard.course = timeTrialKind;
    resultBoard.playerCar = 0;
    RaceSolitaire::start(m);
    setPause(m == kRaceReplay ? replayPause.attach(organization, &cameras_) : static_cast<PauseBase*>(&racePause));
    setController(m == kRaceReplay ? nullptr : &resultBoard);
}
