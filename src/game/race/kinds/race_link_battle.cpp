/*
 * Runs a race shared by linked consoles, in which this console drives, watches, or shows another
 * console's car as part of a larger picture. The constructor picks the input and screen
 * arrangement from the link's setup; start opens the exchange and finish closes it. processEvents
 * holds the race back until the link step lets it advance, and resets the bus after a long wait. A
 * start press becomes a pause request in tickBy, and drawViews then carries the pause through its
 * states, using the pausePressed and pauseValue the other two methods set.
 */
#include "game/race/kinds/race_link_battle.h"

#include <algorithm>

#include "base/stdlib/game_printf.h"
#include "console/link/link_bus.h"
#include "console/link/link_node.h"
#include "console/link/link_race.h"
#include "game/control/port_table.h"
#include "game/flow/race_memory.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/hud/objects/hud_draw.h"
#include "game/hud/objects/race_event_sounds.h"
#include "game/race/object/pause_base.h"
#include "game/race/setup/race_organization.h"
#include "game/race/single/race_single_player.h"
#include "game/save/game_status.h"
#include "kernel/static_init.h"

namespace {

constexpr int kLinkRaceEnd = 1;
constexpr int kLinkOwnChannel = 20, kLinkNodeChannel = 12;
constexpr uint32_t kLinkStartButton = 0x10;
// The link's messages (EUC-JP): the connection lost, and waiting for the other console's answer.
constexpr const char* kConnectionError = "\xc0\xdc\xc2\xb3\xa5\xa8\xa5\xe9\xa1\xbc";
[[maybe_unused]] constexpr const char* kWaitingForOther =
    "\xc1\xea\xbc\xea\xa4\xce\xb1\xfe\xc5\xfa\xa4\xf2\xc2\xd4\xa4\xc3\xa4\xc6\xa4\xa4\xa4\xde\xa4\xb9";

RaceKindRow<RaceLinkBattle> kLinkBattleKind("RaceLinkBattle");

}  // namespace

void race_link_battle_static_init() { kLinkBattleKind.enroll(); }

namespace {
const static_init_unit kRaceLinkBattleUnit(race_link_battle_static_init, 0x186728, "race_link_battle_static_init");
}  // namespace

// The settings are looked up by node at each call, so node must be set first. Without a status, or
// with a node outside 0 to kNodes - 1, the answer is null.
ControllerConfig* RaceLinkBattleNodeInput::config() {
    if (!gameStatus || node < 0 || node >= RaceLinkBattle::kNodes) return nullptr;
    return &gameStatus->menuState.linkOptions[node].controller;
}

// The count is one static shared by all objects of this class, and start does not reset it.
int32_t& RaceLinkBattle::waitCounter() {
    static int32_t ticks = 0;
    return ticks;
}

RaceLinkBattle::RaceLinkBattle() {
    const bool ports = portTable.lock >= 0;
    for (int i = 0; i < kNodes; ++i) {
        RaceLinkBattleNodeInput& in = nodeInputs[i];
        in.node = i;
        if (ports) in.bind(kLinkNodeChannel + i);
        if (raceControlBlocks() && raceControlBlockCount() > uint32_t(i))
            in.manager.attachBlock(raceControlBlocks() + i * raceControlBlockSize(), raceControlBlockSize());
    }
    conductor = &battleConductor;
    setDisplay(&raceDisplay);
    // The node and setup are read once, here, and start works from these stored values, so the
    // link must be configured before the race is made.
    ownNode = linkOwnNode();
    linkType = linkRaceSetup();
    if (linkType == 0) {
        useOwnInput();
        return;
    }
    // p is this console's place counted from the first peer: with the first peer at node 2, node 3
    // gets 1 and node 1 gets -1. A negative place means the console uses its own input.
    const int p = ownNode - linkFirstPeerNode();
    viewArrangement(linkType, p, arrangement, &followedNode);
    // viewArrangement answers 0 as the followed node for a negative place; in these two types the
    // console follows its own car instead.
    if (linkType == 4 || linkType == 5) {
        if (p < 0) followedNode = ownNode;
    }
    if (p < 0) {
        useOwnInput();
    } else if (followedNode >= 0 && followedNode < kNodes) {
        // The console shows the race of another console's car.
        raceInput_ = &nodeInputs[followedNode];
    }
}

