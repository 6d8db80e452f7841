// The menus' screen blur: the picture drawn so far averaged over eight shifted copies, through a
// buffer of its own in graphics memory. Its two widths (x and y, in pixels) are the object's blur
// widths, which operator programs set.
#pragma once

#include <cstdint>

#include "game/menu/framework/menu_object.h"

namespace kzqx_menu {

class Blur2D : public Transitive {
public:
    // The eight tap offsets, multiplied by the two widths.
    static const float kTaps[8][2];

    void draw() override;
};

// The blur's fixed programs: the widths raised to 4 pixels over four frames, and lowered back.
namespace programs {
extern const Operation blurStart[];
extern const Operation blurEnd[];
}  // namespace programs

}  // namespace kzqx_menu
