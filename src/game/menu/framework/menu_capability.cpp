#include "game/menu/framework/menu_capability.h"

#include "game/gl/gl_context.h"

namespace kzqx_menu {

namespace {

struct CapabilityPair {
    MenuCapability menu;
    int library;
};

// The library's numbers: 2 texture mapping, 4 alpha test, 5 depth test, 6 alpha blending, 12
// colour clamp, 15 face culling.
constexpr CapabilityPair kCapabilities[] = {
    {MenuCapability::AlphaTest, 4},   {MenuCapability::Blending, 6},     {MenuCapability::DepthTest, 5},
    {MenuCapability::Texturing, 2},   {MenuCapability::ColourClamp, 12}, {MenuCapability::Culling, 15},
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