RaceLinkBattle::~RaceLinkBattle() {
    setDisplay(nullptr);
    if (ownInput.attached) ownInput.unbind();
    for (RaceLinkBattleNodeInput& in : nodeInputs)
        if (in.attached) in.unbind();
}

// The attached test keeps a second call from binding the port twice.
void RaceLinkBattle::useOwnInput() {
    ownInput.node = ownNode;
    raceInput_ = &ownInput;
    if (portTable.lock >= 0 && !ownInput.attached) ownInput.bind(kLinkOwnChannel);
}

// Writes the screen layout for a setup type and place into w. For an unknown type, or a place
// beyond a table's rows, w keeps its earlier contents, while followed has already become 0.
void RaceLinkBattle::viewArrangement(int type, int p, int32_t w[5], int* followed) {
    // Rows of p = -1, 0, 1, ...: horizontal kind and count, vertical kind and count, flags.
    struct Row {
        int32_t hk, hc, vk, vc, flags;
    };
    auto set = [&](const Row& r) {
        w[0] = r.hk, w[1] = r.hc, w[2] = r.vk, w[3] = r.vc, w[4] = r.flags;
    };
    *followed = 0;
    switch (type) {
    case 1: set({0, 0, 0, 0, p >= 0 ? 0x102 : 0x101}); return;
    case 2: {
        static const Row rows[] = {{0, 0, 0, 0, 0x101}, {0, 0, 0, 0, 0x102}, {1, 2, 0, 0, 0x101},
                                   {2, 2, 0, 0, 0x101}, {1, 2, 0, 0, 0x102}, {2, 2, 0, 0, 0x102}};
        // Row 0 belongs to p = -1, hence the shift by one: p = 4 reads the sixth and last row.
        if (p >= -1 && p <= 4) set(rows[p + 1]);
        return;
    }
    case 3: set({p >= 0 ? 1 : 0, p >= 0 ? 2 : 0, 0, 0, 0x100}); return;
    case 4:
    case 5:
        // The remainder of p picks horizontal kind 1 or 2, and places from 2 on follow node 1. So
        // p = 3 gives kind 2, count 2 and followed 1, while p = 0 gives kind 1 and followed 0.
        if (p < 0) {
            set({0, 0, 0, 0, 0x100});
        } else {
            set({p % 2 + 1, 2, 0, 0, 0x100});
            *followed = p >= 2 ? 1 : 0;
        }
        return;
    case 6: set({0, 0, p >= 0 ? 1 : 0, p >= 0 ? 2 : 0, 0}); return;
    case 7: {
        static const Row rows[] = {{0, 0, 0, 0, 0x100}, {1, 2, 0, 0, 0x100}, {0, 0, 1, 2, 0x100}, {1, 2, 1, 2, 0x100}};
        if (p >= -1 && p <= 2) set(rows[p + 1]);
        return;
    }
    case 8: {
        static const Row rows[] = {{0, 0, 0, 0, 0x110}, {1, 2, 0, 0, 0x110}, {2, 2, 0, 0, 0x110}, {1, 3, 0, 0, 0x110}, {2, 3, 0, 0, 0x110}};
        if (p >= -1 && p <= 3) set(rows[p + 1]);
        return;
    }
    case 9: {
        static const Row rows[] = {{0, 0, 0, 0, 0x100}, {0, 0, 1, 2, 0x100}, {1, 2, 0, 0, 0x100},
                                   {2, 2, 0, 0, 0x100}, {1, 2, 1, 2, 0x100}, {2, 2, 1, 2, 0x100}};
        if (p >= -1 && p <= 4) set(rows[p + 1]);
        return;
    }
    default: return;
    }
}

