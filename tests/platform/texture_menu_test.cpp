// The texture menu's keys, rows, layout and what it shows while no replacement engine runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/ui_text/ui_text.h"
#include "devices/osd/osd_notice.h"
#include "devices/osd/texture_menu.h"
#include "files/settings/settings.h"

namespace texture_menu_cases {

int plain_cells(const char* text) { return int(std::strlen(text)); }

const int64_t k_sec = 1000000000;
enum { k_back = 8, k_enter = 13, k_escape = 27, k_page_down = 34, k_left = 37, k_up = 38, k_right = 39, k_down = 40 };

class TextureMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ui_text_set_language(0);
        settings_set_textures_replace(true);
        settings_set_textures_dump(0);
        settings_set_textures_pre_cache(false);
        settings_set_textures_compress(false);
        texture_menu_close();
        texture_menu_message_at("", 0);
        texture_menu_toggle();
    }
    void TearDown() override { texture_menu_close(); }

    static std::vector<std::string> texts(int64_t now) {
        std::vector<std::string> out;
        for (const OsdPiece& p : texture_menu_panel(now, 1920, 1080, "F10", plain_cells))
            if (p.is_text) out.push_back(p.text);
        return out;
    }
    static bool shows(const std::string& text, int64_t now) {
        std::vector<std::string> t = texts(now);
        return std::find(t.begin(), t.end(), text) != t.end();
    }
};

TEST_F(TextureMenu, LayoutAtTheTopLeft) {
    std::vector<OsdPiece> p = texture_menu_panel(0, 1920, 1080, "F10", plain_cells);
    // Scale 2. Widest label 12 cells (144), widest value "ENTER" (60): rows 288 wide; the widest
    // line the hint, 40 cells (480): panel 24 + 480 wide, 24 + 20 + 8 + 5 * 20 + 8 + 3 * 20 high.
    ASSERT_EQ(p.size(), 2u + 1u + 4u + 10u + 3u);
    auto rect_is = [](const OsdPiece& r, float x, float y, float w, float h, uint32_t colour) {
        EXPECT_FALSE(r.is_text);
        EXPECT_EQ(r.left, x); EXPECT_EQ(r.top, y); EXPECT_EQ(r.width, w); EXPECT_EQ(r.height, h);
        EXPECT_EQ(r.colour, colour);
    };
    auto text_is = [](const OsdPiece& t, float x, float y, const char* text, uint32_t colour) {
        EXPECT_TRUE(t.is_text);
        EXPECT_EQ(t.left, x) << text; EXPECT_EQ(t.top, y) << text;
        EXPECT_EQ(t.text, text); EXPECT_EQ(t.colour, colour) << text; EXPECT_EQ(t.scale, 2) << text;
    };
    rect_is(p[0], 16, 16, 504, 220, 0xC8000000u);
    rect_is(p[1], 16, 16, 4, 220, 0xFF50C8FFu);
    text_is(p[2], 28, 28, "TEXTURES", 0xC850C8FFu);
    // The current row: highlight, markers, then label and value in the accent colour.
    rect_is(p[3], 20, 53, 500, 20, 0x2850C8FFu);
    text_is(p[4], 28, 56, ">", 0xFF50C8FFu);
    text_is(p[5], 214, 56, "<", 0xFF50C8FFu);
    text_is(p[6], 262, 56, ">", 0xFF50C8FFu);
    text_is(p[7], 52, 56, "REPLACEMENTS", 0xFF50C8FFu);
    text_is(p[8], 232, 56, "ON", 0xFF50C8FFu);
    const char* const rows[4][2] = {{"DUMPING", "OFF"}, {"PRE-CACHE", "OFF"}, {"COMPRESSION", "OFF"}, {"REFRESH", "ENTER"}};
    for (int i = 0; i < 4; ++i) {
        text_is(p[9 + 2 * i], 52, 76.0f + 20 * i, rows[i][0], 0xFFE6E6E6u);
        text_is(p[10 + 2 * i], 232, 76.0f + 20 * i, rows[i][1], 0xFFE6E6E6u);
    }
    text_is(p[17], 28, 164, "FOLDERS: BEING LISTED", 0xFFE6E6E6u);
    text_is(p[18], 28, 184, "DUMPS: 0 WRITTEN", 0xFFE6E6E6u);
    text_is(p[19], 28, 204, "UP / DOWN  LEFT / RIGHT  F10 / ESC CLOSE", 0xFF969696u);

    // Without a key for the hotkey the hint has no key; a closed menu draws nothing.
    std::vector<OsdPiece> q = texture_menu_panel(0, 1920, 1080, "", plain_cells);
    EXPECT_EQ(q.back().text, "UP / DOWN  LEFT / RIGHT  ESC CLOSE");
    texture_menu_close();
    EXPECT_TRUE(texture_menu_panel(0, 1920, 1080, "F10", plain_cells).empty());
}

