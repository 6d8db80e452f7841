// The name entry screen: the player types a name (at most 15 characters) for a new record on the
// page "name_entry" of "menu/name_entry.mbl", starting from the last name entered.
#pragma once

#include <cstdint>

#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"

namespace kzqx_game {
class GameStatus;
}

namespace kzqx_menu {

constexpr int kNameEntryCharacters = 15;

class NameEntryControl : public ControlBase {
public:
    RenderBase renderer;
    PageManager pages;
};

// Writes the name into buffer (16 bytes: whole characters of at most 15 bytes and a 0) and
// remembers it in the status's menu state; without the page the buffer holds the last name.
void runNameEntry(char* buffer, kzqx_game::GameStatus* status);

}  // namespace kzqx_menu