// A player id whose port is not ready falls back to the base's entry 0: 257 with node 1 unready
// asks for 0. Ids below 256 pass through unchanged.
RaceEntryInput* RaceLinkBattle::entryInput(int id) {
    if (id >= 256 && id < 256 + kNodes && nodeInputs[id - 256].portReady()) return &nodeInputs[id - 256];
    return RaceBasic::entryInput(id < 256 ? id : 0);
}

// The caller's mode is ignored; the link setup and linkLive decide between a live race and
// playback.
void RaceLinkBattle::start(int m) {
    resultBoard.playerCar = ownNode;
    watcher = linkLive();
    raceDisplay.linkWatcher = linkType == 0 && watcher ? 1 : 0;
    if (linkType == 0 && watcher) {
        // A watcher plays the race back: the replay's pause menu, no board.
        RaceBasic::start(kRaceReplay);
        setPause(replayPause.attach(organization, &cameras_));
        setController(nullptr);
    } else {
        RaceBasic::start(kRaceLive);
        setPause(&racePause);
        setController(&resultBoard);
    }
    (void)m;
    raceDisplay.linkNode = int8_t(ownNode);
    linkState = kLinkRunning;
    pausePressed = 0;
    if (linkType != 0) {
        raceInput_->setPlayMode(kRaceLive);
        cameras_.set(cameras_.currentView()).target.setTargetCar(followedNode, 0);
        cameras_.setLayout(CameraScreenLayout{arrangement[0], arrangement[1], arrangement[2], arrangement[3], arrangement[4]});
        // The cells are read back after setLayout, so the display gets the coverage of the new
        // arrangement.
        const int32_t coverage[5] = {cameras_.cellLeftDown(), cameras_.cellRightDown(), cameras_.cellLeftUp(),
                                     cameras_.cellRightUp(), arrangement[4]};
        std::copy(coverage, coverage + 5, raceDisplay.linkCoverage);
    } else if (watcher) {
        raceInput_->setPlayMode(kRaceReplay);
        // A watcher's camera begins on the car in first position, or on car 0 when there are no
        // entries.
        const RaceEntryCar* first = organization && organization->entries ? organization->entries->positionFirst : nullptr;
        cameras_.set(cameras_.currentView()).target.setTargetCar(first ? first->index : 0, 0);
    } else {
        raceInput_->setPlayMode(kRaceLive);
        cameras_.set(cameras_.currentView()).target.setTargetCar(ownNode >= 0 ? ownNode : 0, 0);
    }
    // The exchange opens last, once the input, cameras and display are set for the race.
    linkOpenExchange();
}

int RaceLinkBattle::processEvents() {
    if (RacePS2Base::processEvents()) {
        waitCounter() = 0;
        pauseValue = linkPauseValue();
        // Values 2 and 3 end the race. Returning 1 here skips the link step, so the end event does
        // not depend on the other consoles' answer.
        if (pauseValue == 2 || pauseValue == 3) {
            if (organization) organization->postEvent(kLinkRaceEnd, 0, 0);
            return 1;
        }
        // On a console without a bus the link step answers 0: the race does not advance.
        return portTable.updateLinks();
    }
    // Counts ticks the base held back while the exchange was suspended. A tick the base lets
    // through sets the count to 0, so short waits do not add up to a bus reset.
    if (linkExchangeSuspended() && ++waitCounter() > kWaitTicks) {
        waitCounter() = 0;
        link_bus_reset();
    }
    return 0;
}

