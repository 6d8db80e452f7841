// A race menu window with a row of buttons driven by the pad: up or left to the previous
// button, down or right to the next one unless that one cannot be used; decide and cancel are
// read each frame for the menu's owner.
#pragma once

#include <cstdint>

#include "game/hud/menus/race_menu_button.h"
#include "game/hud/menus/race_menu_layer.h"

class Control;

class RaceMenuSelectWindow : public RaceMenuWindow {
public:
    // The buttons in their order, the focus on index (the buttons are the caller's).
    void setButtons(RaceMenuButton* const* list, int count, int index);
    // One frame: the layer's objects step, the pad's decide, cancel and repeated directions
    // are read, and the focus moves.
    void handlePad(Control& control);
    // Each button focused as the index says (refreshed when that changes), then ticked.
    void refresh();
    RaceMenuButton* focusedButton() const { return index >= 0 && index < count ? buttons[index] : nullptr; }

    static constexpr int kMaxButtons = 8;
    RaceMenuButton* buttons[kMaxButtons] = {};
    int32_t count = 0;
    int32_t index = 0;
    int32_t decided = 0;
    int32_t cancelled = 0;
    int32_t anyInput = 0;
    int32_t sounds = 1;
};
