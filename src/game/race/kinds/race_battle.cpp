/*
 * Runs a two-player race on one screen, with two inputs, two camera controls and one display
 * switched from view to view. The constructor ties the inputs to their ports and control blocks,
 * start wires cameras, pause and board for the mode, and ticks update the displays. Drawing lays
 * the views out stacked, side by side or, in some replays, as view 0 alone. selectView keeps
 * camera and display on the same view, so it comes before whatever reads or draws one. The pod
 * race reuses all this and swaps in its own display.
 */
#include "game/race/kinds/race_battle.h"

#include <algorithm>

#include "game/camera/view/pc_debugcam.h"
#include "game/control/port_table.h"
#include "game/flow/race_memory.h"
#include "game/fonts/widescreen.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/hud/objects/race_event_sounds.h"
#include "game/race/object/pause_base.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"
#include "kernel/static_init.h"

namespace {

// The race's events: 1 the race's end, 22 a player's recording is full (its player the value,
// gone after two frames).
constexpr int kSplitRaceEnd = 1;
constexpr int kSplitRecordFull = 22;
constexpr int kSplitPlayerChannel = 20;
constexpr float kSplitDesignWidth = 640.0f, kSplitDesignHeight = 448.0f;
// Each view's mirror rectangle and field; the stacked views' scenes drawn 1.2 times larger.
constexpr float kViewMirror[5] = {200.0f, 20.0f, 240.0f, 64.0f, 1.3f};
constexpr float kStackedScale = 1.2f;

RaceKindRow<RaceSplitBattle> kSplitBattleKind("RaceSplitBattle");
RaceKindRow<RacePOD2P> kPod2pKind("RacePOD2P");

}  // namespace

void race_split_battle_static_ctor() {
    kSplitBattleKind.enroll();
    kPod2pKind.enroll();
}

namespace {
const static_init_unit kRaceSplitBattleUnit(race_split_battle_static_ctor, 0x184718, "race_split_battle_static_ctor");
}  // namespace

RaceSplitBattle::RaceSplitBattle() {
    for (int i = 0; i < 2; ++i) {
        RaceInput& p = players[i];
        p.player = i;
        // A port table never started has no ports behind its channels.
        if (portTable.lock >= 0) p.bind(kSplitPlayerChannel + i);
        // Player i's controls are recorded over car i's block of the race memory.
        if (raceControlBlocks() && raceControlBlockCount() > uint32_t(i))
            p.manager.attachBlock(raceControlBlocks() + i * raceControlBlockSize(), raceControlBlockSize());
    }
    conductor = &battleConductor;
    setRaceMode("RACE_MODE_2P_BATTLE");
    setDisplay(&splitDisplay);
}

// The base outlives the member displays, so its pointer to them is dropped first. The attached
// test matters because the constructor skips binding when the port table was not started.
RaceSplitBattle::~RaceSplitBattle() {
    setDisplay(nullptr);
    for (RaceInput& p : players)
        if (p.attached) p.unbind();
}

RaceEntryInput* RaceSplitBattle::entryInput(int id) {
    if (id == 256 || id == 257) return &players[id - 256];
    return RaceBasic::entryInput(id);
}

void RaceSplitBattle::start(int m) {
    RaceBasic::start(m);
    widescreen_read_mode();
    if (m == kRaceReplay) {
        // A replay has its own pause and no board.
        setPause(replayPause.attach(organization, &cameras_));
        setController(nullptr);
    } else {
        setPause(&racePause);
        setController(&resultBoard);
    }
    cameras_.setViewCount(2);
    // View i follows car i and listens to player i. The loop leaves view 1 selected, which is why
    // view 0 is chosen again after it.
    for (int i = 0; i < 2; ++i) {
        players[i].setPlayMode(m);
        playerCameras_[i].mode = m;
        playerCameras_[i].input = &players[i];
        cameras_.setControl(i, &playerCameras_[i]);
        cameras_.setView(i);
        cameras_.set(i).target.setTargetCar(i, 0);
    }
    currentView = 0;
    cameras_.setView(0);
}

