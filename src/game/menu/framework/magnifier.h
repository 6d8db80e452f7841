// The magnifier of map pages: everything drawn between its begin (priority -1) and its end
// (priority 20) is scaled by its zoom so that its centre lands on the screen centre; the
// texts' layout takes the same scale and origin.
#pragma once

#include "game/menu/framework/menu_object.h"
#include "game/menu/framework/menu_view.h"

namespace kzqx_menu {

class MagScrBegin : public Object {
public:
    MagScrBegin() { priority = -1; }
    void draw() override;
    float zoom = 1, x = 320, y = 224;
};

class MagScrEnd : public Object {
public:
    explicit MagScrEnd(MagScrBegin* begin) : begin(begin) { priority = 20; }
    void draw() override;
    MagScrBegin* begin;
};

// The view the magnifier left in place (restored by the end).

}  // namespace kzqx_menu
