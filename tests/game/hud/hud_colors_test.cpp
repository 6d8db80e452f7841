// The player's HUD colours over the game's own, read from the settings file.
#include <gtest/gtest.h>

#include <cstring>

#include "game/hud/objects/hud_colors.h"
#include "pc/menus/settings_menu.h"
#include "settings_fixture.h"

TEST(HudColours, ASetColourReplacesTheGamesRedGreenBlueAndKeepsItsAlpha) {
    settings_fixture f("hud_colours");
    struct Case {
        const char* ini;
        int kind;
        uint32_t game;
        uint32_t drawn;
    };
    const Case cases[] = {
        {"", kHudColourText, 0x801880D0u, 0x801880D0u},                                   // unset: the game's
        {"[Hud]\nColorText=112233\n", kHudColourText, 0x801880D0u, 0x80332211u},          // red and blue swap
        {"[Hud]\nColorPanels=FFFFFF\n", kHudColourPanels, 0x40000000u, 0x40FFFFFFu},      // panels stay at 0x40
        {"[Hud]\nColorNeedle=00ff00\n", kHudColourNeedle, 0xFF0000C0u, 0xFF00FF00u},
        {"[Hud]\nColorText=000000\n", kHudColourText, 0x801880D0u, 0x80000000u},          // black is a colour
        {"[Hud]\nColorText=#112233\n", kHudColourText, 0x801880D0u, 0x801880D0u},         // a hash: unset
        {"[Hud]\nColorText=11223\n", kHudColourText, 0x801880D0u, 0x801880D0u},           // five digits: unset
        {"[Hud]\nColorText=1122334\n", kHudColourText, 0x801880D0u, 0x801880D0u},         // seven digits: unset
        {"[Hud]\nColorText=11223g\n", kHudColourText, 0x801880D0u, 0x801880D0u},          // not hexadecimal
        {"[Hud]\nColorText=112233\n", kHudColourMessages, 0x80C0C0C0u, 0x80C0C0C0u},      // another kind unset
        {"[Hud]\nColorText=112233\n", 21, 0x80C0C0C0u, 0x80C0C0C0u},                     // no such kind
        {"[Hud]\nColorText=112233\n", -1, 0x80C0C0C0u, 0x80C0C0C0u},
    };
    for (const Case& c : cases) {
        f.read_settings(c.ini);
        EXPECT_EQ(hud_colour_bgr(c.kind, c.game), c.drawn) << c.ini << " kind " << c.kind;
    }
    f.read_settings("");
}

#ifndef _WIN32  // on Windows the game window's own, linked with the HUD
int window_mode() { return 0; }
double gpu_refresh_rate() { return 60.0; }
void gpu_back_buffer_size(int* width, int* height) { *width = *height = 0; }
#endif

// A colour component stepped in the settings menu is the colour the next frame draws in.
TEST(HudColours, TheSettingsMenusColourRowsChangeTheDrawnColourAtOnce) {
    settings_fixture f("hud_colours_menu");
    f.read_settings("");
    int text = 0;
    while (text < settings_menu_row_count() && std::strcmp(settings_menu_row(text).label, "TEXT") != 0) ++text;
    ASSERT_LT(text, settings_menu_row_count());
    const uint32_t game = 0x80102030u;  // a place's own text colour, 0xAABBGGRR
    EXPECT_EQ(hud_colour_bgr(kHudColourText, game), game);
    settings_menu_toggle();
    settings_menu_select(text + 2);  // GREEN of the game's text colour D08018
    settings_menu_key(39, false);    // RIGHT: one up
    EXPECT_EQ(hud_colour_bgr(kHudColourText, game), 0x801881D0u);
    settings_menu_select(text + 3);  // BLUE
    settings_menu_key(37, false);    // LEFT: one down
    EXPECT_EQ(hud_colour_bgr(kHudColourText, game), 0x801781D0u);
    EXPECT_EQ(hud_colour_bgr(kHudColourMessages, game), game) << "the other kinds keep their own";
    settings_menu_key(13, false);  // ENTER: the game's blue
    settings_menu_select(text + 2);
    settings_menu_key(13, false);  // and green: the colour is the game's again, each place its own
    EXPECT_EQ(hud_colour_bgr(kHudColourText, game), game);
    settings_menu_close();
}
