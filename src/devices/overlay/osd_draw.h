// The on-screen displays drawn over the shown picture on the back buffer, each in a pass of its
// own, and the fixed order in which the present step draws them all.
#pragma once

struct ID3D11RenderTargetView;

void challenge_osd_draw(ID3D11RenderTargetView* view);
void perf_overlay_render(ID3D11RenderTargetView* view);
void frame_step_draw(ID3D11RenderTargetView* view);
void osd_notice_draw(ID3D11RenderTargetView* view);
void song_osd_draw(ID3D11RenderTargetView* view);
void cockpit_osd_draw(ID3D11RenderTargetView* view);
void texture_menu_draw(ID3D11RenderTargetView* view);

// The settings and system menus lie in a layer above the overlay: the program's wiring hands in
// their passes (until then they draw nothing; the system menu's also takes the controllers'
// input then).
struct overlay_menu_draws {
    void (*settings_menu)(ID3D11RenderTargetView* view);
    void (*system_menu)(ID3D11RenderTargetView* view);
};
void overlay_set_menu_draws(const overlay_menu_draws& draws);

// Every display in order: the challenge lines, the settings menu, the system menu, the
// performance monitor, the frame step, the notice, the song list, the adjustment panel and the
// texture menu.
void osd_draw_all(ID3D11RenderTargetView* back);
