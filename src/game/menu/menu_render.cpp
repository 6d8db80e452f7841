/*
 * Puts the graphics library into the fixed state a menu screen is drawn under, then lets the
 * object tree draw itself on top of it.
 */
#include "game/menu/menu_render.h"

#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_texture.h"
#include "game/menu/menu_object.h"
#include "game/menu/menu_view.h"

namespace kzqx_menu {

void drawMenuFrame(RootObject& root) {
    if (!screenShown()) return;
    rvgFieldMode(1);
    if (clearing()) {
        rvgClearColor(0);
        rvgClear(1);
    }
    rvgMatrixMode(1);
    rvgLoadIdentity();
    // Bottom is 448 and top is 0, so y grows downwards from the upper left corner.
    rvgOrtho(0, 640, 448, 0, 0, 100);
    rvgMatrixMode(0);
    rvgLoadIdentity();
    for (int cap : {4, 6, 5, 3, 15}) rvgEnable(cap);
    rvgDisable(12);
    rvgColorMask(1, 1, 1, 1);
    rvgTexParameter(0, 1);
    rvgTexParameter(1, 0);
    rvgBlendFunc(0x44, 1);
    root.drawChildren();
}

}  // namespace kzqx_menu