// The camera, currentView and the display in use change together; moving one alone would draw one
// player's gauges over the other's scene.
void RaceSplitBattle::selectView(int view) {
    cameras_.setView(view);
    currentView = view;
    if (podDisplay)
        podDisplay->currentView = view;
    else
        splitDisplay.currentView = view;
}

// Running and paused ticks share this, and pausedTick has no dt to pass on, hence the fixed step
// of 1/60 s. Sounds come first and the discard last, so the events are still queued when the
// display updates. View 1 stays selected on return.
void RaceSplitBattle::updateViews() {
    if (!organization) return;
    racePlayEventSounds(*organization);
    RaceSplitDisplayBase* d = podDisplay ? static_cast<RaceSplitDisplayBase*>(podDisplay) : &splitDisplay;
    for (int i = 0; i < 2; ++i) {
        selectView(i);
        d->setFollowedCar(cameras_.followedCar());
        d->setViewKind(cameras_.displayViewKind());
    }
    d->update(1.0f / 60.0f);
    raceDiscardDisplayEvents(*organization);
}

void RaceSplitBattle::tickBy(float dt) {
    RaceBasic::tickBy(dt);
    updateViews();
    if (!organization) return;
    // A full recording is reported with the player's index as the value: when the second player's
    // block is full, event 22 carries 1. It is posted again on each live tick while the recorder
    // stays ended.
    if (mode == kRaceLive) {
        for (int i = 0; i < 2; ++i)
            if (players[i].manager.recorder.block && players[i].manager.recorder.ended) organization->postEvent(kSplitRecordFull, i, 2);
    } else if (mode == kRaceReplay) {
        // Either player running out of controls ends the replay, so the shorter recording sets its
        // length.
        if (players[0].ended || players[1].ended) organization->postEvent(kSplitRaceEnd, 0, 0);
    }
}

void RaceSplitBattle::pausedTick() {
    RaceBasic::pausedTick();
    updateViews();
}

void RaceSplitBattle::drawOverlay(FrameBuffer* frame) {
    if (debugcam_enabled()) return;
    RaceSplitDisplayBase& shown = podDisplay ? static_cast<RaceSplitDisplayBase&>(*podDisplay) : splitDisplay;
    shown.setWarmUp(warmingUp() ? 1 : 0);
    shown.drawCurrent(frame);
    shown.setWarmUp(0);
}

// The scene goes through a copy of the frame whose viewport is cut to this view, leaving the
// caller's frame with its own viewport for the board and the next view. A null frame is passed on
// as null, with scale factors of 1.
void RaceSplitBattle::drawView(FrameBuffer* frame, int view, int x, int y, int width, int height, float scale) {
    FrameBuffer part;
    if (frame) {
        part.assign(*frame);
        part.setViewport(x, y, width, height);
    }
    std::copy(kViewMirror, kViewMirror + 5, mirrorRect);
    selectView(view);
    drawViewScene(frame ? &part : nullptr, view, scale);
    // Pixels become 640 by 448 design units for the overlay. In a frame of 1280 by 896, the lower
    // stacked view starts at y 448 and is 448 high; both factors are 0.5, so its rectangle runs
    // from (0, 224) to (640, 448). A zero size keeps the factor at 1 instead of dividing by zero.
    const float sx = frame && frame->width > 0 ? kSplitDesignWidth / float(frame->width) : 1.0f;
    const int h = frame ? frame->drawHeight() : 0;
    const float sy = h > 0 ? kSplitDesignHeight / float(h) : 1.0f;
    widescreen_set_sub_rect(float(x) * sx, float(y) * sy, float(x + width) * sx, float(y + height) * sy);
    drawOverlay(frame ? &part : nullptr);
    widescreen_clear_sub_rect();
    if (frame) frame->drawInto();
}