// This calls RacePS2Base's tick directly, so the display step and the board's tick are done here.
void RaceLinkBattle::tickBy(float dt) {
    RacePS2Base::tickBy(dt);
    if (!organization) return;
    if (linkQuitReceived()) organization->postEvent(kLinkRaceEnd, 0, 0);
    raceDisplayStep(*organization, display, cameras_);
    if (controller) controller->tick(organization, raceInput_);
    // The press only asks for a pause; the menu opens in drawViews once the exchange is suspended.
    // A watcher cannot ask.
    if (!watcher && (raceInput_->pressed() & kLinkStartButton)) {
        pausePressed = 1;
        linkRequestPause();
    }
}

void RaceLinkBattle::abort() {
    linkRequestQuit();
    RaceBasic::abort();
}

void RaceLinkBattle::finish() {
    RaceBasic::finish();
    linkCloseExchange();
}

// The box is centred on (320, 300): a width of 300 covers x 170 to 470 and y 260 to 340. The
// alignment is put back to 0 because later text would otherwise inherit it.
void RaceLinkBattle::drawLinkMessage(const char* text, int width, uint32_t textColour) {
    rvgEnable(6);
    rvgColor(0x40000010u);
    hudFillRect(320.0f - float(width) / 2.0f, 300.0f - 40.0f, float(width), 80.0f);
    FontDict::setFace("sw_20");
    FontDict::setColor(textColour);
    FontDict::locatef(320.0f, 300.0f);
    FontDict::setAlign(15);
    FontDict::printf("%s", text);
    FontDict::setAlign(0);
}

// The pause advances by at most one state per drawn frame: running, then paused here or waiting,
// then running again. A lost connection posts the race's end and leads to the lost state.
void RaceLinkBattle::drawViews() {
    RacePS2Base::drawViews();
    auto end = [this] {
        if (organization) organization->postEvent(kLinkRaceEnd, 0, 0);
    };
    switch (linkState) {
    // The message is drawn on each frame in this state, and the fall through keeps handling a
    // suspended exchange as when running.
    case kLinkLost: drawLinkMessage(kConnectionError, 300, 0x804040ffu); [[fallthrough]];
    case kLinkRunning:
        if (!linkExchangeSuspended()) break;
        // This console asked for the pause, so it opens the menu. Clearing pausePressed keeps one
        // press from opening it again after the race resumes.
        if (pausePressed) {
            pauseValue = 1;
            pauseRace(1);
            pauseSounds();
            linkState = kLinkPausedHere;
            pausePressed = 0;
            break;
        }
        if (linkQuitReceived()) end();
        // Without a press here, the pause value decides: 0 changes nothing, 1 waits, and others
        // also post the race's end.
        pauseValue = linkPauseValue();
        if (pauseValue == 0) break;
        if (pauseValue != 1) end();
        linkState = kLinkWaiting;
        if (pauseValue != 3) pauseSounds();
        break;
    case kLinkPausedHere:
        if (!linkConnected()) {
            end();
            linkState = kLinkLost;
            break;
        }
        // The pause menu answers here; the race's overlay draws it while paused.
        if (pause) {
            // Continue and leave both move on to waiting, where the exchange is resumed; leave
            // sends the quit request first. Other answers keep the menu open for the next frame.
            eventResult = pause->handle(*raceInput_, organization);
            if (eventResult == kPauseContinue) {
                linkState = kLinkWaiting;
            } else if (eventResult == kPauseLeave) {
                linkRequestQuit();
                linkState = kLinkWaiting;
            }
        }
        break;
    case kLinkWaiting:
        if (!linkConnected()) {
            end();
            linkState = kLinkLost;
            break;
        }
        // The exchange resumes before the race is released. pauseRace(0) is for value 1 alone, and
        // the sounds come back for 0 to 2; value 3 did not silence them above.
        linkResumeExchange();
        if (linkQuitReceived()) end();
        linkState = kLinkRunning;
        if (pauseValue == 1) pauseRace(0);
        if (pauseValue >= 0 && pauseValue <= 2) resumeSounds();
        break;
    default: break;
    }
}
