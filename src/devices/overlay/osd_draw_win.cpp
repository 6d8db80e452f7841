// The present step's passes of the on-screen displays laid out in devices/osd: each opens an
// overlay frame of its own, draws its panel's pieces and closes the frame onto the back buffer.
#include "devices/overlay/osd_draw.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/log/service_hooks.h"
#include "base/ui_text/ui_text.h"
#include "devices/gpu/gpu.h"
#include "devices/osd/challenge_osd.h"
#include "devices/osd/cockpit_osd.h"
#include "devices/osd/frame_step.h"
#include "devices/osd/osd_notice.h"
#include "devices/osd/perf_monitor.h"
#include "devices/osd/song_osd.h"
#include "devices/osd/texture_menu.h"
#include "devices/overlay/overlay.h"
#include "devices/pads/gamepad.h"
#include "devices/pads/hotkey_hint.h"
#include "files/settings/hotkeys.h"
#include "files/settings/settings.h"

namespace {

using PanelOfSize = std::vector<OsdPiece> (*)(int width, int height, void* context);

// Runs one complete overlay frame. The panel function has no captures and gets its data through
// context, which needs to live only until this returns. A frame width of 0 selects the back
// buffer's size.
void draw_panel(ID3D11RenderTargetView* view, PanelOfSize panel, void* context, int frame_width = 0,
                int frame_height = 0) {
    // When no frame could be opened, the panel is not even built and overlay_end is not needed.
    if (frame_width > 0 ? !overlay_begin(frame_width, frame_height) : !overlay_begin_frame()) return;
    int width = 0, height = 0;
    // The size is read back because overlay_begin_frame finds it out by itself.
    overlay_size(&width, &height);
    for (const OsdPiece& p : panel(width, height, context)) {
        if (p.is_text)
            overlay_text(p.left, p.top, p.scale, p.text.c_str(), p.colour);
        else
            overlay_rect(p.left, p.top, p.width, p.height, p.colour);
    }
    // Each opened frame must reach this call, which unmaps the vertex buffer and submits the draw.
    overlay_end(view);
}

void no_menu(ID3D11RenderTargetView*) {}
// Functions that do nothing stand in for the menus, so osd_draw_all can call both pointers without
// testing them.
const overlay_menu_draws k_menu_stand_ins{no_menu, no_menu};
overlay_menu_draws g_menus = k_menu_stand_ins;
const service_hook k_menu_draw_names[] = {
    KZ8_SERVICE_HOOK(overlay_menu_draws, settings_menu, "overlay.menus.settingsMenu"),
    KZ8_SERVICE_HOOK(overlay_menu_draws, system_menu, "overlay.menus.systemMenu"),
};
const bool g_menu_draws_listed = service_hooks_listed<g_menus>(&k_menu_stand_ins, k_menu_draw_names);

std::string hotkey_key_text(int n) {
    char text[64];
    hotkey_text(n, text, sizeof text);
    return text;
}

}  // namespace

void osd_notice_draw(ID3D11RenderTargetView* view) {
    std::string text;
    // The text is filled in by the same call that decides whether a notice is due, then lent to
    // the panel by address.
    if (!osd_notice_shown(osd_now_ns(), &text)) return;
    draw_panel(
        view,
        [](int width, int height, void* context) {
            return osd_notice_panel(*static_cast<std::string*>(context), width, height, overlay_text_cells);
        },
        &text);
}

void perf_overlay_render(ID3D11RenderTargetView* view) {
    if (!view || perf_overlay_mode() == 0) return;
    draw_panel(
        view,
        [](int width, int height, void*) {
            PerfDisplayInfo info;
            bool vsync = false;
            gpu_present_state(&vsync, &info.tearing, &info.fullscreen);
            info.refresh_hz = gpu_refresh_rate();
            // The interval shown is at least 1 while presents are synchronised, even if the
            // setting says 0, and 0 whenever they are not.
            info.vsync = vsync ? std::max(1, settings_vsync()) : 0;
            info.frame_cap_ms = settings_frame_cap();
            return perf_monitor_panel(perf_overlay_mode(), width, height, info, overlay_text_cells);
        },
        nullptr);
}

void frame_step_draw(ID3D11RenderTargetView* view) {
    if (!frame_step_paused()) return;
    draw_panel(
        view,
        [](int width, int height, void*) {
            return frame_step_panel(osd_now_ns(), width, height, hotkey_key_text(4), hotkey_key_text(5),
                                    overlay_text_cells);
        },
        nullptr);
}

