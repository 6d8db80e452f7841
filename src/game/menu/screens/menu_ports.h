// The menus' pads read from the game's controller ports: the menu layout of a channel's port,
// the shoulder keys in the bits the screens use for paging, the direction pressures and the
// stick.
#pragma once

#include "game/menu/screens/menu_control.h"

namespace kzqx_menu {

class PortPadSource : public PadSource {
public:
    PadFrame read(int channel) override;
};

// The menus' paging bits from the console's pad bits: L1 0x2000, R1 0x10000, L2 0x4000,
// R2 0x20000, L3 0x200.
uint32_t menuShoulderBits(uint32_t padBits);

}  // namespace kzqx_menu
