// One input as the game sees it (a pad, a wheel, a pad and wheel together, or a link-battle
// player): this frame's state and the last one's, bound to a channel of the port table.
#pragma once

#include <cstdint>

class PortBase;

// Menu layout of the held buttons, the same for every kind of port.
enum ControlButton : uint32_t {
    kControlUp = 1,
    kControlDown = 2,
    kControlLeft = 4,
    kControlRight = 8,
    kControlStart = 0x10,
    kControlSelect = 0x20,
    kControlDecide = 0x40,
    kControlCancel = 0x80,
};

// The console's pad bits in the raw word (a set bit is a pressed button).
enum PadBit : uint32_t {
    kPadL2 = 0x0001, kPadR2 = 0x0002, kPadL1 = 0x0004, kPadR1 = 0x0008,
    kPadTriangle = 0x0010, kPadCircle = 0x0020, kPadCross = 0x0040, kPadSquare = 0x0080,
    kPadSelect = 0x0100, kPadL3 = 0x0200, kPadR3 = 0x0400, kPadStart = 0x0800,
    kPadUp = 0x1000, kPadRight = 0x2000, kPadDown = 0x4000, kPadLeft = 0x8000,
};

class Control {
public:
    Control() = default;
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    virtual void refresh();
    virtual void refreshRemote();
    virtual int portReady();
    virtual uint32_t held() const { return heldButtons; }
    virtual uint32_t pressed() const { return heldButtons & ~previousHeld & mask & previousMask; }
    virtual uint32_t released() const { return previousHeld & ~heldButtons & mask & previousMask; }
    virtual int32_t analog(int i) const { return i >= 0 && i < 32 ? analogValues[i] : 0; }
    virtual void beginFrame();
    // Digital and plain analog pads report no pressures: a pressed button counts as half way.
    virtual void pressureFromButtons();

    void bind(int channel);
    void unbind();
    void setActuator(int index, int value);
    void resetActuators();
    // Auto-repeat: fires on the press, then after the first delay and every interval (frames);
    // a wheel turned out of its centre band speeds left and right up.
    int repeat(uint32_t buttons, int firstDelay, int interval);
    void copyState(const Control& source);
    // Everything 0 and no port, as a new control.
    void clear();

    int32_t attached = 0;
    Control* previous = nullptr;
    Control* next = nullptr;
    PortBase* port = nullptr;
    int32_t state = 0;
    int32_t type = 0;
    uint32_t previousMask = 0, previousHeld = 0, previousRaw = 0, previousSecondRaw = 0;
    uint32_t mask = 0;
    uint32_t heldButtons = 0;
    uint32_t raw = 0;
    uint32_t secondRaw = 0;
    int32_t analogValues[32] = {};
    int32_t repeatRunning = 0;
    int32_t repeatCount = 0;
};

// Base of every port.
class PortBase {
public:
    virtual ~PortBase() = default;
    virtual void readInput(Control& control) = 0;
    virtual void readRemote(Control& control) = 0;
    virtual void setActuator(int index, int value) = 0;
    virtual void resetActuators() = 0;
    virtual int isReady() = 0;
    // 1..8 for a wheel turned out of its centre band, else 0.
    virtual int repeatStep() { return 0; }
    virtual void setSpring(uint8_t) {}
    virtual void setForce(int, int) {}

    int32_t state = 0;
};
