// The system menu: its keys and controller buttons, the memory card's wait, the restart and exit
// it asks for, and where its panel lands in small and large windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ui_text/ui_text.h"
#include "files/settings/command_line.h"
#include "pc/menus/system_menu.h"
#include "support/log_capture.h"

// The memory card as the tests want it, and the game window's closes counted.
namespace {
bool g_card_busy = false;
int g_window_closes = 0;
}  // namespace
bool memcard_busy() { return g_card_busy; }
void system_menu_close_window() { ++g_window_closes; }

namespace {

const uint16_t k_up = 0x0010, k_down = 0x0040, k_circle = 0x2000, k_cross = 0x4000;

// Before anything opens it (this runs first).
TEST(SystemMenuStart, IsClosed) { EXPECT_FALSE(system_menu_is_open()); }

class SystemMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ui_text_set_language(0);
        system_menu_close();
        g_card_busy = false;
        g_window_closes = 0;
    }
    void TearDown() override { system_menu_close(); }
    // Opens the menu afresh and lets its first frame pass with no buttons held.
    void open() {
        system_menu_close();
        system_menu_toggle();
        frame(0, 0);
    }
    static void frame(uint16_t port0, uint16_t port1) {
        const uint16_t masks[2] = {port0, port1};
        system_menu_input(masks);
    }
};

TEST_F(SystemMenu, KeysMoveAroundTheRowsAndActOnFirstPressesOnly) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, bool>> keys;  // key, already down
        bool open;
        int selected;
    };
    const Case cases[] = {
        {"opens on BACK", {}, true, 0},
        {"up from BACK reaches EXIT", {{38, false}}, true, 3},
        {"down from EXIT reaches BACK", {{38, false}, {40, false}}, true, 0},
        {"held down keeps moving", {{40, false}, {40, true}, {40, true}}, true, 3},
        {"held up keeps moving", {{38, false}, {38, true}}, true, 2},
        {"a held Enter on BACK chooses nothing", {{13, true}}, true, 0},
        {"Enter on BACK closes", {{13, false}}, false, 0},
        {"Space on BACK closes", {{32, false}}, false, 0},
        {"a held Esc does not close", {{27, true}}, true, 0},
        {"a held Backspace does not close", {{8, true}}, true, 0},
        {"Esc closes", {{40, false}, {27, false}}, false, 1},
        {"Backspace closes", {{8, false}}, false, 0},
        {"other keys do nothing", {{37, false}, {39, false}, {65, false}, {9, false}}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        system_menu_close();
        system_menu_toggle();
        for (auto [key, repeat] : c.keys) system_menu_key(key, repeat);
        EXPECT_EQ(system_menu_is_open(), c.open);
        EXPECT_EQ(system_menu_selected(), c.selected);
    }
    EXPECT_EQ(g_window_closes, 0);
}

TEST_F(SystemMenu, ReopeningStartsOnBack) {
    system_menu_toggle();
    system_menu_key(40, false);
    system_menu_toggle();
    EXPECT_FALSE(system_menu_is_open());
    system_menu_toggle();
    EXPECT_TRUE(system_menu_is_open());
    EXPECT_EQ(system_menu_selected(), 0);
}

TEST_F(SystemMenu, ControllerButtonsActOnNewPressesAfterTheFirstFrame) {
    // Cross held while the menu opens does not choose BACK, nor while it stays held.
    system_menu_toggle();
    frame(k_cross, 0);
    frame(k_cross, 0);
    EXPECT_TRUE(system_menu_is_open());
    frame(0, 0);
    frame(k_cross, 0);
    EXPECT_FALSE(system_menu_is_open());

    // Either port moves; a held direction moves once.
    open();
    frame(k_up, 0);
    EXPECT_EQ(system_menu_selected(), 3);
    frame(k_up, 0);
    EXPECT_EQ(system_menu_selected(), 3);
    frame(0, k_down);
    EXPECT_EQ(system_menu_selected(), 0);
    frame(0, k_down | k_up);  // down stays held, up is new
    EXPECT_EQ(system_menu_selected(), 3);

    // Circle closes before anything else of the frame: a Cross on EXIT with it does not exit.
    frame(k_circle | k_cross, 0);
    EXPECT_FALSE(system_menu_is_open());
    EXPECT_EQ(g_window_closes, 0);

    // A second port's Circle closes too; buttons while closed do nothing.
    open();
    frame(0, k_circle);
    EXPECT_FALSE(system_menu_is_open());
    frame(0, k_down);
    EXPECT_EQ(system_menu_selected(), 0);
}

