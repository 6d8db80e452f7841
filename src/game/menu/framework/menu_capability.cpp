/*
 * Switches drawing states for the menus by translating each menu number through one table and
 * calling the graphics library with the result.
 */
#include "game/menu/framework/menu_capability.h"

#include "game/gl/gl_context.h"

namespace kzqx_menu {

namespace {

struct CapabilityPair {
    MenuCapability menu;
    int library;
};

// Searched by value, so the order of rows is free. A switch added to the enum needs a row here, or
// libraryCapability returns 0 for it.
constexpr CapabilityPair kCapabilities[] = {
    {MenuCapability::AlphaTest, kRvgAlphaTest}, {MenuCapability::Blending, kRvgBlending},
    {MenuCapability::DepthTest, kRvgDepthTest}, {MenuCapability::Texturing, kRvgTexturing},
    {MenuCapability::ColourClamp, kRvgColourClamp}, {MenuCapability::Culling, kRvgCulling},
};

}  // namespace

int libraryCapability(MenuCapability capability) {
    for (const CapabilityPair& p : kCapabilities)
        if (p.menu == capability) return p.library;
    return 0;  // a number without a row changes nothing in the library
}

void menuEnable(MenuCapability capability) { rvgEnable(libraryCapability(capability)); }
void menuDisable(MenuCapability capability) { rvgDisable(libraryCapability(capability)); }

}  // namespace kzqx_menu
