/*
 * Adds start-up rules and end-of-run message sequences to the common display for several race
 * modes. In the time trial and the licence test, each update runs the base display first and then
 * a two-level machine: state picks the phase, subState the step within it, and countdown measures
 * waits in update calls. Both sequences finish by posting an end request to the race and returning
 * to state 0. Their draw methods lay the message over the base picture while live information is
 * shown. The pod race and the free run only put lines on the event board at the start.
 */
#include "game/hud/display/race_examination_displays.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/app/pc_frame.h"
#include "game/database/message_tables.h"
#include "game/fonts/widescreen.h"
#include "game/hud/objects/hud_colors.h"
#include "game/hud/objects/hud_draw.h"
#include "game/race/setup/race_input.h"
#include "game/race/setup/race_organization.h"

namespace {

constexpr uint32_t kDecideButton = 0x40;
constexpr int kDisqualifiedEvent = 10, kPodRuleEvent = 24, kEndRequest = 1, kMusicChange = 20, kAbortEvent = 9;
constexpr int kFinishEvent = 8, kFinishMusic = 19;
constexpr int kDisqualifiedMusic = 32;
constexpr uint32_t kRulesColour = 0x802BCC49u;


}  // namespace

// Colour and face are set on the board itself, not per line, so they stay in force for later lines
// until something else sets them.
void hudRuleLines(RaceEventDisplay& board, const char* const* lines, int count) {
    board.colour = hud_colour_bgr(kHudColourEvents, kRulesColour);
    board.setFace("sw_16");
    for (int i = 0; i < count; ++i) board.add(lines[i], 3.0f, i == 0 ? 2.0f : 0.0f);
}

// --- the time trial -----------------------------------------------------------------------------

void RaceTimeTrialDisplay::start(RaceOrganization* r, int modeNumber, int kind) {
    RaceDisplay::start(r, modeNumber, kind);
    // Resets the sequence, so that a run restarted in the middle of an examination begins again
    // from state 0.
    messages.stop();
    countdown = 0;
    state = subState = 0;
}

// Looks in two places: a disqualification event naming the shown car, which is removed from the
// queue, and then the pod rule's events, which are only peeked at. Events for other cars are left
// alone.
bool RaceTimeTrialDisplay::shownCarDisqualified() {
    if (!race) return false;
    RaceEventQueue& queue = race->queue;
    for (int i = 0; i < queue.count(); ++i) {
        const RaceEvent& e = queue.at(i);
        if (e.type == kDisqualifiedEvent && e.value == shownCar) {
            // Removing shifts the queue under the loop index, so the method returns straight away.
            queue.remove(i);
            return true;
        }
    }
    const int cars = carCount();
    for (int n = 0; n < cars; ++n) {
        intptr_t car = -1;
        // n numbers the attempt, not the car; the car comes back as the event's value. The first
        // failed peek ends the search.
        if (!queue.peek(kPodRuleEvent, &car, n)) break;
        if (car == shownCar) {
            gamePrintf("hud: car %d disqualified (the Pod rule)\n", int(car));
            return true;
        }
    }
    return false;
}

// Null input counts as not pressed.
bool hudDecidePressed(const RaceInput* input) { return input && (input->pressed() & kDecideButton) != 0; }

void RaceTimeTrialDisplay::update(float seconds) {
    RaceDisplay::update(seconds);
    switch (state) {
    case 0:
        if (shownCarDisqualified()) state = 1;
        break;
    case 1:
        // State 1 lasts a single update: it moves on before calling examine, so the first step of
        // the wait runs in the same tick.
        state = 2;
        subState = 0;
        if (!messages.hold && race) race->postEvent(kMusicChange, kDisqualifiedMusic, 0);
        examine(race);
        break;
    case 2: examine(race); break;
    case 3:
        state = 4;
        subState = 0;
        endRun(race);
        break;
    case 4: endRun(race); break;
    default: break;
    }
    // The fades are registered under the address of messages, the same key that draw opens its
    // scope with; the two must match for the blending to find them.
    frame_interp_float(&messages, &messages.veilFade, kBlendFraction);
    frame_interp_float(&messages, &messages.textFade, kBlendFraction);
}

