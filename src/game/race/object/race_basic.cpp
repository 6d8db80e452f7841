/*
 * Runs a race's frame around RacePS2Base: the base steps first, then the attached controller, then
 * the buttons are read. Start turns into a pause, or into an event in a demo; while paused,
 * pausedTick() asks the pause controller for an answer each time and turns it into a resumed race
 * or an end code. The display, pause controller and race controller are plain pointers that may be
 * null, so each use tests them first.
 */
#include "game/race/object/race_basic.h"

#include "base/stdlib/game_printf.h"
#include "game/control/control.h"
#include "game/database/colour_databases.h"
#include "game/race/object/pause_base.h"
#include "game/race/object/race_display_base.h"
#include "game/race/setup/race_organization.h"
#include "kernel/static_init.h"

namespace {

// The race's end codes of the pause controller's answers.
constexpr int kEndTimedOut = 3, kEndLeft = 2;
// The display's layout toggle while paused: select alone, newly pressed.
constexpr uint32_t kLayoutButton = kControlSelect;

const char* pauseAnswerName(int result) {
    switch (result) {
    case kPauseTimedOut: return "timed out";
    case kPauseContinue: return "continue";
    case kPauseLeave: return "leave";
    case kPauseRetry: return "retry";
    default: return "stay";
    }
}

}  // namespace

namespace {
RaceKindRow<RaceBasic> kBasicKind("RaceBasic");
}  // namespace

void race_basic_static_init() { kBasicKind.enroll(); }

namespace {
const static_init_unit kRaceBasicUnit(race_basic_static_init, 0x1816E8, "race_basic_static_init");
}  // namespace

RaceBasic::RaceBasic() { setRaceMode("RACE_MODE_SINGLE"); }

void RaceBasic::setRaceMode(const char* modeName) { raceMode = globalRaceModeDatabase.find(modeName); }

// Null detaches the pause controller, after which pauseRace() can no longer pause the race.
void RaceBasic::setPause(PauseBase* p) {
    if (noDisplay) return;
    pause = p;
    if (pause) pause->reset();
}

// A controller set before start() is started here with the present mode and again by start() with
// its own, so its start must bear a second call.
void RaceBasic::setController(RaceController* c) {
    if (noDisplay) return;
    controller = c;
    if (controller) controller->start(organization, mode);
}

void RaceBasic::pauseRace(int flag) { setPaused(pause ? flag : 0); }

void RaceBasic::start(int m) {
    RacePS2Base::start(m);
    if (display) {
        display->start(organization, raceMode, m);
        display->setLiveInfoShown(m == kRaceLive ? 1 : 0);
    }
    if (pause) pause->reset();
    if (controller) controller->start(organization, m);
}

bool RaceBasic::shoulderCombination(const Control& input) {
    // L1, L2, R1 and R2 on a pad; the same four are other bits on the port kind 0x60.
    const uint32_t combination = input.type == 0x60 ? 54u : 15u;
    // Equality refuses any further button of that word; the second test makes it fire once per
    // press. With 15 held after 7, the new bit is 8 and it answers true; next frame 15 follows 15,
    // no bit is new, and it answers false.
    return input.secondRaw == combination && (input.secondRaw & ~input.previousSecondRaw & combination) != 0;
}

void RaceBasic::tickBy(float dt) {
    RacePS2Base::tickBy(dt);
    RaceInput* in = raceInput();
    if (controller) controller->tick(organization, in);
    if ((in->pressed() & kControlStart) && !noDisplay) {
        if (mode == kRaceDemo) {
            if (organization) organization->postEvent(1, 0, 0);
        } else {
            // Without a pause controller the race goes on, and so do its sounds.
            pauseRace(1);
            if (paused) {
                pauseSounds();
                gamePrintf("game: race paused\n");
            }
        }
    }
    // The two inputs may be one object; joined by "or", they flip the display at most once a tick.
    if (mode != kRaceLive && display && (shoulderCombination(*in) || (&input != in && shoulderCombination(input))))
        display->toggleShown();
}

void RaceBasic::pausedTick() {
    if (pause) {
        const int result = pause->handle(*raceInput(), organization);
        // Answers 0 and 1 keep the pause and are not logged.
        if (result >= kPauseTimedOut && result <= kPauseRetry)
            gamePrintf("game: pause menu answered %d (%s)\n", result, pauseAnswerName(result));
        switch (result) {
        case kPauseTimedOut: setEndCode(kEndTimedOut); break;
        case kPauseContinue:
            setPaused(0);
            resumeSounds();
            break;
        case kPauseLeave:
            // An early finish needs the race running again to reach its end, so no end code is set
            // here.
            if (finishEarly()) {
                setPaused(0);
                resumeSounds();
            } else {
                setEndCode(kEndLeft);
            }
            break;
        case kPauseRetry: setEndCode(kEndCodeRetry); break;
        default: break;
        }
    }
    const RaceInput* in = raceInput();
    // Select must be the only button held, and new this frame, so holding it steps the layout
    // once.
    if (mode == kRaceLive && display && in->held() == kLayoutButton && (in->pressed() & kLayoutButton))
        display->stepLayout();
}

void RaceBasic::finish() {
    if (display) display->finish();
    if (controller) controller->stop();
    RacePS2Base::finish();
}

void RaceBasic::drawOverlay(FrameBuffer* frame) {
    if (display) {
        display->setWarmUp(warmingUp() ? 1 : 0);
        display->draw(frame);
        display->setWarmUp(0);
    }
    if (controller) controller->draw(frame, organization);
    if (paused && pause) pause->show(frame);
}
