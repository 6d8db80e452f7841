#include "game/menu/framework/magnifier.h"

#include "game/fonts/font_dict.h"

namespace kzqx_menu {

namespace {
ViewTransform g_saved;
}  // namespace


void MagScrBegin::draw() {
    // Scaled by the zoom and moved by (320 / zoom - x, 224 / zoom - y), on top of the screen's
    // own zoom.
    g_saved = viewTransform();
    const ViewTransform& v = g_saved;
    const float mx = (320.0f / zoom - x) * zoom, my = (224.0f / zoom - y) * zoom;
    setViewTransform({zoom * v.scale, mx * v.scale + v.offsetX, my * v.scale + v.offsetY});
    FontDict::setLayoutScale(zoom);
    FontDict::setOrigin(320.0f / zoom - x, 224.0f / zoom - y);
}

void MagScrEnd::draw() {
    FontDict::setLayoutScale(1);
    FontDict::setOrigin(0, 0);
    setViewTransform(g_saved);
}

}  // namespace kzqx_menu
