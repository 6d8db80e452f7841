// The car settings screen as the race runners open it from the quick menu: passes of the
// screen, each in a menu heap of its own, with the card load or save of a setting the player
// asks for between them.
#pragma once

#include <cstdint>

class RaceOrganization;

namespace kzqx_menu {

// 1 when player 1's race car may have changed (a commit, a fitted part or a loaded setting).
int32_t runSettingControl(uint32_t courseLow, uint32_t courseHigh, RaceOrganization* organization);

}  // namespace kzqx_menu

// The quick menu's settings answer: the screen over the race's course, then player 1's race car
// into the race's first entry (reset) when it may have changed; 1 when it was.
int raceCarSettings(RaceOrganization& organization);
// Player 1's race car into the race's first entry, which is reset; false without either.
bool settingCarIntoRace(RaceOrganization& organization);
