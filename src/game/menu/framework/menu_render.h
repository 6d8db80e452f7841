// One frame of a menu screen drawn through the graphics library: the 640 x 448 orthographic
// view, the screen clearing, the default menu state, the page error text, then the tree by
// priority.
#pragma once

#include <cstdint>

namespace kzqx_menu {

class RootObject;

// zoom scales the view about the screen centre (1..2); overlay, when given, is the colour of a
// full-screen rectangle drawn over everything.
void drawMenuFrame(RootObject& root, float zoom = 1.0f, const uint32_t* overlay = nullptr);

}  // namespace kzqx_menu
