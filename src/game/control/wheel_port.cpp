// A USB steering wheel: identification, the default spring and the centring sweep some wheels
// need, the saved calibration, and its report decoded into a control.
#include <cstdlib>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/control/control_calibration.h"
#include "game/control/control_devices.h"
#include "game/control/ports.h"

// Non-zero turns on two things: the stored calibration in update() and the pedal presses in
// readInput(). Clearing it therefore also stops gas and brake from giving kControlDecide and
// kControlCancel.
int32_t wheelCalibrationApplies = 1;

namespace {

constexpr uint16_t kLogitech = 0x046D, kFanatec = 0x06F8;

// Entry k is the bit readInput() sets in its button word when byte k of the report's buttons is
// non-zero. The order is the wheel's own; the bit values are the ones readInput() turns into
// controls at its end.
const uint32_t k_twelve_bits[12] = {2048, 4096, 8192, 1024, 8, 1, 16, 2, 32768, 16384, 32, 4};
const uint32_t k_ten_bits[10] = {0x0008, 0x0001, 0x4000, 0x8000, 0x0004, 0x0020, 0x0400, 0x2000, 0x0800, 0x1000};
// The positions run clockwise from up, and the odd ones join their two neighbours: 0x240 is 0x40
// (up) with 0x200 (right).
const uint32_t k_hat_bits[8] = {0x40, 0x240, 0x200, 0x280, 0x80, 0x180, 0x100, 0x140};

struct Remap {
    uint32_t from, to;
};
// Each entry moves one bit to one bit and no target occurs twice. Bits 0x0001 and 0x0008 have no
// entry, so remapButtonBits() drops them.
const Remap k_remap[14] = {{0x0800, 0x0040}, {0x1000, 0x0080}, {0x2000, 0x0020}, {0x0400, 0x0010}, {0x0002, 0x0001},
                           {0x0010, 0x0002}, {0x0004, 0x0004}, {0x0020, 0x0008}, {0x8000, 0x0100}, {0x4000, 0x0800},
                           {0x0040, 0x1000}, {0x0080, 0x4000}, {0x0100, 0x8000}, {0x0200, 0x2000}};

uint32_t hat_bits(int32_t hat) { return hat >= 0 && hat < 8 ? k_hat_bits[hat] : 0; }

}  // namespace

uint32_t remapButtonBits(uint32_t w) {
    // Built apart from w because many targets are also sources: 0x0840 gives 0x0040 | 0x1000 =
    // 0x1040, and the new 0x0040 is not mapped a second time.
    uint32_t out = 0;
    for (const Remap& r : k_remap)
        if (w & r.from) out |= r.to;
    return out;
}

void USBSteeringPort::start(int index) {
    // State 0 sends the next successful update() through identification, and until that ends
    // readInput() reports no buttons and zeroed analog values.
    state = 0;
    wheelIndex = index;
    report = Report{};
    identified = 0;
    known = 0;
    sweepPhase = sweepCounter = 0;
    springPhase = 0;
    actuatorCount = 4;
    std::memset(actuatorValues, 127, sizeof actuatorValues);
    centreBand = 144;
    bandWidth = 52;
}

void USBSteeringPort::setModel(uint16_t v, uint16_t p) {
    known = 1;
    vendor = v;
    // Product 0xC295 is stored as 0xC293, so the calibration and the button decoding treat the two
    // alike.
    product = p == 0xC295 ? 0xC293 : p;
    // centreBand is the dead zone on each side of 512 and bandWidth the travel of one repeat step.
    // With 144, positions 368 to 656 count as centred.
    if (v == kLogitech) centreBand = 144, bandWidth = 52;
    else if (v == kFanatec) centreBand = 192, bandWidth = 45;
    else centreBand = 0, bandWidth = 73;
}

// Sends one command a call and moves on only when it returns 0, so a refused command is tried
// again at the next update(). Phase 3 means done, and update() holds back identification until
// then.
void USBSteeringPort::springStep() {
    const ControlDevices& d = control_devices();
    switch (springPhase) {
    case 0:
        if (d.wheelCommand(wheelIndex, 0xF0, 0, 0, 0) == 0) springPhase = 1;
        break;
    case 1:
        if (d.wheelCommand(wheelIndex, 0xF0, 3, 3, 30) == 0) springPhase = 2;
        break;
    case 2:
        if (d.wheelCommand(wheelIndex, 0x20, 1, 0, 0) == 0) {
            springPhase = 3;
            gamePrintf("[enhanced] wheel %d: default spring set up (on)\n", wheelIndex);
        }
        break;
    default: break;
    }
}

