#include "game/hud/objects/hud_colors.h"

#include "files/settings/settings.h"

uint32_t hud_colour_bgr(int kind, uint32_t gameColour) {
    // Read each time: a colour changed in the settings menu shows in the next frame.
    const int32_t set = settings_hud_color_override(kind);
    if (set < 0) return gameColour;
    const uint32_t rgb = uint32_t(set);
    const uint32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    return (gameColour & 0xFF000000u) | (blue << 16) | (green << 8) | red;
}
