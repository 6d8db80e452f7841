/*
 * Moves the focus along a list of buttons from the pad and records decide and cancel for the
 * owner. handlePad steps the layer, reads the pad, changes index, and then lets refresh carry the
 * index over to the buttons' focused flags.
 */
#include "game/hud/menus/race_menu_select.h"

#include "game/control/control.h"
#include "game/menu/framework/menu_sound.h"

namespace {
// The menus' auto-repeat: a held direction moves again after 30 frames, then every 3.
constexpr int kRepeatDelay = 30, kRepeatInterval = 3;
}  // namespace

void RaceMenuSelectWindow::setButtons(RaceMenuButton* const* list, int n, int focus) {
    // The count is held to 0..8 and unused slots are null. The focus index is taken as given; one
    // outside the list leaves no button focused.
    count = n < 0 ? 0 : n > kMaxButtons ? kMaxButtons : n;
    for (int i = 0; i < kMaxButtons; ++i) buttons[i] = i < count ? list[i] : nullptr;
    index = focus;
    refresh();
}

void RaceMenuSelectWindow::handlePad(Control& control) {
    root.update();
    const uint32_t pressed = control.pressed();
    decided = (pressed & kControlDecide) ? 1 : 0;
    // Decide wins when both are pressed in one frame.
    cancelled = !decided && (pressed & kControlCancel) ? 1 : 0;
    const bool up = control.repeat(kControlUp, kRepeatDelay, kRepeatInterval) != 0;
    const bool down = control.repeat(kControlDown, kRepeatDelay, kRepeatInterval) != 0;
    const bool left = control.repeat(kControlLeft, kRepeatDelay, kRepeatInterval) != 0;
    const bool right = control.repeat(kControlRight, kRepeatDelay, kRepeatInterval) != 0;
    anyInput = up || down || left || right || decided || cancelled ? 1 : 0;
    // The flag silences only decide and cancel; the move sound below plays regardless.
    if (sounds) {
        if (decided) kzqx_menu::playSe(7);
        else if (cancelled) kzqx_menu::playSe(1);
    }
    if (index > 0 && (up || left)) {
        --index;  // upwards even onto a button that cannot be used
        // A disabled next button blocks the way down; it is not skipped in favour of one further
        // on.
        kzqx_menu::playSe(3);
    } else if (index < count - 1 && (down || right) && buttons[index + 1]->enabled) {
        ++index;
        kzqx_menu::playSe(3);
    }
    refresh();  // the focus follows the index
}

void RaceMenuSelectWindow::refresh() {
    for (int i = 0; i < count; ++i) {
        const int32_t focus = i == index ? 1 : 0;
        // Refreshing only on a change matters, since a picture button's refresh restarts its
        // blink.
        if (buttons[i]->focused != focus) {
            buttons[i]->focused = focus;
            buttons[i]->refresh();
        }
    }
    for (int i = 0; i < count; ++i) buttons[i]->tick();
}
