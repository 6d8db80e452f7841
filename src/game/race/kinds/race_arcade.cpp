#include "game/race/kinds/race_arcade.h"

#include "game/menu/framework/menu_heap.h"
#include "game/race/kinds/race_single_player_kinds.h"
#include "game/race/setup/race_organization.h"
#include "game/services/flow_services.h"
#include "kernel/static_init.h"

RaceMenuHeapScope::RaceMenuHeapScope() {
    if (void* block = raceMenuHeapBlock()) {
        menu_heap_push(block, kRaceMenuHeapBytes);
        pushed_ = true;
    }
}

RaceMenuHeapScope::~RaceMenuHeapScope() {
    if (pushed_) menu_heap_pop();
}

namespace {
RaceKindRow<RaceArcade> kArcadeKind("RaceArcade");
RaceKindRow<RaceArcadeDemo> kArcadeDemoKind("RaceArcadeDemo");
}  // namespace

// The arcade race under its plain name and under the arcade menu's own.
void race_arcade_static_ctor() {
    kArcadeKind.enroll();
    enrollArcadeSingleKind();
}
void race_arcade_demo_static_ctor() { kArcadeDemoKind.enroll(); }

namespace {
const static_init_unit kRaceArcadeUnit(race_arcade_static_ctor, 0x182728, "race_arcade_static_ctor");
const static_init_unit kRaceArcadeDemoUnit(race_arcade_demo_static_ctor, 0x182D78, "race_arcade_demo_static_ctor");
}  // namespace

void RaceArcade::start(int m) {
    raceDisplay.carIcons = carIcons;  // the pole and gap cars' icons, from the display's start on
    RaceSinglePlayer::start(m);
    setPause(m == kRaceReplay ? replayPause.attach(organization, &cameras_) : static_cast<PauseBase*>(&racePause));
    resultBoard.playerCar = 0;
    resultBoard.screen.carIcons = carIcons;
    setController(m == kRaceReplay ? nullptr : &resultBoard);
}

void RaceArcade::afterStart() {
    if (organization && organization->entries) CarIconMaker::make(carIcons, *organization->entries);
}

namespace {

// The race's events: 1 the race's end, 7 the time limit reached.
constexpr int kDemoRaceEnd = 1;
constexpr int kDemoTimeLimitEvent = 7;
// Held alone, these two buttons do not count as the player being there.
constexpr uint32_t kDemoIdleButtons = 0x4 | 0x8;

}  // namespace

RaceArcadeDemo::RaceArcadeDemo() { raceDisplay.shownByPlayer = 0; }

void RaceArcadeDemo::start(int m) {
    RaceArcade::start(m);
    racePause.setTimeout(30);
    idleTicks = kIdleTicks;
}

int RaceArcadeDemo::processEvents() {
    if (organization && organization->takeAndRemoveEvent(kDemoTimeLimitEvent, nullptr)) setEndCode(kEndTimeLimit);
    return RaceArcade::processEvents();
}

void RaceArcadeDemo::tickBy(float dt) {
    RaceArcade::tickBy(dt);
    if (--idleTicks == 0 && organization) organization->postEvent(kDemoRaceEnd, 0, 1);
    if (mode != kRaceLive || (playerInput.held() & ~kDemoIdleButtons) != 0) idleTicks = kIdleTicks;
}
