/*
 * Turns a bound port's samples into per-frame control state. Both refresh calls move the current
 * values to the previous ones, let the port write new ones, then derive pressures from the raw
 * word. Edges and auto-repeat compare the two frames, so they rely on one refresh per frame.
 */
#include "game/control/control.h"

#include <cstring>

#include "game/control/port_table.h"

Control::~Control() {
    if (attached) unbind();
}

void Control::refresh() {
    beginFrame();
    if (port) port->readInput(*this);
    pressureFromButtons();
}

void Control::refreshRemote() {
    beginFrame();
    if (port) port->readRemote(*this);
    pressureFromButtons();
}

int Control::portReady() { return port ? port->isReady() : 0; }

void Control::beginFrame() {
    previousMask = mask;
    previousHeld = heldButtons;
    previousRaw = raw;
    previousSecondRaw = secondRaw;
    mask = ~0u;
}

void Control::pressureFromButtons() {
    if (type != 4 && type != 7) return;
    // Pressures 4..15: right, left, up, down, triangle, circle, cross, square, L1, R1, L2, R2.
    static const uint32_t k_bits[12] = {kPadRight, kPadLeft,  kPadUp, kPadDown, kPadTriangle, kPadCircle,
                                        kPadCross, kPadSquare, kPadL1, kPadR1,   kPadL2,       kPadR2};
    for (int i = 0; i < 12; ++i) analogValues[4 + i] = (raw & k_bits[i]) ? 128 : 0;
}

void Control::bind(int channel) { portTable.bindControl(this, channel); }
void Control::unbind() { portTable.unbindControl(this); }

void Control::setActuator(int index, int value) {
    if (port) port->setActuator(index, value);
}

void Control::resetActuators() {
    if (port) port->resetActuators();
}

// repeatCount runs in eighths of a frame: a button adds 8 per call, a turned wheel 1 to 8, and the
// wheel skips the first delay. With interval 4 the count must reach 40: five calls for a button,
// twenty for a wheel step of 2.
int Control::repeat(uint32_t buttons, int firstDelay, int interval) {
    if (!(held() & buttons)) return 0;
    if (pressed() & buttons) {
        repeatRunning = 0;
        repeatCount = 0;
        return 1;
    }
    int step = (buttons & (kControlLeft | kControlRight)) && port ? port->repeatStep() : 0;
    if (step) repeatRunning = 1;
    else step = 8;
    repeatCount += step;
    if (!repeatRunning) {
        if (repeatCount / 8 > firstDelay) {
            repeatCount = 0;
            repeatRunning = 1;
            return 1;
        }
        return 0;
    }
    if (repeatCount / 8 > interval) {
        repeatCount = 0;
        return 1;
    }
    return 0;
}

// The previous values and masks stay this control's own, so edges compare the copied state with
// its own last frame.
void Control::copyState(const Control& source) {
    state = source.state;
    type = source.type;
    raw = source.raw;
    secondRaw = source.secondRaw;
    heldButtons = source.heldButtons;
    std::memcpy(analogValues, source.analogValues, sizeof analogValues);
}

void Control::clear() {
    state = type = 0;
    previousMask = previousHeld = previousRaw = previousSecondRaw = 0;
    // The zero mask becomes previousMask at the next beginFrame, so a button already down gives no
    // press on the first refresh.
    mask = heldButtons = raw = secondRaw = 0;
    std::memset(analogValues, 0, sizeof analogValues);
    repeatRunning = repeatCount = 0;
}