// Runs three phases: a wait before the text, the message itself, and a closing wait that the
// decide button can cut short. The button is not read here before the last phase.
void RaceTimeTrialDisplay::examine(RaceOrganization* r) {
    switch (subState) {
    case 0:
        countdown = 60;
        subState = 1;
        [[fallthrough]];
    case 1:
        if (waitOver()) {
            countdown = 1800;
            messages.showText(hudText("TimeTrialFail"));
            subState = 2;
        }
        break;
    case 2:
        messages.messageStep(r);
        messages.tick();
        // While hold is set the time limit is ignored here, and only the message's own finish
        // moves the sequence on.
        if (messages.finished || (!messages.hold && waitOver())) {
            messages.stop();
            countdown = 240;
            subState = 3;
        }
        break;
    case 3:
        messages.messageStep(r);
        messages.tick();
        if (decidePressed() || waitOver()) {
            messages.stop();
            state = 3;
        }
        break;
    default: break;
    }
    // Every call ends by lowering the countdown, the one that set it too.
    --countdown;
}

// Returning to state 0 makes update watch for a disqualification again. Without a race only the
// reset happens.
void RaceTimeTrialDisplay::endRun(RaceOrganization* r) {
    state = 0;
    subState = 0;
    if (r) r->postEvent(kEndRequest, 0, 0);
}

void RaceTimeTrialDisplay::draw(FrameBuffer* frame) {
    RaceDisplay::draw(frame);
    // Returning before the scope and the 2D mode are opened keeps each begin paired with its end.
    if (!isLiveInfoShown() || !messages.started) return;
    frame_interp_scope_begin(&messages);
    widescreen_begin_2d(1, 448.0f);
    messages.drawMessage(frame);
    widescreen_end_2d();
    frame_interp_scope_end(&messages);
}

// --- the pod race and the free run --------------------------------------------------------------

void RacePODDisplay::showStart() {
    RaceDisplay::showStart();
    // Other start kinds, such as a replay, keep just the base display's start.
    if (startKind != kDisplayRace) return;
    static const char* const kRules[3] = {"There is a stop area before the jump ramp",
                                          "Stop completely there and pull the handbrake",
                                          "Pull the handbrake and the Pod sits down"};
    hudRuleLines(eventBoard, kRules, 3);
    gamePrintf("hud: the Pod's stop-area rules on the event board\n");
}

void RaceFreeRunDisplay::showStart() {
    RaceDisplay::showStart();
    if (startKind != kDisplayRace) return;
    const char* const lines[2] = {hudText("FreeRunReady"), hudText("FreeRunHelp")};
    hudRuleLines(eventBoard, lines, 2);
}

// --- the licence test ---------------------------------------------------------------------------

int RaceLicenseDisplay::resultKind() const { return race ? race->recordPlace : 0; }

int32_t RaceLicenseDisplay::resultTime() const { return race ? int32_t(race->recordTime) : kHudNoTime; }

void RaceLicenseDisplay::start(RaceOrganization* r, int modeNumber, int kind) {
    RaceDisplay::start(r, modeNumber, kind);
    countdown = 0;
    // draw tests this flag, so clearing it hides a message left from an earlier attempt.
    messages.started = 0;
    state = subState = 0;
}

