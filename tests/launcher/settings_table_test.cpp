// The settings table: its order is the identity of every row (control ids derive from the
// index), so the counts per page and sub-tab and a sample of rows at known places are checked.
#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <string>

#include "install_fixture.h"
#include "base/text/util.h"
#include "launcher/install/install_files.h"
#include "launcher/ui/settings_table.h"

namespace {

// A folder made with the system's separators (create_folders walks those alone).
bool settings_test_make_folder(std::string path) {
    // The path is taken by value, so the separators are changed in a copy and the caller's string
    // keeps its slashes.
    for (char& c : path) {
        if (c == '/') c = char(path_separator);
    }
    return create_folders(utf8_to_wide(path));
}

// Tallies the rows by page and sub-tab in one pass and compares the whole tally at the end. The
// same pass checks the order, since a row moved to another page would shift the index of the rows
// between.
TEST(SettingsTable, RowsPerPageAndSubTabInOrder) {
    ui::SettingTable table;
    ui::build_settings_table(table, L"/nonexistent-launcher-folder/");
    ASSERT_EQ(table.size(), ui::setting_row_count);
    std::map<std::pair<int, int>, int> count;
    // Starting at 0 lets the first row, on page 1, pass as a step forward. The sub-tab may fall
    // back only when the page rises, as from page 4, sub-tab 5 to page 6, sub-tab 0.
    int last_page = 0, last_sub = 0;
    for (const ui::SettingRow& row : table) {
        ++count[{row.page, row.sub_tab}];
        // Pages and sub-tabs never go back: rows of one page are consecutive.
        EXPECT_TRUE(row.page > last_page || (row.page == last_page && row.sub_tab >= last_sub)) << row.page;
        last_page = row.page;
        last_sub = row.sub_tab;
        EXPECT_FALSE(row.key.empty());
        EXPECT_FALSE(row.section.empty());
    }
    // The counts add up to 122, so the indexes run from 0 to 121. Page 5 has no entry: a row put
    // there would add a key to the tally and fail the comparison.
    const std::map<std::pair<int, int>, int> expected = {{{1, 0}, 3}, {{2, 0}, 16}, {{3, 0}, 8}, {{4, 0}, 8},  {{4, 1}, 26},
                                                         {{4, 2}, 6}, {{4, 3}, 18}, {{4, 4}, 24}, {{4, 5}, 3}, {{6, 0}, 10}};
    EXPECT_EQ(count, expected);
}

TEST(SettingsTable, RowsAtKnownPlaces) {
    ui::SettingTable t;
    ui::build_settings_table(t, L"/nonexistent-launcher-folder/");
    // The places below are read by index without a bounds check, so a table of another size has to
    // end the test here.
    ASSERT_EQ(t.size(), ui::setting_row_count);
    struct Place {
        size_t index;
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* default_text;
    };
    // An index follows from the counts of the pages before it: pages 1 to 3 hold 3 + 16 + 8 = 27
    // rows, so row 27 is the first of page 4. A row added or removed shifts the places after it.
    const Place places[] = {
        {0, L"Graphics", L"VSync", L"off"},
        {5, L"Graphics", L"RenderScale", L"100"},
        {26, L"Audio", L"Buffer", L"2"},
        {27, L"Game", L"Language", L"auto"},
        {28, L"Interface", L"Language", L"auto"},
        {33, L"Game", L"StartingCreditsCustom", L"18000"},
        {34, L"Graphics", L"SplitScreen", L"horizontal"},
        {37, L"Display", L"HudMaxAspect", L"21:9"},
        {40, L"Hud", L"ColorText", L""},
        {60, L"Hud", L"ColorPanels", L""},
        {67, L"Game", L"CourseScaleX", L"100"},
        {78, L"Game", L"HShifter", L"off"},
        {85, L"Game", L"SurfaceGripTA", L"1.00"},
        {97, L"Game", L"SurfaceResistanceTA", L"0.10"},
        {100, L"Game", L"SurfaceResistanceSA", L"25.50"},
        {109, L"Challenges", L"MoneyDecay", L"off"},
        {112, L"Debug", L"Console", L"off"},
        {121, L"Debug", L"MenuRaceModelLod", L"auto"},
    };
    for (const Place& p : places) {
        EXPECT_EQ(t[p.index].section, p.section) << p.index;
        EXPECT_EQ(t[p.index].key, p.key) << p.index;
        EXPECT_EQ(t[p.index].default_text, p.default_text) << p.index;
    }
    EXPECT_TRUE(t[33].is_number);
    EXPECT_EQ(t[33].depends_key, L"StartingCredits");
    EXPECT_EQ(t[33].depends_value, L"custom");
    EXPECT_EQ(t[78].depends_key, L"ShiftBehavior");
    EXPECT_EQ(t[78].depends_value, L"clutch");
    EXPECT_TRUE(t[40].is_colour);
    // The colour has a field of its own: the default text of this row is empty, as listed above,
    // while its default colour is not zero.
    EXPECT_EQ(t[40].default_colour, 0xD08018u);
    EXPECT_EQ(t[60].default_colour, 0u);
    // Rows 67 to 69 open sub-tab 3 of page 4; row 70 shows that the flag stops after them.
    for (size_t i : {size_t(67), size_t(68), size_t(69)}) EXPECT_TRUE(t[i].course_scale) << i;
    EXPECT_FALSE(t[70].course_scale);
    int defaults = 0;
    for (const ui::SettingRow& row : t) defaults += row.has_default_button;
    // As many as sub-tab 4 of page 4 has rows. That sub-tab spans rows 85 to 108, and both its
    // ends are checked next.
    EXPECT_EQ(defaults, 24);
    EXPECT_TRUE(t[85].has_default_button && t[108].has_default_button);
    // Doubles are compared exactly here, so a limit reached by arithmetic could fail by its last
    // bit.
    EXPECT_EQ(t[85].min, 0.01);
    EXPECT_EQ(t[108].max, 327.67);
    EXPECT_EQ(t[26].step, 0.1);
    EXPECT_EQ(t[26].decimals, 1);
    // "Reduced (75%%)" is a format: shown with a single percent sign.
    ASSERT_EQ(t[13].choices.size(), 3u);
    EXPECT_EQ(t[13].choices[1].first, L"Reduced (75%)");
    ASSERT_EQ(t[28].choices.size(), 10u);
    // The first part of a choice is the text shown and the second its value: "auto" here is also
    // the default text of row 28.
    EXPECT_EQ(t[28].choices[0].second, L"auto");
    EXPECT_EQ(t[28].choices[1].second, L"english");
    EXPECT_EQ(t[28].choices[9].second, L"polish");
}

// Every slider's range, step and decimals, as the pages list them: a step or a decimal off shows
// the user values the setting never takes, or none of those it does.
TEST(SettingsTable, SlidersMoveInTheirOwnRangeAndSteps) {
    struct Slider {
        const wchar_t* key;  // a key, or the prefix of the surface rows' keys
        double min, max, step;
        int decimals;
    };
    const Slider sliders[] = {
        {L"RenderScale", 10, 400, 5, 0},      {L"RenderDistance", 100, 400, 5, 0}, {L"MenuWheelsSpeed", 0, 400, 1, 0},
        {L"MenuBgm", 0, 100, 1, 0},           {L"RaceBgm", 0, 100, 1, 0},          {L"ReplayBgm", 0, 100, 1, 0},
        {L"MenuSe", 0, 100, 1, 0},            {L"RaceSe", 0, 100, 1, 0},           {L"ReplaySe", 0, 100, 1, 0},
        {L"Buffer", 1, 20, 0.1, 1},           {L"HudSafeZone", 75, 100, 1, 0},     {L"Fov", 50, 200, 1, 0},
        {L"ReplayFov", 50, 200, 1, 0},        {L"ChaseAngle", -45, 45, 1, 0},      {L"CockpitFov", 30, 120, 1, 0},
        {L"CourseScaleX", -1000, 1000, 5, 0}, {L"CourseScaleY", 5, 1000, 5, 0},   {L"CourseScaleZ", -1000, 1000, 5, 0},
        {L"RaceCars", 6, 32, 1, 0},           {L"TireWearPlayer", 0, 1000, 5, 0},  {L"TireWearEnemies", 0, 1000, 5, 0},
        {L"PowerPlayer", 10, 1000, 5, 0},     {L"PowerEnemies", 10, 1000, 5, 0},   {L"GripPlayer", 10, 1000, 5, 0},
        {L"GripEnemies", 10, 1000, 5, 0},     {L"SurfaceGrip", 0.01, 10, 0.01, 2}, {L"SurfaceResistance", 0, 327.67, 0.01, 2},
    };
    ui::SettingTable t;
    ui::build_settings_table(t, L"/nonexistent-launcher-folder/");
    int checked = 0;
    for (const ui::SettingRow& row : t) {
        // Colour and number rows are passed over even if they have a step. The negated comparison
        // also drops a step of zero.
        if (row.is_colour || row.is_number || !(row.step > 0)) continue;  // not a slider
        const Slider* want = nullptr;
        for (const Slider& s : sliders) {
            const bool surface = std::wstring(s.key).rfind(L"Surface", 0) == 0;
            // A surface row matches by prefix plus exactly two more characters: "SurfaceGripTA"
            // has 13, "SurfaceGrip" 11. Other keys must be equal in full.
            if (surface ? row.key.rfind(s.key, 0) == 0 && row.key.size() == std::wcslen(s.key) + 2 : row.key == s.key) want = &s;
        }
        // A slider without an entry in the list stops the test here, before the null pointer is
        // read; a new slider needs its entry above.
        ASSERT_NE(want, nullptr) << wide_to_utf8(row.key);
        EXPECT_EQ(row.min, want->min) << wide_to_utf8(row.key);
        EXPECT_EQ(row.max, want->max) << wide_to_utf8(row.key);
        EXPECT_EQ(row.step, want->step) << wide_to_utf8(row.key);
        EXPECT_EQ(row.decimals, want->decimals) << wide_to_utf8(row.key);
        ++checked;
    }
    // The list has 27 entries: 25 full keys and two prefixes, which together cover the 24 surface
    // rows. The loop goes from table to list, so a slider missing from the table shows up only in
    // this count.
    EXPECT_EQ(checked, 25 + 24);
}

TEST(SettingsTable, GameLanguagesFollowTheInstalledReleases) {
    ASSERT_EQ(ui::game_language_choices(L"/nonexistent-launcher-folder/").size(), 8u);

    // Only the European release, with the menus of five languages.
    TempFolder root("languages");
    for (const char* code : {"BR", "FR", "GR", "IT", "SP"}) {
        // The folder has to exist before the file is written into it.
        ASSERT_TRUE(settings_test_make_folder(root.at("data_EU/menu/") + code));
        write_text(root.at("data_EU/menu/") + code + "/kz_mode301.pmb", "x");
    }
    ASSERT_TRUE(settings_test_make_folder(root.at("data_US/menu/JP")));  // not installed: no marker
    write_text(root.at("data_US/menu/JP/kz_mode301.pmb"), "x");
    // This file sits in data_EU alone, which is what sets the two releases apart: data_US has a
    // menu file too, yet adds no language to the expected values.
    write_text(root.at("data_EU/kz8pc_install.txt"), "release=Veloran 3 Q-Line (Europe)\n");
    const auto choices = ui::game_language_choices(root.wide());
    std::vector<std::wstring> values;
    for (const auto& c : choices) values.push_back(c.second);
    // Comparing vectors checks the order as well: "auto" first, then one value for each of the
    // five menu folders.
    EXPECT_EQ(values, (std::vector<std::wstring>{L"auto", L"english_uk", L"french", L"german", L"italian", L"spanish"}));
}

}  // namespace
