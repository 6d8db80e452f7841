/*
 * Answers the controller ports' device and link calls from one scripted record instead of from
 * hardware. A test calls connectFakeDevices first, which clears the record and installs both call
 * tables, then sets fields through fakeDevices and runs the ports. Calls that send something store
 * it in the same record, where the test reads it back. Pad calls report failure as 0, while wheel
 * reads and commands return 3 on failure and 0 on success.
 */
#include "control_doubles.h"

#include <cstring>

#include "game/control/control_devices.h"

namespace {

FakeDevices g_fake;

bool ok(int port) { return port == 0 || port == 1; }
int one() { return 1; }
int open(int port, int slot, void*) { return ok(port) && slot == 0; }
// The port is checked before it indexes pads, so the pad calls below can use a nonzero state as
// their whole test for a valid, connected port.
int state(int port, int) { return ok(port) && g_fake.pads[port].connected ? 6 : 0; }
int read(int port, int, uint8_t r[32]) {
    if (!ok(port) || !g_fake.pads[port].connected) return 0;
    const FakePad& p = g_fake.pads[port];
    std::memset(r, 0, 32);
    r[1] = p.id;
    // The report holds released buttons as set bits: pressed 0x0010 becomes 0xFFEF, so r[2] is
    // 0xEF and r[3] is 0xFF.
    uint16_t released = static_cast<uint16_t>(~p.pressed);
    r[2] = static_cast<uint8_t>(released & 0xFF);
    r[3] = static_cast<uint8_t>(released >> 8);
    std::memcpy(r + 4, p.sticks, 4);
    std::memcpy(r + 8, p.pressures, 12);
    return 32;
}
int modeInfo(int port, int, int a, int b) {
    if (!state(port, 0)) return 0;
    if (a == 1 || a == 2) return 7;
    // With b at -1 the answer is 2, the number of entries; b at 0 and 1 then gives the entries, 4
    // and 7.
    if (a == 4) return b == -1 ? 2 : b == 0 ? 4 : b == 1 ? 7 : 0;
    return 0;
}
int ready(int port, int) { return state(port, 0) ? 1 : 0; }
int requestState(int, int) { return 0; }
int actuatorInfo(int port, int, int a, int) {
    if (!state(port, 0)) return 0;
    return a < 0 ? g_fake.pads[port].actuatorCount : 0;
}
int align(int port, int, const uint8_t*) { return state(port, 0) ? 1 : 0; }
int actuators(int port, int, const uint8_t v[6]) {
    if (!state(port, 0)) return 0;
    std::memcpy(g_fake.pads[port].lastMotors, v, 6);
    ++g_fake.pads[port].motorSends;
    return 1;
}
void latch() { ++g_fake.latches; }
void hold(bool h) { g_fake.held = h; }
bool held() { return g_fake.held; }

int wheelState(int port, uint32_t out[14]) {
    if (!ok(port) || !g_fake.wheels[port].connected) return 3;
    std::memcpy(out, g_fake.wheels[port].report, sizeof g_fake.wheels[port].report);
    return 0;
}
int wheelIdentity(int port, uint32_t out[28]) {
    if (!ok(port) || !g_fake.wheels[port].connected) return 3;
    std::memset(out, 0, 28 * 4);
    out[0] = g_fake.wheels[port].identity;
    return 0;
}
int wheelCommand(int port, int code, int a, int b, int c) {
    if (!ok(port) || !g_fake.wheels[port].connected) return 3;
    FakeWheel& w = g_fake.wheels[port];
    // Counts down one per command on a connected wheel: at 2, two commands are logged as failed
    // and the third goes through.
    if (w.commandFailures > 0) {
        --w.commandFailures;
        w.calls.push_back("failed " + std::to_string(code));
        return 3;
    }
    w.calls.push_back("command " + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                      std::to_string(c));
    return 0;
}
int wheelActuators(int port, const uint8_t v[4]) {
    if (!ok(port) || !g_fake.wheels[port].connected) return 3;
    g_fake.wheels[port].calls.push_back("actuators " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
                                        std::to_string(v[2]) + " " + std::to_string(v[3]));
    return 0;
}
int wheelForce(int port, const uint8_t v[5]) {
    if (!ok(port) || !g_fake.wheels[port].connected) return 3;
    g_fake.wheels[port].calls.push_back("force " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
                                        std::to_string(v[2]));
    return 0;
}
int isWheel(int port) { return ok(port) && g_fake.asWheel[port]; }
void menuRead(int, uint32_t) {}
void cameraAxes(int, bool, bool, bool, float* x, float* y) { *x = *y = 0; }
bool debugCameraFree() { return false; }

// The order must match the members of ControlDevices. Some neighbours share a signature, such as
// ready and requestState, so swapping them would still compile.
const ControlDevices k_fake = {one,       one,        one,          open,           state,       read,
                               modeInfo,  ready,      requestState, actuatorInfo,   align,       actuators,
                               latch,     hold,       held,         wheelState,     wheelIdentity, wheelCommand,
                               wheelActuators, wheelForce, isWheel, menuRead, cameraAxes,
                               debugCameraFree};

int ownNode() { return g_fake.link.own; }
int linkUp() { return g_fake.link.up; }
int nodeConnected(int n) { return n >= 0 && n < 8 && g_fake.link.connected[n]; }
int send(const uint8_t p[100]) {
    if (!g_fake.link.sendWorks) return 0;
    // Copies the 100 bytes, so the log survives the caller reusing its buffer.
    g_fake.link.sent.emplace_back(p, p + 100);
    return 1;
}
const uint8_t* received(int n) { return n >= 0 && n < 8 && g_fake.link.have[n] ? g_fake.link.packets[n] : nullptr; }
const LinkCalls k_link = {ownNode, linkUp, nodeConnected, send, received};

}  // namespace

FakeDevices& fakeDevices() { return g_fake; }

void connectFakeDevices() {
    // Assigned in place, so references from fakeDevices stay valid, but any script set earlier is
    // lost.
    g_fake = FakeDevices{};
    control_set_devices(&k_fake);
    control_set_link(&k_link);
}