void RaceLicenseDisplay::update(float seconds) {
    RaceDisplay::update(seconds);
    switch (state) {
    case 0:
        // An abort selects the failure sequence, but a positive result in the same tick is tested
        // afterwards and wins, leading to the medal.
        if (race && race->queue.take(kAbortEvent, nullptr, 1)) state = 3;
        if (resultKind() > 0) {
            finishedShown = 0;
            state = 1;
        }
        break;
    case 1:
        // Tells draw to use the result picture; the failure path clears it to get the plain
        // message.
        medalShown = 1;
        state = 2;
        subState = 0;
        medalSequence();
        break;
    case 2: medalSequence(); break;
    case 3:
        medalShown = 0;
        state = 4;
        subState = 0;
        if (race) race->postEvent(kMusicChange, kDisqualifiedMusic, 0);
        failureSequence();
        break;
    case 4: failureSequence(); break;
    case 5:
        // States 5 and 6 run in one update, so the end request goes out in the tick after a
        // sequence sets state 5.
        state = 6;
        subState = 0;
        [[fallthrough]];
    case 6:
        state = subState = 0;
        if (race) race->postEvent(kEndRequest, 0, 0);
        break;
    default: break;
    }
    frame_interp_float(&messages, &messages.veilFade, kBlendFraction);
    frame_interp_float(&messages, &messages.textFade, kBlendFraction);
    frame_interp_float(&messages, &messages.prizeFade, kBlendFraction);
    frame_interp_float(&messages, &messages.timeMessage.fade, kBlendFraction);
}

// The countdown is tested before it is lowered at the end of each call. Set to 5 in the first
// call, it is 0 when the sixth call tests it, and that call sets up the medal.
void RaceLicenseDisplay::medalSequence() {
    switch (subState) {
    case 0:
        countdown = 5;
        subState = 1;
        [[fallthrough]];
    case 1:
        if (countdown <= 0) {
            countdown = 1800;
            // The result is read again after the wait. If it is no longer positive the setup is
            // skipped, yet the sequence still goes on.
            if (resultKind() > 0) messages.setup(resultKind(), resultTime(), isLiveInfoShown(), nullptr, 1);
            subState = 2;
        }
        break;
    case 2:
        messages.resultStep(race);
        messages.tick();
        if (messages.finished || countdown <= 0) {
            countdown = 300;
            subState = 3;
        }
        break;
    case 3:
        messages.resultStep(race);
        messages.tick();
        if (hudDecidePressed(playerInput) || countdown <= 0) {
            messages.stop();
            state = 5;
        }
        break;
    default: break;
    }
    --countdown;
}

void RaceLicenseDisplay::failureSequence() {
    switch (subState) {
    case 0:
        countdown = 60;
        subState = 1;
        [[fallthrough]];
    case 1:
        if (countdown <= 0) {
            countdown = 1800;
            // State 0 sends positive results to the medal, so a nonzero result here was negative
            // or arrived during the wait. It shows the failure text without a time; zero shows the
            // time-over text with one.
            if (resultKind() != 0)
                messages.setup(-1, 0, isLiveInfoShown(), hudText("ExamFail"), 0);
            else
                messages.setup(-1, resultTime(), isLiveInfoShown(), hudText("ExamTimeOver"), 1);
            subState = 2;
        }
        break;
    case 2:
        messages.messageStep(race);
        messages.tick();
        if (messages.finished || countdown <= 0) {
            // A silent pause after the message is stopped: this call lowers it to 46, and the 47th
            // call from here finds 0 and ends the sequence. No button shortens it.
            countdown = 47;
            messages.stop();
            subState = 3;
        }
        break;
    case 3:
        if (countdown <= 0) state = 5;
        break;
    default: break;
    }
    --countdown;
}

void RaceLicenseDisplay::draw(FrameBuffer* frame) {
    RaceDisplay::draw(frame);
    if (!isLiveInfoShown() || !messages.started) return;
    frame_interp_scope_begin(&messages);
    widescreen_begin_2d(1, 448.0f);
    if (medalShown)
        messages.drawResult(frame);
    else
        messages.drawMessage(frame);
    widescreen_end_2d();
    frame_interp_scope_end(&messages);
}

// The base method is not called. Only a replay reacts, posting the music change first and the
// finish event second.
void RaceLicenseDisplay::carFinished(RaceOrganization* r, int, int) {
    if (startKind != kDisplayReplay || !r) return;
    r->postEvent(kMusicChange, kFinishMusic, 0);
    r->postEvent(kFinishEvent, 0, 0);
}

void RaceLicenseDisplay::showLapTime(int milliseconds) {
    // During the test itself the lap time is held back; other start kinds show it as the base
    // display does.
    if (startKind != kDisplayRace) RaceDisplay::showLapTime(milliseconds);
}