TEST_F(SystemMenu, ExitRestartAndNewGameCloseTheWindowAndAskForTheNextRun) {
    LogCapture log;
    open();
    system_menu_key(38, false);
    system_menu_key(13, false);
    EXPECT_TRUE(log.contains("system menu: exit"));
    EXPECT_EQ(g_window_closes, 1);
    EXPECT_FALSE(restart_requested());
    EXPECT_TRUE(system_menu_is_open());

    open();
    system_menu_key(40, false);
    frame(k_cross, 0);
    EXPECT_TRUE(log.contains("system menu: restart"));
    EXPECT_EQ(g_window_closes, 2);
    EXPECT_TRUE(restart_requested());
    EXPECT_FALSE(restart_as_new_game());

    open();
    system_menu_key(40, false);
    system_menu_key(40, false);
    system_menu_choose();
    EXPECT_TRUE(log.contains("system menu: restart as a new game"));
    EXPECT_EQ(g_window_closes, 3);
    EXPECT_TRUE(restart_as_new_game());
}

TEST_F(SystemMenu, AChoiceWaitsForTheMemoryCardAndEscCancelsIt) {
    LogCapture log;
    g_card_busy = true;
    open();
    system_menu_key(40, false);
    system_menu_key(13, false);
    EXPECT_EQ(system_menu_pending(), 2);
    frame(0, 0);
    EXPECT_EQ(g_window_closes, 0);
    g_card_busy = false;
    frame(0, 0);
    EXPECT_EQ(g_window_closes, 1);
    EXPECT_EQ(system_menu_pending(), 0);
    EXPECT_TRUE(log.contains("system menu: restart"));
    frame(0, 0);
    EXPECT_EQ(g_window_closes, 1);

    g_card_busy = true;
    open();
    system_menu_key(38, false);
    system_menu_key(13, false);
    EXPECT_EQ(system_menu_pending(), 4);
    system_menu_key(27, false);
    EXPECT_FALSE(system_menu_is_open());
    g_card_busy = false;
    system_menu_toggle();
    frame(0, 0);
    EXPECT_EQ(g_window_closes, 1);
    EXPECT_FALSE(log.contains("system menu: exit"));
}

// One cell per character of these English texts.
int cells(const char* text) { return static_cast<int>(std::strlen(text)); }

SystemMenuPanelInput panel_input() {
    SystemMenuPanelInput in;
    in.text_cells = cells;
    in.key_text = "Esc";
    return in;
}

SystemMenuPiece rect(int left, int top, int width, int height, uint32_t colour) {
    SystemMenuPiece p;
    p.left = left, p.top = top, p.width = width, p.height = height, p.colour = colour;
    return p;
}
SystemMenuPiece text(int left, int top, int scale, const char* value, uint32_t colour) {
    SystemMenuPiece p;
    p.is_text = true, p.left = left, p.top = top, p.scale = scale, p.text = value, p.colour = colour;
    return p;
}

void expect_pieces(const std::vector<SystemMenuPiece>& got, const std::vector<SystemMenuPiece>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].is_text, want[i].is_text);
        EXPECT_EQ(got[i].left, want[i].left);
        EXPECT_EQ(got[i].top, want[i].top);
        EXPECT_EQ(got[i].width, want[i].width);
        EXPECT_EQ(got[i].height, want[i].height);
        EXPECT_EQ(got[i].scale, want[i].scale);
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_EQ(got[i].colour, want[i].colour);
    }
}

TEST_F(SystemMenu, PanelInASmallWindow) {
    EXPECT_TRUE(system_menu_panel(640, 480, panel_input()).empty());
    open();
    // Widest line: the new game's first help line, 45 cells; three help lines; scale 1, so the
    // panel is 290 by 176 pixels in the middle of 640 by 480.
    const uint32_t grey = 0xFF828282u, dim = 0xFFAAAAAAu, white = 0xFFFFFFFFu, border = 0xA0FFBE78u;
    expect_pieces(system_menu_panel(640, 480, panel_input()),
                  {rect(175, 152, 290, 176, 0xD7100C0Au), rect(175, 152, 290, 1, border), rect(175, 327, 290, 1, border),
                   rect(175, 152, 1, 176, border), rect(464, 152, 1, 176, border), text(185, 162, 1, "KZ8 PC", white),
                   text(437, 162, 1, "Esc", grey), rect(181, 183, 278, 12, 0x1EFFFFFFu),
                   text(185, 186, 1, "BACK", white), text(185, 198, 1, "RESTART", dim),
                   text(185, 210, 1, "RESTART AS NEW GAME", dim), text(185, 222, 1, "EXIT", dim),
                   text(185, 246, 1, "CLOSES THIS MENU.", 0xFF96C8C8u),
                   text(185, 294, 1, "UP/DOWN CHOOSE   ENTER SELECT   ESC CLOSE", grey),
                   text(185, 306, 1, "PAD: D-PAD, CROSS SELECT, CIRCLE CLOSE", grey)});
}

