/*
 * Shows a button's state through two page items, the plain picture and its focused twin. refresh
 * applies shown, enabled and focused to them, and tick then animates the twin's alpha.
 */
#include "game/hud/menus/race_menu_button.h"

#include <cstdio>

#include "game/hud/menus/race_menu_layer.h"
#include "game/menu/framework/item.h"

void RaceMenuImageBlinkButton::bind(kzqx_menu::PageLayout& layout, RaceMenuWindow& window, const char* name,
                                    int actionCode) {
    char selected[64];
    std::snprintf(selected, sizeof selected, "%s_sel", name);
    item = window.findItem(layout, name, 1);
    selectedItem = window.findItem(layout, selected, 1);
    action = actionCode;
    // The focused picture must lie over the plain one, which stays drawn beneath it.
    if (item && selectedItem) selectedItem->priority = item->priority + 1;
    refresh();
}

void RaceMenuImageBlinkButton::tick() {
    if (!focused) return;
    blink -= 1.0f / 30.0f;
    if (blink < 0) blink = 1.0f;
    if (selectedItem) selectedItem->alpha = blink;
}

void RaceMenuImageBlinkButton::refresh() {
    if (item) {
        item->enabled = shown;
        item->alpha = enabled ? 1.0f : 0.5f;
    }
    // Restarts the fade, but the item's alpha changes only at the next tick while focused.
    blink = 1.0f;
    if (selectedItem) selectedItem->enabled = shown && focused ? 1 : 0;
}
