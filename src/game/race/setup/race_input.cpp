/*
 * Turns one port's raw state into race controls in two stages. refresh() folds the device's
 * buttons into heldButtons, and read() then builds a RaceControls record from that word and the
 * analog bytes, so refresh() has to run first in a tick. playMode decides where read() gets its
 * data: modes 0 and 3 use the device and record the result, other modes take frames from the
 * recorder. Digital input gives values of 1 or 2, analog input up to 4096, and flags marks the
 * fields that came from an analog reading.
 */
#include "game/race/setup/race_input.h"

#include <algorithm>

#include "game/app/pc_frame.h"
#include "game/race/setup/race_services.h"
#include "game/save/game_status.h"

// Adding 127 rounds the division: 255 gives 65407 / 255 = 256, and 128 gives 129.
int raceInputPressure(int v) { return (256 * v + 127) / 255; }
// Two slopes meet at 128 because there are 128 steps below it and 127 above: 64 gives 128, while
// 129 gives -319 / 127 = -2.
int raceInputCentred(int v) { return v <= 128 ? 2 * (128 - v) : (32705 - 256 * v) / 127; }
int raceInputReversed(int v) { return (65407 - 256 * v) / 255; }

namespace {

// The bits actions 1..8 give when their configured button is held.
constexpr uint32_t kActionBits[8] = {kRaceThrottle, kRaceBrake, kRaceBack, kRaceHandbrake, kRaceShiftUp, kRaceShiftDown, 0x10000, 0x20000};
// The configuration maps: pads, analog sticks, wheels.
constexpr int kPadMap = 0, kStickMap = 1, kWheelMap = 2;

// type packs two fields: the low five bits hold the device kind and the next three the wheel kind,
// 0 for no wheel. 0x25 is kind 5 with wheel 1.
int deviceKind(int type) { return type & 31; }
int wheelKindOf(int type) { return (type >> 5) & 7; }
// Mode 3 passes both this test and live(): the replay buttons work while the device is still read
// and recorded.
bool playedBack(int mode) { return mode >= 1 && mode <= 3; }
bool live(int mode) { return mode == 0 || mode == 3; }

}  // namespace

RaceInput::RaceInput(int inUse) : inUse_(inUse ? 1 : 0) {}

RaceInput::~RaceInput() = default;

ControllerConfig* RaceInput::config() { return gameStatus ? &gameStatus->options.controller : nullptr; }

// The configured id is a mask tested against word; 0 or less counts as unassigned.
bool RaceInput::actionHeld(int map, int action, uint32_t word) {
    ControllerConfig* c = config();
    if (!c) return false;
    const int id = c->buttonId(map, player, action);
    return id > 0 && (word & uint32_t(id)) != 0;
}

// The configured code holds the analog index in its low byte and, in bits 8 and 9, which half of a
// centred axis counts. With code 0x201 and a raw byte of 255, index 1 uses the upper half and
// returns 256; a byte below 128 returns 0. Other codes read the byte as plain pressure.
int RaceInput::actionValue(int map, int action) {
    ControllerConfig* c = config();
    if (!c) return 0;
    const int code = c->buttonMask(map, player, action);
    if (code < 0) return 0;
    const int index = code & 0xFF, half = (code >> 8) & 3;
    const int v = analog(index) & 0xFF;
    if (index <= 3 && half == 1) return std::max(0, raceInputCentred(v));
    if (index <= 3 && half == 2) return std::max(0, -raceInputCentred(v));
    return raceInputPressure(v);
}

