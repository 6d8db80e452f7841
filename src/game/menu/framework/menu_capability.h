// The menus' drawing switches. The menus' own code numbers them differently from the graphics
// library (the menus' 4 is blending and 6 texturing; the library's 4 is the alpha test and 6
// blending), so every menu switch goes through this one table.
#pragma once

namespace kzqx_menu {

// By the menus' own numbers.
enum class MenuCapability : int {
    AlphaTest = 3,
    Blending = 4,
    DepthTest = 5,
    Texturing = 6,
    ColourClamp = 12,
    Culling = 15,
};

// The graphics library's number for a menu switch.
int libraryCapability(MenuCapability capability);

void menuEnable(MenuCapability capability);
void menuDisable(MenuCapability capability);

}  // namespace kzqx_menu