void RaceSplitBattle::draw(FrameBuffer* frame) {
    if (!drawEnabled || noDisplay) return;
    const int width = frame ? frame->width : 0;
    const int height = frame ? frame->drawHeight() : 0;
    auto boardAndPause = [&] {
        if (controller) controller->draw(frame, organization);
        if (paused && pause) pause->show(frame);
    };
    if (mode != kRaceLive && !splitDisplay.views[0].replaySplitOption) {
        // A replay without its split option: view 0 alone on the whole frame.
        selectView(0);
        drawScene(frame);
        drawOverlay(frame);
        boardAndPause();
    } else if (widescreen_mode() == 0) {
        // Two views stacked, each half the drawn height.
        const int half = height / 2;
        // A drawn height of 896 gives half = 448, so the views start at y 0 and y 448.
        for (int i = 0; i < 2; ++i) drawView(frame, i, 0, i * half, width, half, kStackedScale);
        boardAndPause();
    } else {
        // Side by side; across two monitors each half is one monitor. Only the monitors' mode
        // asks the display for the second monitor (in the others it would stay black), and
        // whether it is there is found afresh each frame.
        if (widescreen_mode() == 2) widescreen_mark_split_screen();
        widescreen_refresh_mode();
        rvgClearColor(0);
        rvgClear(1);
        const bool across = widescreen_mode() == 2 && widescreen_across_monitors();
        // The monitors' dividing line is scaled from design units to pixels: a centre of 320 in a
        // frame 1280 wide gives left = 640. The right view takes the remainder, so an odd width
        // loses no column: 1281 halves into 640 and 641.
        const int left = across ? int(float(widescreen_display_center()) * float(width) / kSplitDesignWidth) : width / 2;
        drawView(frame, 0, 0, 0, left, height, 1.0f);
        drawView(frame, 1, left, 0, width - left, height, 1.0f);
        // The board and pause menu are drawn once per monitor, each time fitted to that monitor's
        // rectangle. split is left turned back into design units, so 640 of 1280 gives 320.
        if (across) {
            const float split = float(left) * kSplitDesignWidth / float(width > 0 ? width : 1);
            widescreen_set_sub_rect(0, 0, split, kSplitDesignHeight);
            boardAndPause();
            widescreen_set_sub_rect(split, 0, kSplitDesignWidth, kSplitDesignHeight);
            boardAndPause();
            widescreen_clear_sub_rect();
        } else {
            boardAndPause();
        }
    }
    drawViews();
}

// The first load returns where the second player's controls begin, or null on failure. If the
// first player takes 400 of 1000 bytes, the second load gets the remaining 600. The ended flags
// are cleared because tickBy would otherwise finish the replay at once.
void RaceSplitBattle::readReplayControls(const uint8_t* data, uint32_t size) {
    const uint8_t* second = players[0].manager.load(data, size, false);
    players[0].ended = 0;
    players[1].ended = 0;
    if (!second) {
        // The first player's controls are damaged: neither can be played.
        players[1].manager.load(nullptr, 0, false);
        return;
    }
    players[1].manager.load(second, size - uint32_t(second - data), false);
}

// The controls are appended at the header's write position, which then moves past them: from 512,
// saves of 400 and 300 bytes leave it at 1212. The order must match readReplayControls, and the
// buffer needs replayControlsSize() bytes free from that position.
void RaceSplitBattle::writeReplayControls(uint8_t* header) {
    saved_race::writeU32(header + saved_race::kRecordedInputsAt, 2);
    uint8_t* at = header + saved_race::readU32(header + saved_race::kWritePosition);
    for (const RaceInput& p : players) at = p.manager.save(at);
    saved_race::writeU32(header + saved_race::kWritePosition, uint32_t(at - header));
}

// The base constructor has already installed splitDisplay. Setting podDisplay as well redirects
// selectView, updateViews and drawOverlay, which prefer it whenever it is not null.
RacePOD2P::RacePOD2P() {
    podDisplay = &pod2pDisplay;
    setDisplay(&pod2pDisplay);
}

// pod2pDisplay is destroyed before the base destructor runs, so the two pointers to it are cleared
// here first.
RacePOD2P::~RacePOD2P() {
    setDisplay(nullptr);
    podDisplay = nullptr;
}
