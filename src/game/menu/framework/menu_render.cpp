#include "game/menu/framework/menu_render.h"

#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_texture.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/menu_object.h"
#include "game/menu/framework/menu_view.h"

namespace kzqx_menu {

void drawMenuFrame(RootObject& root, float zoom, const uint32_t* overlay) {
    if (!screenShown()) return;
    rvgFieldMode(1);
    if (clearing()) {
        rvgClearColor(0);
        rvgClear(1);
    }
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgOrtho(0, 640, 448, 0, 0, 100);
    rvgMatrixMode(0);
    rvgLoadIdentity();
    if (zoom != 1.0f) {
        // Scaled about (0, 0) and moved back so that the screen centre stays in place.
        rvgScale(zoom, zoom, 1.0f);
        rvgTranslate(320.0f / zoom - 320.0f, 224.0f / zoom - 224.0f, 0.0f);
    }
    // The menus' 2-D quads are laid out in screen units: they take the zoom from the view.
    setViewZoom(zoom);
    for (MenuCapability on : {MenuCapability::Blending, MenuCapability::Texturing, MenuCapability::DepthTest,
                              MenuCapability::AlphaTest, MenuCapability::Culling})
        menuEnable(on);
    menuDisable(MenuCapability::ColourClamp);
    rvgColorMask(1, 1, 1, 1);
    rvgTexParameter(0, 1);
    rvgTexParameter(1, 0);
    rvgBlendFunc(0x44, 1);
    if (const char* error = errorText(); error && error[0]) {
        // A page error stays on a cleared screen until the view is reset.
        rvgClear(1);
        FontDict::setFace("sq_9#1");
        FontDict::setColor(0x80808080u);
        FontDict::setAlign(0);
        FontDict::locatef(32, 96);
        FontDict::printf("%s", error);
    }
    root.drawChildren();
    setViewZoom(1.0f);  // the overlay covers the whole screen whatever the zoom
    if (overlay) {
        rvgLoadIdentity();
        // A flat veil: blended over the page, untextured (with texturing on it would take its
        // colour from whatever texture was bound last).
        menuDisable(MenuCapability::Texturing);
        menuEnable(MenuCapability::Blending);
        static constexpr float kScreen[8] = {0, 0, 640, 0, 640, 448, 0, 448};
        const uint32_t colours[4] = {*overlay, *overlay, *overlay, *overlay};
        rvgDrawFan2D(kScreen, nullptr, colours, 4);
    }
}

}  // namespace kzqx_menu
