/*
 * Turns the state of one controller port into the PadFrame the menus read. The port fills a shared
 * scratch record while the port table's semaphore is held, and the frame is worked out from that
 * record once the semaphore is given back. Wheels and ordinary pads part ways there, for the
 * button bits as well as the stick. An early return hands back a frame whose remaining fields keep
 * their defaults.
 */
#include "game/menu/screens/menu_ports.h"

#include "game/control/control_devices.h"
#include "game/control/port_table.h"
#include "kernel/kernel.h"

namespace kzqx_menu {

// Bits add up, so L1 with R2 gives 0x2000 | 0x20000 = 0x22000.
uint32_t menuShoulderBits(uint32_t b) {
    uint32_t out = 0;
    if (b & kPadL1) out |= 0x2000;
    if (b & kPadR1) out |= 0x10000;
    if (b & kPadL2) out |= 0x4000;
    if (b & kPadR2) out |= 0x20000;
    if (b & kPadL3) out |= 0x200;
    return out;
}

PadFrame PortPadSource::read(int channel) {
    PadFrame f;
    PortBase* port = portTable.portOf(channel);
    // Before the game starts its ports there is no pad.
    if (!port || portTable.lock < 0) return f;
    static ::Control scratch;  // game threads run one at a time
    kernel_wait_sema(portTable.lock);
    scratch.mask = ~0u;
    port->readInput(scratch);
    scratch.pressureFromButtons();
    // Copied before the semaphore is given back, so the number belongs to the input just read.
    f.reading = portTable.readings;
    kernel_signal_sema(portTable.lock);
    f.present = scratch.state != 0;
    if (!f.present) return f;
    f.type = scratch.type;
    bool wheel = (scratch.type & 0xE0) != 0;
    if ((channel == 20 || channel == 21) && !wheel) control_devices().padMenuRead(channel - 19, scratch.raw);
    f.held = scratch.heldButtons | menuShoulderBits(wheel ? remapButtonBits(scratch.raw) : scratch.raw);
    if (wheel) {
        // Quartered to fit a byte: 512 becomes 128, and 1023 becomes 255.
        f.stick = static_cast<uint8_t>(scratch.analogValues[0] / 4);
    } else {
        // Pressures 4..15 begin right, left, up, down.
        f.pressureRight = static_cast<uint8_t>(scratch.analogValues[4]);
        f.pressureLeft = static_cast<uint8_t>(scratch.analogValues[5]);
        f.pressureUp = static_cast<uint8_t>(scratch.analogValues[6]);
        f.pressureDown = static_cast<uint8_t>(scratch.analogValues[7]);
        f.stick = static_cast<uint8_t>(scratch.analogValues[2]);
        for (int i = 0; i < 4; ++i) f.analog[i] = static_cast<uint8_t>(scratch.analogValues[i]);
    }
    return f;
}

}  // namespace kzqx_menu
