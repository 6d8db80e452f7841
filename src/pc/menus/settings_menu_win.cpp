// The settings menu's overlay pass: once per presented frame, the pads polled and the menu drawn
// while it is open, then the pending notice at the top of the picture.
#include "devices/overlay/overlay.h"
#include "devices/pads/gamepad.h"
#include "files/settings/hotkeys.h"
#include "files/settings/settings_menu_notice.h"
#include "pc/menus/settings_menu.h"

namespace {

void draw_pieces(const std::vector<OsdPiece>& pieces) {
    for (const OsdPiece& p : pieces) {
        if (p.is_text)
            overlay_text(p.left, p.top, p.scale, p.text.c_str(), p.colour);
        else
            overlay_rect(p.left, p.top, p.width, p.height, p.colour);
    }
}

// Draws the notice in an overlay frame of its own, so callers run it outside any other begin and
// end pair. Nothing is drawn once the notice's time is over or when the overlay can't begin.
void draw_notice(ID3D11RenderTargetView* target) {
    if (!settings_menu_notice_shown_at(settings_menu_now_ms())) return;
    const std::string text = settings_menu_notice_current().text;
    if (!overlay_begin_frame()) return;
    int width = 0, height = 0;
    overlay_size(&width, &height);
    draw_pieces(settings_menu_notice_panel(text, width, height, overlay_text_cells));
    overlay_end(target);
}

}  // namespace

void settings_menu_render(ID3D11RenderTargetView* target) {
    if (!target) return;
    if (!settings_menu_is_open()) {
        if (settings_menu_notice_current().active) draw_notice(target);
        return;
    }
    SettingsMenuFrameInput in;
    for (int port = 0; port < 2; ++port) {
        ConsolePadForm form;
        // A pad that can't be read keeps the default entry in in.pads instead of taking an
        // unfilled form.
        if (gamepad_state(port, &form)) in.pads[port] = form.buttons;
    }
    in.cells = overlay_text_cells;
    char key[64];
    hotkey_text(0, key, sizeof key);
    in.key_text = key;
    const char* labels[5];
    gamepad_button_labels(labels);
    in.enter_label = labels[0];
    in.close_label = labels[1];
    in.guide_label = labels[4];
    // The frame is worked out even when the overlay can't begin, with a size of 0 by 0, so the
    // pads read above still reach settings_menu_frame.
    const bool began = overlay_begin_frame();
    int width = 0, height = 0;
    if (began) overlay_size(&width, &height);
    const SettingsMenuFrame frame = settings_menu_frame(in, width, height);
    if (!frame.drawn) {
        // A frame that was begun is ended even with nothing to draw; no pieces were added, so the
        // target is null.
        if (began) overlay_end(nullptr);
        return;
    }
    draw_pieces(frame.pieces);
    overlay_end(target);
    draw_notice(target);
}
