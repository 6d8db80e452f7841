// A pad socket: the frame's report decoded into a control in the menu layout.
#include <cstring>

#include "game/control/ports.h"
#include "kernel/kernel.h"

namespace {

struct ReportType {
    uint8_t id;
    int8_t type;
};
// The closing row has id 0, which known_report skips, so an empty id does not count as a known
// report.
const ReportType k_report_types[] = {{0x41, 4}, {0x73, 7}, {0x79, 8}, {0, 0}};

bool known_report(uint8_t id) {
    for (const ReportType& r : k_report_types)
        if (r.id && r.id == id) return true;
    return false;
}

}  // namespace

int pad_type_of_report(uint8_t id) {
    for (const ReportType& r : k_report_types)
        if (r.id == id) return r.type;
    return 0;
}

// Maps a stick byte to 0..255 with a flat middle: 92 to 164 give 128. Below that, 53 gives 38 *
// 128 / 76 = 64; above it, 240 gives 256, which is cut to 255.
int pad_stick_response(int i) {
    if (i <= 15) return 0;
    if (i <= 91) return (i - 15) * 128 / 76;
    if (i <= 164) return 128;
    int v = 128 + (i - 164) * 128 / 76;
    return v > 255 ? 255 : v;
}

void PSPort::start(int portIndex) {
    index = static_cast<uint8_t>(portIndex);
    state = 0;
    reportId = 0;
    type = 0;
    std::memset(data, 0, sizeof data);
    actuatorsOn = 1;
    std::memset(actuators, 0, sizeof actuators);
}

void PSPort::refreshFromReport(const uint8_t frameData[32], uint8_t id) {
    std::memcpy(data, frameData, sizeof data);
    // Clearing reportId makes the next valid id look new, so the type is looked up again when the
    // pad returns.
    if (id == 0) {
        state = 0;
        reportId = 0;
        return;
    }
    state = 1;
    if (id != reportId) {
        reportId = id;
        type = pad_type_of_report(id);
    }
}

void PSPort::refresh(const uint8_t frameData[32], bool recordReady, uint8_t requested[3]) {
    // A record whose mode set-up has not settled reads no id.
    refreshFromReport(frameData, recordReady ? frameData[1] : 0);
    if (actuatorsOn) {
        KernelInterruptsOff off;
        std::memcpy(requested, actuators, 3);
    }
    // A motor request lasts for one refresh: setActuator has to be called again before the next
    // one, or zeros are handed on.
    std::memset(actuators, 0, sizeof actuators);
}

void PSPort::readInput(Control& c) {
    c.state = state;
    if (state == 0 || !known_report(reportId)) {
        c.type = 0;
        c.heldButtons = 0;
        c.mask = 0;
        std::memset(c.analogValues, 0, sizeof c.analogValues);
        return;
    }
    c.type = type;
    for (int i = 0; i < 28; ++i) c.analogValues[i] = data[4 + i];
    for (int i = 28; i < 32; ++i) c.analogValues[i] = 0;
    // The button bits are 0 while pressed, hence the inversion: bytes 0xFF and 0xBF give raw
    // 0x0040, one button held.
    c.raw = (uint32_t(data[2]) * 256 + data[3]) ^ 0xFFFFu;
    uint32_t r = c.raw, h = 0;
    if (r & kPadUp) h |= kControlUp;
    if (r & kPadDown) h |= kControlDown;
    if (r & kPadLeft) h |= kControlLeft;
    if (r & kPadRight) h |= kControlRight;
    if (r & kPadStart) h |= kControlStart;
    if (r & kPadSelect) h |= kControlSelect;
    if (r & (kPadCircle | kPadCross)) h |= kControlDecide;
    if (r & (kPadSquare | kPadTriangle)) h |= kControlCancel;
    // Types 7 and 8 also steer the menu directions with a stick. A byte of 203 gives response 193
    // and x = 65, so right is held; 52 gives 62 and x = -66, so left is held. Bytes 53 to 202 set
    // no direction.
    if (type == 7 || type == 8) {
        int x = pad_stick_response(data[6]) - 128, y = pad_stick_response(data[7]) - 128;
        if (x >= 65) h |= kControlRight;
        if (x <= -65) h |= kControlLeft;
        if (y >= 65) h |= kControlDown;
        if (y <= -65) h |= kControlUp;
    }
    c.heldButtons = h;
}

void PSPort::setActuator(int i, int v) {
    // An index outside 0..2 is ignored, and the low eight bits of the value are kept.
    if (i >= 0 && i < 3) actuators[i] = static_cast<uint8_t>(v);
}

void PSPort::resetActuators() { std::memset(actuators, 0, sizeof actuators); }