// Moves one step a call: wait for the centre, drive 0 for twelve calls, wait for the centre, drive
// 255 for twelve calls, wait again. Only the last centring sets identified. While waiting, the
// wheel is sent its own position back.
void USBSteeringPort::sweepStep() {
    int s = report.steering / 4;
    // In quarter units centred means 96 to 158, that is a raw steering of 384 to 635.
    bool centred = std::abs(s - 127) < 32;
    int drive = s;
    switch (sweepPhase) {
    case 0:
        if (centred) sweepCounter = 0, sweepPhase = 1;
        break;
    case 1:
        drive = 0;
        if (++sweepCounter >= 12) sweepCounter = 0, sweepPhase = 2;
        break;
    case 2:
        if (centred) sweepPhase = 3;
        break;
    case 3:
        drive = 255;
        if (++sweepCounter >= 12) sweepCounter = 0, sweepPhase = 4;
        break;
    default:
        if (centred) sweepPhase = 0, identified = 1;
        break;
    }
    uint8_t values[4];
    std::memset(values, static_cast<uint8_t>(drive < 0 ? 0 : drive > 255 ? 255 : drive), sizeof values);
    control_devices().wheelSendActuators(wheelIndex, values);
}

void USBSteeringPort::update() {
    const ControlDevices& d = control_devices();
    uint32_t words[14] = {};
    int rc = d.wheelState(wheelIndex, words);
    // Code 3 on a running wheel forgets its identity, so the spring set-up and the identification
    // run again from the start. Other failures keep the last report in use.
    if (rc != 0) {
        if (rc == 3 && state == 1) {
            state = 0;
            known = identified = 0;
            sweepPhase = 0;
            springPhase = 0;
        }
        return;
    }
    Report fresh;
    fresh.steering = static_cast<int32_t>(words[0]);
    for (int i = 0; i < 5; ++i) fresh.unused[i] = static_cast<int32_t>(words[1 + i]);
    fresh.gas = static_cast<int32_t>(words[6]);
    fresh.brake = static_cast<int32_t>(words[7]);
    fresh.hat = static_cast<int32_t>(words[8]);
    std::memcpy(fresh.buttons, &words[9], 12);
    fresh.last = static_cast<int32_t>(words[12]);
    // The sweep reads the wheel's position as it is now.
    const int32_t stored = report.steering;
    // Overwritten even when identification returns early below; the value before it is kept in
    // stored and becomes previousSteering once a full report is taken.
    report.steering = fresh.steering;
    if (state == 0) {
        uint32_t id[28] = {};
        d.wheelIdentity(wheelIndex, id);
        // The vendor is the low half and the product the high half: 0xC294046D splits into 0x046D
        // and 0xC294.
        uint16_t v = static_cast<uint16_t>(id[0] & 0xFFFF), p = static_cast<uint16_t>(id[0] >> 16);
        if (v == kFanatec) {
            identified = 1;
            setModel(v, p);
        } else if (v == kLogitech) {
            if (springPhase < 3) {
                springStep();
                return;
            }
            if (p == 0xC298) {
                identified = 1;
                gamePrintf("[enhanced] wheel %d: Driving Force Pro (USB type 4)\n", wheelIndex);
                setModel(v, p);
            } else if (!identified) {
                sweepStep();
                return;
            } else {
                setModel(v, p);
            }
        } else {
            setModel(v, p);
        }
        state = 1;
    }
    // Only the new report is adjusted, before it is stored, so readInput() and repeatStep() see
    // calibrated values while the sweep above works on raw ones.
    if (wheelCalibrationApplies && vendor == kLogitech && (product == 0xC293 || product == 0xC294)) {
        WheelCalibration block;
        int kind = product == 0xC293 ? 2 : 3;
        if (control_calibration_block(wheelIndex != 0 ? 1 : 0, kind, &block))
            wheel_calibration_apply(block, &fresh.steering, &fresh.gas, &fresh.brake);
    }
    previousSteering = stored;
    report = fresh;
    reportLast = fresh.last;
    if (actuatorCount > 0) {
        // The values go out once and fall back to 127, so an effect lasts only while setActuator()
        // is called again between updates.
        d.wheelSendActuators(wheelIndex, actuatorValues);
        std::memset(actuatorValues, 127, sizeof actuatorValues);
    }
}

