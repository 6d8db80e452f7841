#include "game/control/control_devices.h"

namespace {

int one() { return 1; }
int noPort(int, int) { return 0; }
int openNone(int, int, void*) { return 0; }
int readNone(int, int, uint8_t*) { return 0; }
int infoNone(int, int, int, int) { return 0; }
int alignNone(int, int, const uint8_t*) { return 0; }
void latchNone() {}
bool g_held = false;
void holdNone(bool hold) { g_held = hold; }
bool heldNone() { return g_held; }
int wheelStateNone(int, uint32_t*) { return 3; }
int wheelCommandNone(int, int, int, int, int) { return 3; }
int wheelSendNone(int, const uint8_t*) { return 3; }
int wheelIsWheelNone(int) { return 1; }
void menuReadNone(uint32_t) {}

const ControlDevices k_nothing = {one,      one,        one,        openNone,         noPort,          readNone,
                                  infoNone, noPort,     noPort,     infoNone,         alignNone,       alignNone,
                                  latchNone, holdNone,  heldNone,   wheelStateNone,   wheelStateNone,  wheelCommandNone,
                                  wheelSendNone, wheelSendNone, wheelIsWheelNone, menuReadNone};

int nodeNone() { return -1; }
int zero() { return 0; }
int nodeZero(int) { return 0; }
int sendNone(const uint8_t*) { return 0; }
const uint8_t* receivedNone(int) { return nullptr; }
const LinkCalls k_no_link = {nodeNone, zero, nodeZero, sendNone, receivedNone};

const ControlDevices* g_devices = &k_nothing;
const LinkCalls* g_link = &k_no_link;

}  // namespace

const ControlDevices& control_devices() { return *g_devices; }
void control_set_devices(const ControlDevices* devices) { g_devices = devices ? devices : &k_nothing; }
const LinkCalls& control_link() { return *g_link; }
void control_set_link(const LinkCalls* link) { g_link = link ? link : &k_no_link; }

void pad_set_repeat_tick(int flag) { control_devices().padHoldInput(flag != 0); }

#include "game/control/control_calibration.h"

namespace {
bool (*g_calibration)(int, int, WheelCalibration*) = nullptr;
}

bool control_calibration_block(int player, int kind, WheelCalibration* out) {
    return g_calibration && g_calibration(player, kind, out);
}

void control_set_calibration_source(bool (*source)(int, int, WheelCalibration*)) { g_calibration = source; }