TEST_F(SystemMenu, PanelIn4KWhileWaitingForTheCard) {
    g_card_busy = true;
    open();
    system_menu_key(38, false);
    system_menu_key(13, false);
    SystemMenuPanelInput in = panel_input();
    in.select_label = "A";
    in.close_label = "B";
    std::vector<SystemMenuPiece> got = system_menu_panel(3840, 2160, in);
    // Scale 6 (2160 / 360): margin 60, line 72; the panel 6 * 6 * 45 + 120 = 1740 by
    // 72 * 13 + 120 = 1056, at (1050, 552); borders 3 thick.
    ASSERT_EQ(got.size(), 16u);
    expect_pieces({got[0], got[2], got[4], got[5], got[6], got[10], got[11]},
                  {rect(1050, 552, 1740, 1056, 0xD7100C0Au), rect(1050, 1605, 1740, 3, 0xA0FFBE78u),
                   rect(2787, 552, 3, 1056, 0xA0FFBE78u), text(1110, 612, 6, "KZ8 PC", 0xFFFFFFFFu),
                   text(2622, 612, 6, "Esc", 0xFF828282u), rect(1086, 954, 1668, 72, 0x1EFFFFFFu),
                   text(1110, 972, 6, "EXIT", 0xFFFFFFFFu)});
    expect_pieces({got.begin() + 12, got.end()},
                  {text(1110, 1116, 6, "WAITING FOR THE MEMORY CARD:", 0xFF50C8FFu),
                   text(1110, 1188, 6, "THE SAVE GOES ON. ESC: CANCEL.", 0xFF50C8FFu),
                   text(1110, 1404, 6, "UP/DOWN CHOOSE   ENTER SELECT   ESC CLOSE", 0xFF828282u),
                   text(1110, 1476, 6, "PAD: D-PAD, A SELECT, B CLOSE", 0xFF828282u)});
}

TEST_F(SystemMenu, PanelSizeFollowsTheWidestLineAndTheWindow) {
    struct Case {
        const char* what;
        int width, height;
        const char* select_label;
        int left, top, panel_width, scale;
    };
    const Case cases[] = {
        // Narrower than the panel at scale 1: still scale 1, placed half off to the left and top.
        {"a window smaller than the panel", 201, 101, "CROSS", -45, -38, 290, 1},
        {"an even amount smaller", 200, 100, "CROSS", -45, -38, 290, 1},
        // 1920 by 1080: H / 360 is 3, (W - 16) / 290 is 6, (H - 16) / 176 is 6.
        {"full HD", 1920, 1080, "CROSS", 525, 276, 870, 3},
        // A narrow, tall window: (W - 16) / 290 is 2.
        {"limited by the widest line", 600, 2000, "CROSS", 10, 824, 580, 2},
        // (W - 16) / 290 is 1 just below twice the panel's width at scale 1.
        {"the widest line at scale 1", 595, 2000, "CROSS", 152, 912, 290, 1},
        {"the widest line at exactly scale 2", 596, 2000, "CROSS", 8, 824, 580, 2},
        // A long select label makes the pad hint the widest line: 57 cells, 362 pixels wide.
        {"a long pad hint", 640, 480, "SELECTSELECTSELECTSELECT", 139, 152, 362, 1},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemMenuPanelInput in = panel_input();
        in.select_label = c.select_label;
        std::vector<SystemMenuPiece> got = system_menu_panel(c.width, c.height, in);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0].left, c.left);
        EXPECT_EQ(got[0].top, c.top);
        EXPECT_EQ(got[0].width, c.panel_width);
        EXPECT_EQ(got[5].scale, c.scale);
    }
}

}  // namespace