void USBSteeringPort::readInput(Control& c) {
    c.state = state;
    if (state == 0) {
        c.type = 0;
        c.heldButtons = 0;
        std::memset(c.analogValues, 0, sizeof c.analogValues);
        return;
    }
    c.type = 0xE0;
    uint32_t w = 0, dir = 0;
    bool steeringDirections = false;
    if (vendor == kLogitech && product == 0xC293) {
        c.type = 0x20;
        static const uint32_t k_six[6] = {0x01, 0x08, 0x02, 0x10, 0x04, 0x20};  // by byte 0..5
        for (int k = 0; k < 6; ++k)
            if (report.buttons[k]) w |= k_six[k];
        steeringDirections = true;
    } else if (vendor == kLogitech && product == 0xC294) {
        c.type = 0x60;
        for (int k = 0; k < 12; ++k)
            if (report.buttons[k]) w |= k_twelve_bits[k];
        w |= hat_bits(report.hat);
        steeringDirections = true;
    } else if (vendor == kLogitech && product == 0xC298) {
        c.type = 0x80;
        for (int k = 0; k < 12; ++k)
            if (report.buttons[k]) w |= k_twelve_bits[k];
        w |= hat_bits(report.hat);
        uint32_t before = w;
        w &= ~0x1Cu;
        if (before & 0x01) w |= 0x04;
        if (before & 0x08) w |= 0x20;
        if (before & 0x02) w |= 0x01;
        if (before & 0x10) w |= 0x08;
    } else if (vendor == kFanatec && product == 4) {
        c.type = 0x40;
        for (int k = 0; k < 10; ++k)
            if (report.buttons[k]) w |= k_ten_bits[k];
        w |= hat_bits(report.hat);
        steeringDirections = true;
    }
    // The comparisons leave out the band's edges: with a band of 144, 367 is left, while 368 and
    // 656 are neither side.
    if (steeringDirections) {
        if (report.steering < 512 - centreBand) dir |= kControlLeft;
        if (report.steering > 512 + centreBand) dir |= kControlRight;
    }
    if (wheelCalibrationApplies) {
        if (report.gas <= 63) dir |= kControlDecide;
        if (report.brake <= 63) dir |= kControlCancel;
    }
    uint32_t h = dir;
    if (w & 0x41) h |= kControlUp;
    if (w & 0x88) h |= kControlDown;
    if (w & 0x100) h |= kControlLeft;
    if (w & 0x200) h |= kControlRight;
    if (w & 0x4000) h |= kControlStart;
    if (w & 0x8000) h |= kControlSelect;
    if (w & 0x2800) h |= kControlDecide;
    if (w & 0x1400) h |= kControlCancel;
    // Bits 0x02, 0x04, 0x10 and 0x20 become controls for this product alone; for the others they
    // show only in c.raw.
    if (vendor == kLogitech && product == 0xC293) {
        if (w & 0x04) h |= kControlStart;
        if (w & 0x02) h |= kControlSelect;
        if (w & 0x20) h |= kControlDecide;
        if (w & 0x10) h |= kControlCancel;
    }
    c.heldButtons = h;
    c.raw = w;
    std::memset(c.analogValues, 0, sizeof c.analogValues);
    c.analogValues[0] = report.steering;
    c.analogValues[1] = report.gas;
    c.analogValues[2] = report.brake;
}

// Gives 0 inside the dead zone and else 1 to 8, growing with the turn. With bands 144 and 52,
// steering 700 is 44 past the zone and gives 1, and steering 0 is 368 past it, 368 / 52 = 7, and
// gives 8. The mask would wrap anything further round to 1.
int USBSteeringPort::repeatStep() {
    if (!known || product == 0xC298) return 0;
    int a = std::abs(report.steering - 512) - centreBand;
    if (a < 0) return 0;
    return ((a / (bandWidth > 0 ? bandWidth : 1)) & 7) + 1;
}

void USBSteeringPort::setActuator(int i, int v) {
    // Other indices are ignored; the value is cut to its low byte and waits for the next update()
    // to be sent.
    if (i == 2) actuatorValues[2] = static_cast<uint8_t>(v);
}

void USBSteeringPort::resetActuators() {
    for (int i = 0; i < actuatorCount && i < 4; ++i) actuatorValues[i] = 127;
}

void USBSteeringPort::setSpring(uint8_t b) { control_devices().wheelCommand(wheelIndex, 0x20, b, 0, 0); }

void USBSteeringPort::setForce(int a, int b) {
    (void)b;  // the console's force record takes 0x80, a, a, 0, 0
    const uint8_t values[5] = {0x80, static_cast<uint8_t>(a), static_cast<uint8_t>(a), 0, 0};
    control_devices().wheelSendForce(wheelIndex, values);
}