TEST_F(TextureMenu, KeysMoveChangeAndClose) {
    EXPECT_TRUE(texture_menu_is_open());
    EXPECT_EQ(texture_menu_row(), 0);
    EXPECT_TRUE(texture_menu_key(k_up, false));
    EXPECT_EQ(texture_menu_row(), 4);
    EXPECT_TRUE(texture_menu_key(k_down, true));
    EXPECT_EQ(texture_menu_row(), 0);
    // Right on REPLACEMENTS flips once; held down it does not flip again.
    EXPECT_TRUE(texture_menu_key(k_right, false));
    EXPECT_FALSE(settings_textures_replace());
    EXPECT_TRUE(texture_menu_key(k_right, true));
    EXPECT_FALSE(settings_textures_replace());
    // DUMPING: Left from OFF is ALL, Right at ALL wraps to OFF, Enter steps on to SELECT, which
    // adds the TEXTURE row; Left on SELECT takes it away again and the row comes back to DUMPING.
    texture_menu_key(k_down, false);
    texture_menu_key(k_left, false);
    EXPECT_EQ(settings_textures_dump(), 2);
    texture_menu_key(k_right, false);
    EXPECT_EQ(settings_textures_dump(), 0);
    texture_menu_key(k_enter, false);
    EXPECT_EQ(settings_textures_dump(), 1);
    for (int i = 0; i < 4; ++i) texture_menu_key(k_down, false);
    EXPECT_EQ(texture_menu_row(), 5);
    texture_menu_action(1, -1);
    EXPECT_EQ(settings_textures_dump(), 0);
    EXPECT_EQ(texture_menu_row(), 1);
    // PRE-CACHE and COMPRESSION flip with Enter, not on a repeat.
    texture_menu_key(k_down, false);
    texture_menu_key(k_enter, true);
    EXPECT_FALSE(settings_textures_pre_cache());
    texture_menu_key(k_enter, false);
    EXPECT_TRUE(settings_textures_pre_cache());
    texture_menu_key(k_down, false);
    texture_menu_key(k_left, false);
    EXPECT_TRUE(settings_textures_compress());
    EXPECT_TRUE(shows("COMPRESSION: FOR THE FILES LOADED FROM NOW ON", osd_now_ns()));
    // Page Down outside select mode changes nothing but is taken; other keys are not.
    EXPECT_TRUE(texture_menu_key(k_page_down, false));
    EXPECT_EQ(texture_menu_row(), 3);
    EXPECT_FALSE(texture_menu_key('A', false));
    // Esc held from before does not close; Backspace does; closed, the menu takes no key.
    EXPECT_TRUE(texture_menu_key(k_escape, true));
    EXPECT_TRUE(texture_menu_is_open());
    EXPECT_TRUE(texture_menu_key(k_back, false));
    EXPECT_FALSE(texture_menu_is_open());
    EXPECT_FALSE(texture_menu_key(k_down, false));
    // Reopened, the row is kept while it exists; a TEXTURE row gone since puts it back to 0.
    texture_menu_toggle();
    EXPECT_EQ(texture_menu_row(), 3);
    settings_set_textures_dump(1);
    for (int i = 0; i < 2; ++i) texture_menu_key(k_down, false);
    EXPECT_EQ(texture_menu_row(), 5);
    texture_menu_close();
    settings_set_textures_dump(0);
    texture_menu_toggle();
    EXPECT_EQ(texture_menu_row(), 0);
}

TEST_F(TextureMenu, WithoutAnEngineNothingIsReady) {
    // REFRESH with the pre-cache off, then on.
    texture_menu_action(4, -1);
    EXPECT_FALSE(shows("TEXTURES: NOT READY", osd_now_ns()));
    texture_menu_action(4, 0);
    EXPECT_TRUE(shows("TEXTURES: NOT READY", osd_now_ns()));
    settings_set_textures_pre_cache(true);
    EXPECT_TRUE(shows("PRE-CACHE IS ON", 0));
    EXPECT_TRUE(shows("PRE-CACHE: UP TO DATE (0 MADE)", 0));

    // Select mode: no texture drawn, nothing to choose or dump.
    settings_set_textures_dump(1);
    texture_menu_message_at("", 0);
    EXPECT_TRUE(shows("TEXTURE", 0));
    EXPECT_TRUE(shows("NONE DRAWN", 0));
    EXPECT_TRUE(shows("LEFT / RIGHT ON TEXTURE: CHOOSE ONE (DRAWN GREEN)", 0));
    EXPECT_TRUE(shows("UP / DOWN  LEFT / RIGHT  ENTER DUMP  PAGE UP / DOWN 10  F10 / ESC CLOSE", 0));
    texture_menu_action(5, 0);
    EXPECT_EQ(texts(0).size(), texts(k_sec).size());

    // The hotkeys: the refresh answer as a notice while closed, the replacements flipped.
    texture_menu_close();
    std::string notice;
    texture_menu_refresh();
    ASSERT_TRUE(osd_notice_shown(osd_now_ns(), &notice));
    EXPECT_EQ(notice, "TEXTURES: NOT READY");
    texture_menu_toggle_replacement();
    EXPECT_FALSE(settings_textures_replace());
    ASSERT_TRUE(osd_notice_shown(osd_now_ns(), &notice));
    EXPECT_EQ(notice, "REPLACEMENT TEXTURES: OFF");
    texture_menu_toggle_replacement();
    ASSERT_TRUE(osd_notice_shown(osd_now_ns(), &notice));
    EXPECT_EQ(notice, "REPLACEMENT TEXTURES: ON");
}

TEST_F(TextureMenu, MessageShowsForThreeSeconds) {
    texture_menu_message_at("HELLO", 10 * k_sec);
    EXPECT_TRUE(shows("HELLO", 13 * k_sec - 1));
    EXPECT_FALSE(shows("HELLO", 13 * k_sec));
}

}  // namespace texture_menu_cases
