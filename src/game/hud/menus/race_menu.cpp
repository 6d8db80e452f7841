/*
 * Loads a menu page once and brackets the drawing of menus over the race frame. raceMenuBeginDraw
 * pushes both matrix stacks and sets the drawing state, and raceMenuEndDraw must follow it to pop
 * them. The scissor and colour helpers translate page values into those the drawing and the items
 * take.
 */
#include "game/hud/menus/race_menu.h"

#include <cstdint>
#include <cstdio>

#include "base/stdlib/game_printf.h"
#include "game/fonts/font_dict.h"
#include "game/fonts/widescreen.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_matrix.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_view.h"
#include "game/services/flow_services.h"

RaceMenu::~RaceMenu() {
    if (loaded) layout.unload();
}

int RaceMenu::load(const char* file, const char* page) {
    if (loaded) return 1;
    char path[64];
    const int n = std::snprintf(path, sizeof path, "menu/%s/%s.pmb", kzqx_menu::menuRegion(), file ? file : "");
    // A cut-off path is refused before the layout is asked to load it.
    if (n <= 0 || n >= int(sizeof path) || !layout.load(path)) {
        gamePrintf("PC: race menu: no page file \"%s\"\n", path);
        return 0;
    }
    if (!layout.selectPage(page, 0)) {
        gamePrintf("PC: race menu: \"%s\" has no page \"%s\"\n", path, page ? page : "");
        // The layout is released here because the destructor unloads only when loaded is set; a
        // later call can then try again.
        layout.unload();
        return 0;
    }
    loaded = 1;
    return 1;
}

void raceMenuBeginDraw(FrameBuffer* frame) {
    if (frame) frame->drawInto();
    rvgMatrixMode(1);
    rvgPushMatrix();
    rvgLoadIdentity();
    // On a wider window the menu stays centred, as the head-up display does.
    const float offset = widescreen_x_offset();
    rvgOrtho(-offset, 640.0f + offset, 448.0f, 0.0f, -1.0f, 1.0f);
    rvgMatrixMode(0);
    rvgPushMatrix();
    rvgLoadIdentity();
    kzqx_menu::setViewZoom(1.0f);
    using kzqx_menu::MenuCapability;
    for (MenuCapability on : {MenuCapability::Blending, MenuCapability::Texturing, MenuCapability::AlphaTest})
        kzqx_menu::menuEnable(on);
    // The race's depth buffer holds the scene: the menu is drawn over it whatever its depth.
    kzqx_menu::menuDisable(MenuCapability::DepthTest);
    kzqx_menu::menuDisable(MenuCapability::Culling);
    rvgBlendFunc(0x44, 1);
}

void raceMenuEndDraw() {
    // The font scale and origin are shared by all text, so they must not carry over from the menu
    // into later drawing.
    FontDict::setLayoutScale(1.0f);
    FontDict::setOrigin(0.0f, 0.0f);
    rvgMatrixMode(1);
    rvgPopMatrix();
    rvgMatrixMode(0);
    rvgPopMatrix();
    rvgBlendFunc(0x44, 0.5f);
    kzqx_menu::menuEnable(kzqx_menu::MenuCapability::Texturing);
}

void raceMenuItemShow(kzqx_menu::Item* item, int flag) {
    if (item) item->enabled = flag ? 1 : 0;
}

namespace {

// A screen coordinate as the scissor takes it; one outside the 32-bit range becomes -2^31.
int scissorUnit(float v) {
    // Written as a negated range test so that NaN fails it too; converting such a value to int
    // would be undefined.
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return int(v);
}

}  // namespace

void raceMenuScissor(float x, float y, float width, float height) {
    const float sx = widescreen_2d_scale_x(), sy = widescreen_2d_scale_y();
    const float ox = widescreen_center_x(), oy = widescreen_center_y();
    const float w = sx * width, h = sy * height;
    // The rectangle's centre is scaled about the menu's centre (320, 224), then half the scaled
    // size is taken off. With scale 0.75 and centre 320, x 100 and width 200 give 320 - 90 - 75 =
    // 155.
    const float left = ox + sx * (x + width / 2 - 320.0f) - w / 2;
    const float top = oy + sy * (y + height / 2 - 224.0f) - h / 2;
    rvgScissor(scissorUnit(left), scissorUnit(top), scissorUnit(w), scissorUnit(h));
}

void raceMenuScissorReset() { rvgScissor(0, 0, 640, 448); }

bool raceMenuReadColour(float colour[4], const kzqx_menu::PageLayout& layout, const char* name, int corner) {
    const kzqx_menu::ItemRecord record = layout.findItem(name);
    if (!record || !record.hasColours()) return false;
    // Byte 255 becomes 0.5, byte 0 stays 0.
    for (int k = 0; k < 4; ++k) colour[k] = float(record.colourByte(corner, k)) / 255.0f * 0.5f;
    return true;
}

void raceMenuItemColour(const float colour[4], kzqx_menu::Item* item) {
    // Red, green and blue are doubled back to the 0..1 range, while alpha is passed on unchanged.
    if (item) item->setTextColour(kzqx_menu::Colour::pack(colour[0] * 2, colour[1] * 2, colour[2] * 2, colour[3]));
}