void song_osd_draw(ID3D11RenderTargetView* view) {
    if (!song_osd_open()) return;
    draw_panel(
        view,
        [](int width, int height, void*) {
            // Numbers and words are paired by position, so hotkey 10 goes with PREVIOUS, 11 with
            // NEXT and 9 with CLOSE. Both arrays must be reordered together.
            static const int hotkeys[3] = {10, 11, 9};
            static const char* const words[3] = {"PREVIOUS", "NEXT", "CLOSE"};
            std::string hints;
            for (int i = 0; i < 3; ++i) {
                std::string hint = hotkey_hint(hotkeys[i], ui_text_tr(words[i]));
                // An empty hint is skipped before the separator is added, so the remaining hints
                // are joined without a double gap.
                if (hint.empty()) continue;
                hints += (hints.empty() ? "" : "   ") + hint;
            }
            return song_osd_panel(osd_now_ns(), width, height, hints, overlay_text_cells);
        },
        nullptr);
}

void challenge_osd_draw(ID3D11RenderTargetView* view) {
    if (!challenge_osd_shown()) return;
    draw_panel(
        view,
        [](int width, int height, void*) {
            bool on[k_challenge_modes];
            // The switches are read again for each draw, so a changed setting shows in the next
            // frame.
            for (int m = 0; m < k_challenge_modes; ++m) on[m] = settings_challenge_on(m);
            return challenge_osd_panel(on, width, height, overlay_text_cells);
        },
        nullptr);
}

void cockpit_osd_draw(ID3D11RenderTargetView* view) {
    const int64_t now = osd_now_ns();
    if (!view || !cockpit_osd_shown(now)) return;
    // The input persists between calls. The initialiser runs once, at the first draw that gets
    // this far, so the three button words stay as they were then; the fields below are refreshed
    // for each draw.
    static CockpitPanelInput in = [] {
        CockpitPanelInput first;
        const char* labels[5];
        gamepad_button_labels(labels);
        first.save_word = labels[0];
        first.cancel_word = labels[1];
        first.reset_word = labels[3];
        return first;
    }();
    in.now_ns = now;
    in.split_screen = settings_split_screen();
    // The seven entries belong to the consecutive hotkeys 13 to 19, in that order.
    for (int i = 0; i < 7; ++i) {
        in.buttons[i] = hotkey_hint_button_text(13 + i);
        in.keys[i] = hotkey_hint_key_text(13 + i);
    }
    // Two players on two screens: player 2's panel on the second screen.
    in.own_screen = cockpit_osd_two_players(now) && in.split_screen == 2 && gpu_screen_count() > 1;
    // Zeros make draw_panel use the back buffer's size. Only player index 1 with an existing
    // second view switches target, and view and size change together because pixel positions are
    // scaled by that size.
    int width = 0, height = 0;
    if (in.own_screen && cockpit_osd_player() == 1 && gpu_screen_view(1)) {
        view = gpu_screen_view(1);
        gpu_screen_size(1, &width, &height);
    }
    draw_panel(
        view,
        [](int w, int h, void* context) {
            // The context is the static input itself, so the size known only after the frame has
            // opened can be written into it before layout.
            CockpitPanelInput& input = *static_cast<CockpitPanelInput*>(context);
            input.width = w, input.height = h;
            return cockpit_osd_panel(input, overlay_text_cells);
        },
        &in, width, height);
}

void texture_menu_draw(ID3D11RenderTargetView* view) {
    // Polling comes before the open test, so a finished refresh is announced with the menu closed
    // too. Since osd_draw_all draws notices earlier in its order, one posted here appears with the
    // next present.
    texture_menu_poll_refresh();
    if (!view || !texture_menu_is_open()) return;
    draw_panel(
        view,
        [](int width, int height, void*) {
            return texture_menu_panel(osd_now_ns(), width, height, hotkey_key_text(20), overlay_text_cells);
        },
        nullptr);
}

// The structure is copied, so the caller's may go away. Both pointers must be non-null, as
// osd_draw_all calls them untested.
void overlay_set_menu_draws(const overlay_menu_draws& draws) { g_menus = draws; }

// Each pass blends onto what the earlier ones left, so a later display covers an earlier one where
// they overlap. The passes must run one after another because they share the overlay's single
// buffer and frame state.
void osd_draw_all(ID3D11RenderTargetView* back) {
    challenge_osd_draw(back);
    g_menus.settings_menu(back);
    g_menus.system_menu(back);
    perf_overlay_render(back);
    frame_step_draw(back);
    osd_notice_draw(back);
    song_osd_draw(back);
    cockpit_osd_draw(back);
    texture_menu_draw(back);
}
