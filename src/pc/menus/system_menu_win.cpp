// The system menu's pass over the picture: the controllers' buttons and the panel drawn through
// the overlay, once per presented frame.
#include "devices/overlay/overlay.h"
#include "devices/pads/gamepad.h"
#include "files/settings/hotkeys.h"
#include "pc/menus/system_menu.h"

namespace {
const int k_system_menu_hotkey = 1;
}

void system_menu_frame(ID3D11RenderTargetView* view) {
    if (!system_menu_is_open()) return;
    // An unreadable pad leaves its mask at 0, which system_menu_input takes as all buttons
    // released.
    uint16_t masks[2] = {};
    for (int port = 0; port < 2; ++port) {
        ConsolePadForm form;
        if (gamepad_state(port, &form)) masks[port] = form.buttons;
    }
    // Input is handled before the view is checked, so the menu still answers the pads when there
    // is nothing to draw on. It may close the menu, hence the second test of system_menu_is_open.
    system_menu_input(masks);
    if (!view || !system_menu_is_open() || !overlay_begin_frame()) return;

    SystemMenuPanelInput in;
    in.text_cells = overlay_text_cells;
    char key[64];
    hotkey_text(k_system_menu_hotkey, key, sizeof key);
    in.key_text = key;
    const char* labels[5];
    gamepad_button_labels(labels);
    in.select_label = labels[0];
    in.close_label = labels[1];
    int width = 0, height = 0;
    overlay_size(&width, &height);
    // The panel comes back empty if the menu was closed since the test above; overlay_end still
    // runs to match the begun frame.
    for (const SystemMenuPiece& p : system_menu_panel(width, height, in)) {
        if (p.is_text)
            overlay_text(p.left, p.top, p.scale, p.text.c_str(), p.colour);
        else
            overlay_rect(p.left, p.top, p.width, p.height, p.colour);
    }
    overlay_end(view);
}
