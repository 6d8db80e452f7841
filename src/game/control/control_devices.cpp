/*
 * Routes the controller ports' device and link calls through two replaceable tables of function
 * pointers. Each pointer starts at a table of stubs and returns to it when null is connected, so
 * callers can call through it without a null check. Both tables are also listed with the service
 * hooks, next to their stub tables. The wheel calibration source is a single pointer that may be
 * null, so it is tested at each call.
 */
#include "game/control/control_devices.h"

#include "base/log/service_hooks.h"

namespace {

int one() { return 1; }
int noPort(int, int) { return 0; }
int openNone(int, int, void*) { return 0; }
int readNone(int, int, uint8_t*) { return 0; }
int infoNone(int, int, int, int) { return 0; }
int alignNone(int, int, const uint8_t*) { return 0; }
void latchNone() {}
bool g_held = false;
// The hold flag is remembered even with no devices connected, so heldNone gives back what
// pad_set_repeat_tick last set.
void holdNone(bool hold) { g_held = hold; }
bool heldNone() { return g_held; }
int wheelStateNone(int, uint32_t*) { return 3; }
int wheelCommandNone(int, int, int, int, int) { return 3; }
int wheelSendNone(int, const uint8_t*) { return 3; }
int wheelIsWheelNone(int) { return 1; }
void menuReadNone(int, uint32_t) {}
// Both outputs are written, so a caller that passes uninitialised floats still reads a centred
// stick.
void cameraAxesNone(int, bool, bool, bool, float* x, float* y) { *x = *y = 0; }
bool debugCameraNone() { return false; }

// The entries are positional and must follow the member order of ControlDevices. Several members
// share a signature, such as padState, padReady and padRequestState, so two swapped entries would
// still compile.
const ControlDevices k_nothing = {one,      one,        one,        openNone,         noPort,          readNone,
                                  infoNone, noPort,     noPort,     infoNone,         alignNone,       alignNone,
                                  latchNone, holdNone,  heldNone,   wheelStateNone,   wheelStateNone,  wheelCommandNone,
                                  wheelSendNone, wheelSendNone, wheelIsWheelNone, menuReadNone, cameraAxesNone,
                                  debugCameraNone};

// No node has the number -1, so a link port whose node is 0 or more never takes itself for this
// console's own player.
int nodeNone() { return -1; }
int zero() { return 0; }
int nodeZero(int) { return 0; }
int sendNone(const uint8_t*) { return 0; }
const uint8_t* receivedNone(int) { return nullptr; }
const LinkCalls k_no_link = {nodeNone, zero, nodeZero, sendNone, receivedNone};

const ControlDevices* g_devices = &k_nothing;
const LinkCalls* g_link = &k_no_link;

// Each entry ties a member to its listed name; a member added to ControlDevices needs an entry
// here as well as a stub above.
const service_hook k_device_hook_names[] = {
    KZ8_SERVICE_HOOK(ControlDevices, padLibInit, "control.devices.padLibInit"),
    KZ8_SERVICE_HOOK(ControlDevices, padLibInitPorts, "control.devices.padLibInitPorts"),
    KZ8_SERVICE_HOOK(ControlDevices, padLibEnd, "control.devices.padLibEnd"),
    KZ8_SERVICE_HOOK(ControlDevices, padPortOpen, "control.devices.padPortOpen"),
    KZ8_SERVICE_HOOK(ControlDevices, padState, "control.devices.padState"),
    KZ8_SERVICE_HOOK(ControlDevices, padRead, "control.devices.padRead"),
    KZ8_SERVICE_HOOK(ControlDevices, padModeInfo, "control.devices.padModeInfo"),
    KZ8_SERVICE_HOOK(ControlDevices, padReady, "control.devices.padReady"),
    KZ8_SERVICE_HOOK(ControlDevices, padRequestState, "control.devices.padRequestState"),
    KZ8_SERVICE_HOOK(ControlDevices, padActuatorInfo, "control.devices.padActuatorInfo"),
    KZ8_SERVICE_HOOK(ControlDevices, padSetActuatorAlign, "control.devices.padSetActuatorAlign"),
    KZ8_SERVICE_HOOK(ControlDevices, padActuators, "control.devices.padActuators"),
    KZ8_SERVICE_HOOK(ControlDevices, padLatchFrame, "control.devices.padLatchFrame"),
    KZ8_SERVICE_HOOK(ControlDevices, padHoldInput, "control.devices.padHoldInput"),
    KZ8_SERVICE_HOOK(ControlDevices, padInputHeld, "control.devices.padInputHeld"),
    KZ8_SERVICE_HOOK(ControlDevices, wheelState, "control.devices.wheelState"),
    KZ8_SERVICE_HOOK(ControlDevices, wheelIdentity, "control.devices.wheelIdentity"),
    KZ8_SERVICE_HOOK(ControlDevices, wheelCommand, "control.devices.wheelCommand"),
    KZ8_SERVICE_HOOK(ControlDevices, wheelSendActuators, "control.devices.wheelSendActuators"),
    KZ8_SERVICE_HOOK(ControlDevices, wheelSendForce, "control.devices.wheelSendForce"),
    KZ8_SERVICE_HOOK(ControlDevices, wheelIsWheel, "control.devices.wheelIsWheel"),
    KZ8_SERVICE_HOOK(ControlDevices, padMenuRead, "control.devices.padMenuRead"),
    KZ8_SERVICE_HOOK(ControlDevices, padCameraAxes, "control.devices.padCameraAxes"),
    KZ8_SERVICE_HOOK(ControlDevices, debugCameraFree, "control.devices.debugCameraFree"),
};
const service_hook k_link_hook_names[] = {
    KZ8_SERVICE_HOOK(LinkCalls, ownNode, "control.link.ownNode"),
    KZ8_SERVICE_HOOK(LinkCalls, linkUp, "control.link.linkUp"),
    KZ8_SERVICE_HOOK(LinkCalls, nodeConnected, "control.link.nodeConnected"),
    KZ8_SERVICE_HOOK(LinkCalls, send, "control.link.send"),
    KZ8_SERVICE_HOOK(LinkCalls, received, "control.link.received"),
};
// The lambda reads g_devices when it is called, not when the table is built, so a table connected
// later is the one seen.
const service_hook_table k_device_hook_table =
    service_hook_table_of([]() -> const void* { return g_devices; }, &k_nothing, k_device_hook_names);
const service_hook_table k_link_hook_table =
    service_hook_table_of([]() -> const void* { return g_link; }, &k_no_link, k_link_hook_names);
// The bools exist to run the registration during static initialisation. They stand after the hook
// tables because objects in one source file are initialised in the order they are defined.
const bool g_device_hooks_listed = service_hooks_add(&k_device_hook_table);
const bool g_link_hooks_listed = service_hooks_add(&k_link_hook_table);

}  // namespace

const ControlDevices& control_devices() { return *g_devices; }
// Only the pointer is kept, so the table must outlive its use here. A reference taken earlier from
// control_devices still names the old table.
void control_set_devices(const ControlDevices* devices) { g_devices = devices ? devices : &k_nothing; }
const LinkCalls& control_link() { return *g_link; }
// The same rule of lifetime holds for the link table: it is not copied.
void control_set_link(const LinkCalls* link) { g_link = link ? link : &k_no_link; }

void pad_set_repeat_tick(int flag) { control_devices().padHoldInput(flag != 0); }

#include "game/control/control_calibration.h"

namespace {
bool (*g_calibration)(int, int, WheelCalibration*) = nullptr;

const bool g_calibration_hook_listed = service_hook_slot_listed<g_calibration>("control.calibration.source");
}  // namespace

bool control_calibration_block(int player, int kind, WheelCalibration* out) {
    // Without a source this gives false and leaves the block untouched; otherwise the source
    // decides the result and fills the block.
    return g_calibration && g_calibration(player, kind, out);
}

void control_set_calibration_source(bool (*source)(int, int, WheelCalibration*)) { g_calibration = source; }
