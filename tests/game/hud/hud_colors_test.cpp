// The player's HUD colours over the game's own, read from the settings file.
#include <gtest/gtest.h>

#include "game/hud/hud_colors.h"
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