void RaceInput::refresh() {
    Control::refresh();
    // A repeat begun in one play mode must not carry over into the next.
    if (playMode != lastMode) {
        repeatRunning = 0;
        repeatCount = 0;
        lastMode = playMode;
    }
    // Keeps the low eight bits and rebuilds the race bits from 0x100 up, so no race bit survives
    // from the previous tick.
    uint32_t word = heldButtons & 0xFF;
    const int kind = deviceKind(type), wheel = wheelKindOf(type);
    const bool played = playedBack(playMode);
    if (wheel == 0) {
        if (raw & kPadLeft) word |= kRaceLeft;
        if (raw & kPadRight) word |= kRaceRight;
        const int map = kind == 8 ? kStickMap : kPadMap;
        // Action 0 is steering and is read as an analog value in fillFromDevice(), so the button
        // loop starts at 1.
        for (int a = 1; a <= 8; ++a) {
            if (actionHeld(map, a, raw)) word |= kActionBits[a - 1];
        }
        // Tested for equality, so one more button held breaks the combination.
        if (raw == (kPadLeft | kPadTriangle | kPadR2 | kPadL2)) word |= kRaceHeldStill;
        if (played) {
            // The pad drives the replay: views, speeds and the replay menu.
            static constexpr uint32_t kReplay[9][2] = {{kPadUp, 0x100000},    {kPadDown, 0x200000},   {kPadLeft, 0x80000},
                                                       {kPadRight, 0x40000},  {kPadCross, 0x2400000}, {kPadCircle, 0x4000000},
                                                       {kPadL1, 0x10000000},  {kPadR1, 0x8000000},    {kPadTriangle, 0x40000000}};
            for (const auto& r : kReplay) {
                if (raw & r[0]) word |= r[1];
            }
            // L2 and R2 step the replay speed down and up, unless a shoulder button makes them
            // part of another replay command.
            if (!(raw & (kPadL1 | kPadR1))) replay_speed_input(player, (raw & kPadL2) != 0, (raw & kPadR2) != 0);
        }
    } else if (wheel == 1 || wheel == 3 || wheel == 4) {
        for (int a = 1; a <= 8; ++a) {
            if (actionHeld(kWheelMap, a, raw)) word |= kActionBits[a - 1];
        }
        if (played) {
            if (raw & 1) word |= 0x100000;
            if (raw & 8) word |= 0x200000;
            if (raw & 2) word |= 0x400000;
            if (wheel == 1 && (raw & 0x10)) word |= 0x40000000;
        }
    } else if (wheel == 2) {
        // This wheel kind uses fixed bits instead of the player's configuration, and several
        // buttons share one action.
        if (raw & 5) word |= kRaceShiftDown;
        if (raw & 0x28) word |= kRaceShiftUp;
        if (raw & 0x3C0) word |= kRaceHandbrake;
        if (raw & 0x3C00) word |= kRaceBack;
        if (raw & 0x8000) word |= 0x10000;
    }
    heldButtons = word;
}

// lastMode is left alone here, which lets the next refresh() notice the change and clear the
// repeat state.
void RaceInput::setPlayMode(int mode) {
    playMode = mode;
    manager.hold = mode != 0 ? 1 : 0;
}

// Lays down the digital values first, then lets analog readings replace them. It expects out to be
// freshly cleared, since most fields are written only when something is pressed.
void RaceInput::fillFromDevice(RaceControls& out) {
    const uint32_t w = heldButtons;
    if (w & kRaceThrottle) out.throttle = 1;
    if (w & kRaceBrake) out.brake = 1;
    if (w & kRaceHandbrake) out.handbrake = 1;
    if (w & kRaceBack) out.altThrottle = 1;
    out.shift = (w & kRaceShiftDown) ? -1 : (w & kRaceShiftUp) ? 1 : 0;
    const int kind = deviceKind(type), wheel = wheelKindOf(type);
    auto analogActions = [&](int map) {
        // Steering already set by the left and right buttons or by the stick pair wins over the
        // configured axis.
        if (out.steer == 0) {
            ControllerConfig* c = config();
            const int code = c ? c->buttonMask(map, player, 0) : -1;
            if (code >= 0) {
                // Positive steers left: a raw byte of 0 gives 4096, 64 gives 2048 and 255 gives
                // -4096.
                out.steer = int16_t(raceInputCentred(analog(code & 0xFF) & 0xFF) * 16);
                out.device = 2;
                out.flags |= 1;
            }
        }
        // Actions 1, 2, 4, 3: throttle, brake, handbrake, back, each with its analog flag.
        struct Field {
            int action;
            int16_t RaceControls::*field;
            uint8_t flag;
        };
        static constexpr Field kFields[4] = {{1, &RaceControls::throttle, 2}, {2, &RaceControls::brake, 4},
                                             {4, &RaceControls::handbrake, 16}, {3, &RaceControls::altThrottle, 8}};
        for (const Field& f : kFields) {
            // An analog reading of nothing leaves the button's digital value.
            if (const int v = actionValue(map, f.action); v > 0) {
                out.*f.field = int16_t(v * 16);
                out.flags |= f.flag;
            }
        }
        // Half travel counts as a press: raw 127 maps to 127 and is ignored, raw 128 maps to 129
        // and shifts. Both at once cancel out and leave the digital shift as it was.
        const bool down = actionValue(map, 5) > 127, up = actionValue(map, 6) > 127;
        if (down != up) out.shift = down ? -1 : 1;
    };
    if (wheel == 0) {
        if (kind == 4 || kind == 5 || kind == 7) out.steer = (w & kRaceLeft) ? 2 : (w & kRaceRight) ? -2 : 0;
        if (kind == 5 || kind == 7) analogActions(kPadMap);
        if (kind == 8) {
            // Two one-way readings form one axis: the difference steers and the larger one becomes
            // steerAmount.
            const int a = raceInputPressure(analog(0) & 0xFF), b = raceInputPressure(analog(1) & 0xFF);
            if (a || b) {
                out.device = 3;
                out.steerAmount = int16_t(std::max(a, b) * 16);
                out.steer = int16_t((a - b) * 16);
            } else {
                out.device = 0;
                out.steer = 0;
            }
            // The pad's left and right (the arrow keys) steer by two, as on every other pad,
            // while the pair is at rest: without it a player on the keys could not steer at all.
            if (out.steer == 0 && (w & (kRaceLeft | kRaceRight))) {
                out.device = 0;
                out.steerAmount = 0;
                out.steer = (w & kRaceLeft) ? 2 : -2;
            }
            analogActions(kStickMap);
        }
        return;
    }
    // The wheel axis is wider than a byte, so it isn't masked like the pedals.
    const int d = analog(0);
    if (wheel == 4) {
        // Centre is 8192 and full lock is reached at 0 and 16384; larger readings stay at -4096.
        out.steer = int16_t(d < 16386 ? 4096 - d / 2 : -4096);
        out.device = 6;
    } else {
        // Centre is 512. The slope of 9 reaches full lock before the ends, at 56 (4104, clamped to
        // 4096) and at 968.
        out.steer = int16_t(std::clamp(4608 - 9 * d, -4096, 4096));
        out.device = 4;
    }
    out.flags |= 1;
    // Pedals read 255 at rest, which maps to 0 and leaves the digital value in place.
    if (const int t = raceInputReversed(analog(1) & 0xFF); t > 0) out.throttle = int16_t(t * 16), out.flags |= 2;
    if (const int b = raceInputReversed(analog(2) & 0xFF); b > 0) out.brake = int16_t(b * 16), out.flags |= 4;
}

