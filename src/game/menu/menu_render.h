// One frame of a menu screen drawn through the graphics library: the 640 x 448 orthographic
// view, the screen clearing, the default menu state, then the tree by priority.
#pragma once

namespace kzqx_menu {

class RootObject;

void drawMenuFrame(RootObject& root);

}  // namespace kzqx_menu
