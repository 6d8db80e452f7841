// A player at another console of a link battle: one 100-byte packet per console and exchange
// carries a player's wheel and pad.
#include <cstring>

#include "game/control/control_devices.h"
#include "game/control/ports.h"

namespace {

// Low byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01. The
// unsigned copy keeps the shifts well defined for negative values.
void put32(uint8_t* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more shifted by
// 24 would not fit a signed int.
int32_t get32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

// The offsets must match unpack. The clear at the start sets the gaps at 52..55 and 61..63 to
// zero, and the pad data at 68 ends exactly at byte 100.
void link_packet_pack(const USBSteeringPort& wheel, const PSPort& pad, uint8_t p[100]) {
    std::memset(p, 0, 100);
    put32(p + 0, wheel.known);
    put32(p + 4, wheel.report.steering);
    for (int i = 0; i < 5; ++i) put32(p + 8 + 4 * i, wheel.report.unused[i]);
    put32(p + 28, wheel.report.gas);
    put32(p + 32, wheel.report.brake);
    put32(p + 36, wheel.report.hat);
    std::memcpy(p + 40, wheel.report.buttons, 12);
    p[56] = static_cast<uint8_t>(wheel.vendor);
    p[57] = static_cast<uint8_t>(wheel.vendor >> 8);
    p[58] = static_cast<uint8_t>(wheel.product);
    p[59] = static_cast<uint8_t>(wheel.product >> 8);
    p[60] = pad.reportId;
    put32(p + 64, pad.type);
    std::memcpy(p + 68, pad.data, 32);
}

void IEEE1394Port::start(int n, SteeringPSPort* local) {
    state = 0;
    node = n;
    padCopy.start(0);
    wheelCopy.start(0);
    // The view reads the two copies, so whatever unpack writes into them is what readRemote later
    // delivers.
    steeringView.pad = &padCopy;
    steeringView.wheel = &wheelCopy;
    localSource = local;
}

void IEEE1394Port::unpack(const uint8_t p[100]) {
    wheelCopy.known = get32(p + 0);
    wheelCopy.report.steering = get32(p + 4);
    for (int i = 0; i < 5; ++i) wheelCopy.report.unused[i] = get32(p + 8 + 4 * i);
    wheelCopy.report.gas = get32(p + 28);
    wheelCopy.report.brake = get32(p + 32);
    wheelCopy.report.hat = get32(p + 36);
    std::memcpy(wheelCopy.report.buttons, p + 40, 12);
    wheelCopy.vendor = static_cast<uint16_t>(p[56] | p[57] << 8);
    wheelCopy.product = static_cast<uint16_t>(p[58] | p[59] << 8);
    wheelCopy.state = wheelCopy.known ? 1 : 0;
    // The sender's report id decides the pad's state and type, as for a local pad.
    padCopy.refreshFromReport(p + 68, p[60]);
}

// While the node is not connected the control keeps its values. refreshRemote has already moved
// them to the previous frame, so held buttons stay held and give no edges.
void IEEE1394Port::readRemote(Control& c) {
    if (control_link().nodeConnected(node)) steeringView.readInput(c);
}

void IEEE1394Port::setActuator(int index, int value) {
    // Actuators run only when this port stands for the console's own player; a remote player's
    // effects do not reach the local pad or wheel.
    if (node == control_link().ownNode() && localSource) localSource->setActuator(index, value);
}

void IEEE1394Port::resetActuators() {
    if (node == control_link().ownNode() && localSource) localSource->resetActuators();
}

int IEEE1394Port::isReady() { return control_link().nodeConnected(node) ? 1 : 0; }