void RaceInput::read(RaceControls& out) {
    // Clearing first means an unused or ended input hands the car neutral controls.
    out = RaceControls{};
    if (!inUse_) return;
    if (live(playMode)) {
        fillFromDevice(out);
        // The clutch is read before recording, so whatever it writes into out is recorded too.
        // Devices 4 and 6 are the wheels.
        clutch_read_pedal(player, out, out.device == 4 || out.device == 6);
        manager.recorder.record(out);
        return;
    }
    if (ended) return;
    // The frame fetched on the tick the recording ends is still passed on; later ticks stop at the
    // ended test until clearEnded().
    manager.recorder.nextFrame(out);
    if (manager.recorder.ended) ended = 1;
}

// portHeld starts at 1, so nothing reaches the port until pausePort(0). The third byte needs a
// wheel and the player's force feedback option, not the vibration setting.
void RaceInput::setActuators(const uint8_t bytes[3]) {
    if (!inUse_ || !live(playMode) || portHeld) return;
    if (vibration) {
        setActuator(0, bytes[0]);
        setActuator(1, bytes[1]);
    }
    const int option = player == 0 ? kOptForceFeedback1 : kOptForceFeedback2;
    if (gameStatus && gameStatus->options.values[option] && wheelKindOf(type) != 0) setActuator(2, bytes[2]);
}

int RaceInput::wheelKind() const { return wheelKindOf(type); }

void RaceInput::pausePort(int on) {
    portHeld = on ? 1 : 0;
    // setActuators() sends nothing while the port is held, so a running motor has to be stopped
    // here.
    if (portHeld) resetActuators();
}

// Writes through currentManager, whereas read() records into the input's own manager. With no
// current manager the call does nothing.
void RaceInput::recordInto(const RaceControls& controls) {
    if (currentManager) currentManager->recorder.record(controls);
}

void RaceInput::restartRecording() {
    if (currentManager) currentManager->restart();
}

void RaceInput::finishRecording() {
    if (currentManager) currentManager->recorder.finish();
}

// The live() test keeps a pure replay from replacing the best recording.
void RaceInput::promoteRecording() {
    if (bestManager && currentManager && live(playMode)) bestManager->copyFrom(*currentManager);
}

// Reads the recorder's own flag, which clearEnded() does not touch.
bool RaceInput::recordingEnded() const { return currentManager && currentManager->recorder.ended; }
