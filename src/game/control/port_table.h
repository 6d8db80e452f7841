// The controller ports by channel, and the list of bound controls they refresh once a tick.
#pragma once

#include <cstdint>

#include "game/control/control.h"
#include "game/control/pad_manager.h"
#include "game/control/ports.h"

class PortTable {
public:
    // Channels: 0..7 pad sockets (0 is pad port 1, 4 pad port 2), 10 and 11 wheels 1 and 2,
    // 12..19 link nodes 0..7, 20 and 21 players 1 and 2 (pad and wheel together).
    static constexpr int kChannels = 22;

    void init();
    // Offered, not used by the game.
    void shutdown();
    // Tests: a table never started (its kernel objects belong to a kernel since reset).
    void forget();
    // One tick of input: the pads read, every port refreshed, every bound control refreshed.
    int update();
    // One link-battle exchange; 0 when this console's packet could not be sent.
    int updateLinks();
    void bindControl(Control* control, int channel);
    void unbindControl(Control* control);
    int channelState(int channel);
    PortBase* portOf(int channel);

    Control* head = nullptr;
    PSPort pads[8];
    USBSteeringPort wheels[2];
    SteeringPSPort steering[2];
    IEEE1394Port links[8];
    int32_t lock = -1;
    // How many times update has read the pads (the menus, which refresh on their own fields,
    // tell a new reading from one they have taken).
    uint32_t readings = 0;
    PadManager padManager;
};

extern PortTable portTable;
// A control without input, for code that needs one (never bound).
extern Control spareControl;
