// The device calls under the game's controller ports: the console pad library, the USB wheel
// driver and the link-battle node. The game connects the PC's implementations at start
// (control_set_devices, control_set_link); until then, and in tests that give none, every
// call answers as the console does with nothing plugged in.
#pragma once

#include <cstdint>

struct ControlDevices {
    // Pad library.
    int (*padLibInit)();
    int (*padLibInitPorts)();
    int (*padLibEnd)();
    int (*padPortOpen)(int port, int slot, void* buffer);
    int (*padState)(int port, int slot);
    int (*padRead)(int port, int slot, uint8_t record[32]);
    int (*padModeInfo)(int port, int slot, int a, int b);
    int (*padReady)(int port, int slot);  // the main-mode request and both pressure-mode entries
    int (*padRequestState)(int port, int slot);
    int (*padActuatorInfo)(int port, int slot, int a, int b);
    int (*padSetActuatorAlign)(int port, int slot, const uint8_t align[6]);
    int (*padActuators)(int port, int slot, const uint8_t values[6]);
    void (*padLatchFrame)();
    void (*padHoldInput)(bool hold);
    bool (*padInputHeld)();
    // USB wheel driver: 0 done, 3 no wheel.
    int (*wheelState)(int port, uint32_t report[14]);
    int (*wheelIdentity)(int port, uint32_t record[28]);
    int (*wheelCommand)(int port, int code, int a, int b, int c);
    int (*wheelSendActuators)(int port, const uint8_t values[4]);
    int (*wheelSendForce)(int port, const uint8_t values[5]);
    int (*wheelIsWheel)(int port);  // the port's wheel set is used as a wheel, not a controller
    // The menus read player 1's or player 2's pad (its raw button word, a set bit pressed).
    void (*padMenuRead)(int player, uint32_t raw);
    // The look stick of a port's controller (or wheel) for the cameras, -1..1 on each axis; the
    // skips leave out bindings the game's own stick actions use.
    void (*padCameraAxes)(int port, bool wheel, bool xSkip, bool ySkip, float* x, float* y);
    // The debug camera is on and unlocked: the players do not drive, nor steer the menu car's view.
    bool (*debugCameraFree)();
};

// The link-battle node (one packet per console and exchange).
struct LinkCalls {
    int (*ownNode)();  // below 0: not known
    int (*linkUp)();
    int (*nodeConnected)(int node);
    int (*send)(const uint8_t packet[100]);  // 0 when it could not be sent
    const uint8_t* (*received)(int node);  // the node's last packet, or none
};

// The table in use (never null).
const ControlDevices& control_devices();
// Connects a table (null: nothing plugged in again). Set before the port table starts.
void control_set_devices(const ControlDevices* devices);
const LinkCalls& control_link();
void control_set_link(const LinkCalls* link);

// The object runner's catching-up ticks: while set, the ports are not sampled again and the
// controls update from the previous sample.
void pad_set_repeat_tick(int flag);
