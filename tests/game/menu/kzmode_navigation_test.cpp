// The career screen's navigation between its pages and the game loop.
#include <gtest/gtest.h>

#include <string>

#include "game/menu/career/kzmode_navigation.h"

using namespace kzqx_menu;

namespace {

// Each pair is the mode on entry and the root button expected. The last four modes have no button
// of their own and fall back to the first. No mode leads to button 1, which is reached only when
// the second argument is 0.
TEST(KzmodeNavigation, RootFocusByModeOnEntry) {
    int table[][2] = {{1, 0}, {11, 2}, {26, 3}, {25, 4}, {24, 5}, {9, 6}, {0, 0}, {2, 0}, {12, 0}, {30, 0}};
    for (auto& row : table) EXPECT_EQ(kzmodeRootFocus(row[0], 1), row[1]) << row[0];
    // After "go_top" the root starts on its second button, whatever the mode.
    for (auto& row : table) EXPECT_EQ(kzmodeRootFocus(row[0], 0), 1) << row[0];
}

TEST(KzmodeNavigation, ActionsHandOverTheirModes) {
    struct Row {
        const char* action;
        int mode;
    } rows[] = {
        {"go_arcade_menu", 1},     {"go_preview", 5},          {"go_license", 6},        {"go_machine_test", 7},
        {"go_free_run", 8},        {"go_option", 9},           {"go_setting", 10},       {"go_replay_theater", 11},
        {"go_demonstration", 12},  {"go_logger", 13},          {"go_file_operation", 24}, {"go_save_game_menu", 25},
        {"go_load_game_menu", 26}, {"go_trade", 29},           {"go_save_in_home", 30},
        {"go_race", -1},           {"go_top", -1},             {"", -1},                 {"go_arcade_men", -1},
    };
    // The whole name has to match: "go_arcade_men" is one letter short and gives -1, as do
    // "go_race" and "go_top", which have no fixed mode in this lookup.
    for (const Row& r : rows) EXPECT_EQ(kzmodeModeOfAction(r.action), r.mode) << r.action;
    EXPECT_EQ(kzmodeModeOfAction(nullptr), -1);
}

TEST(KzmodeNavigation, ReturnPageAndRootState) {
    struct Row {
        const char* page;
        int mode;
        const char* expected;
    } rows[] = {
        {"r/beginner/sunday_cup_entry", 3, "r/beginner/sunday_cup"},
        {"r/beginner/sunday_cup_entry", 2, "r/beginner/sunday_cup"},
        {"r/pro/cup_entry", 4, "r/pro/cup"},
        {"r/beginner/sunday_cup_entry", 6, "r/beginner/sunday_cup_entry"},  // a licence test keeps it
        {"lc/lc_b", 6, "lc/lc_b"},
        {"hm/hm", 3, "hm/hm"},
        {"_entry", 3, ""},
    };
    char out[64];
    // Modes 2, 3 and 4 cut a trailing "_entry", so the player returns to the event page instead of
    // its start page. Pages without that ending pass unchanged, and a name that is nothing but the
    // ending becomes an empty string, still with a true answer.
    for (const Row& r : rows) {
        ASSERT_TRUE(kzmodeReturnPage(r.page, r.mode, out, sizeof out)) << r.page;
        EXPECT_STREQ(out, r.expected) << r.page << " mode " << r.mode;
    }
    std::string longPage(70, 'p');
    // Seventy characters do not fit in 64 bytes, and the call fails with an empty result instead
    // of giving back a cut name that matches no page.
    EXPECT_FALSE(kzmodeReturnPage(longPage.c_str(), 6, out, sizeof out));
    EXPECT_STREQ(out, "");
    // The event page fits even when its "_entry" form does not.
    std::string entry = std::string(60, 'e') + "_entry";
    // The full name has 66 characters but only 60 remain after the cut, so the length check must
    // apply to the shortened name.
    EXPECT_TRUE(kzmodeReturnPage(entry.c_str(), 3, out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(60, 'e'));

    EXPECT_TRUE(kzmodeStartsInRoot("root"));
    EXPECT_TRUE(kzmodeStartsInRoot("replay_theater"));
    EXPECT_FALSE(kzmodeStartsInRoot("map"));
    EXPECT_FALSE(kzmodeStartsInRoot(nullptr));

    EXPECT_TRUE(kzmodeIdleTimedOut(1, 0));  // idle_seconds 0: the first quiet frame
    EXPECT_FALSE(kzmodeIdleTimedOut(0, 0));
    // The limit is counted in frames at 60 a second and must be exceeded: 10 seconds is 600
    // frames, so frame 601 is the first to time out.
    EXPECT_FALSE(kzmodeIdleTimedOut(600, 10));
    EXPECT_TRUE(kzmodeIdleTimedOut(601, 10));
}

}  // namespace
