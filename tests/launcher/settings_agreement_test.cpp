// The launcher and the game share kz8pc.ini: every value a choice row of the launcher writes must
// be one the game's settings readers take as that choice, and every value the game's setters
// write must show in the launcher as the choice it stands for. The game's reading of each
// choice is typed here from the game's key tables.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/text/util.h"
#include "base/ui_text/ui_text.h"
#include "files/settings/settings.h"
#include "launcher/ui/setting_values.h"
#include "launcher/ui/settings_table.h"
#include "settings_fixture.h"

namespace {

// One key as the game sees it: its reading as a number, what each of the launcher's choices
// (in the row's order) reads as, and the game's setter of such a number (none for keys the
// game only reads).
struct GameKey {
    std::function<int()> read;
    std::vector<int> readings;
    std::function<void(int)> set;
};

using KeyName = std::pair<std::wstring, std::wstring>;  // section, key

std::function<void(int)> flag_setter(void (*set)(bool)) {
    return [set](int on) { set(on != 0); };
}

std::map<KeyName, GameKey> game_keys() {
    const std::vector<int> off_on = {0, 1};
    std::map<KeyName, GameKey> k;
    // Display page.
    k[{L"Graphics", L"VSync"}] = {settings_vsync, {0, 1, 2, 3}, settings_set_v_sync};
    k[{L"Display", L"MenuAspect"}] = {settings_menu_aspect, {0, 1, 2}, settings_set_menu_aspect};
    k[{L"Display", L"MovieAspect"}] = {settings_movie_aspect, off_on, flag_setter(settings_set_movie_aspect)};
    // Graphics page.
    k[{L"Graphics", L"AntiAliasing"}] = {settings_anti_aliasing, {0, 1, 2, 3, 4, 5, 6, 7}, settings_set_anti_aliasing};
    k[{L"Graphics", L"AnisotropicFiltering"}] = {settings_anisotropic_filtering, {1, 2, 4, 8, 16},
                                                 settings_set_anisotropic_filtering};
    k[{L"Graphics", L"Lod"}] = {settings_lod, {1, 0}, flag_setter(settings_set_lod)};
    k[{L"Graphics", L"ReflectionDetail"}] = {settings_reflection_detail, {0, 1}, settings_set_reflection_detail};
    k[{L"Graphics", L"ReflectionResolution"}] = {settings_reflection_resolution, {0, 1, 2},
                                                 settings_set_reflection_resolution};
    k[{L"Graphics", L"CarReflections"}] = {settings_car_reflections, {0, 1, 2}, settings_set_car_reflections};
    k[{L"Graphics", L"EnvMapDetail"}] = {settings_env_map_detail, {0, 1}, settings_set_env_map_detail};
    k[{L"Graphics", L"ReplayDepthOfField"}] = {settings_replay_depth_of_field, {0, 1, 2},
                                               settings_set_replay_depth_of_field};
    k[{L"Graphics", L"SmokeOpacity"}] = {settings_smoke_opacity, {0, 1, 2}, settings_set_smoke_opacity};
    k[{L"Graphics", L"MenuWheels"}] = {settings_menu_wheels, off_on, flag_setter(settings_set_menu_wheels)};
    k[{L"Graphics", L"MenuTires"}] = {settings_menu_tires, off_on, flag_setter(settings_set_menu_tires)};
    k[{L"Graphics", L"RearViewBumper"}] = {[] { return int(settings_rear_view(0)); }, off_on,
                                           [](int on) { settings_set_rear_view(0, on != 0); }};
    k[{L"Graphics", L"RearViewChase"}] = {[] { return int(settings_rear_view(1)); }, off_on,
                                          [](int on) { settings_set_rear_view(1, on != 0); }};
    // Audio page.
    k[{L"Audio", L"Output"}] = {settings_audio_output, {0, 1, 2}, settings_set_audio_output};
    // Game page, General; the game languages are all seven, as with no release installed.
    k[{L"Game", L"Language"}] = {settings_game_language, {-1, 0, 1, 2, 3, 4, 5, 6}, settings_set_game_language};
    k[{L"Interface", L"Language"}] = {settings_interface_language, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8},
                                      settings_set_interface_language};
    k[{L"Game", L"SpeedUnit"}] = {settings_speed_unit, {-1, 0, 1}, settings_set_speed_unit};
    k[{L"Game", L"PowerUnit"}] = {settings_power_unit, {-1, 0, 1, 2, 3, 4}, settings_set_power_unit};
    k[{L"Game", L"TorqueUnit"}] = {settings_torque_unit, {-1, 0, 1, 2}, settings_set_torque_unit};
    k[{L"Game", L"StartingCredits"}] = {settings_starting_credits, {0, 1, 2, 3}, settings_set_starting_credits};
    k[{L"Graphics", L"SplitScreen"}] = {settings_split_screen, {0, 1, 2}, settings_set_split_screen};
    // HUD: the widest HUD read as thousandths of its ratio; set as the width and height written.
    k[{L"Graphics", L"SplitHud"}] = {settings_split_hud, off_on, flag_setter(settings_set_split_hud)};
    k[{L"Graphics", L"SingleHud"}] = {settings_single_hud, off_on, flag_setter(settings_set_single_hud)};
    k[{L"Display", L"HudMaxAspect"}] = {
        [] { return int(std::lround(double(settings_display()->hud_max_aspect) * 1000)); },
        {1333, 1600, 1778, 2333, 3556},
        [](int thousandths) {
            const std::map<int, std::pair<int, int>> sides = {
                {1333, {4, 3}}, {1600, {16, 10}}, {1778, {16, 9}}, {2333, {21, 9}}, {3556, {32, 9}}};
            settings_set_hud_max_aspect(sides.at(thousandths).first, sides.at(thousandths).second);
        }};
    k[{L"Graphics", L"ReplayLogo"}] = {settings_replay_logo, {1, 0}, flag_setter(settings_set_replay_logo)};
    // Cameras.
    k[{L"Graphics", L"ExtraCameras"}] = {settings_extra_cameras, off_on, flag_setter(settings_set_extra_cameras)};
    k[{L"Graphics", L"CockpitCamera"}] = {settings_cockpit_camera, off_on, flag_setter(settings_set_cockpit_camera)};
    // Extras.
    k[{L"Game", L"PrizeCarRandomizer"}] = {settings_prize_car_randomizer, off_on,
                                           flag_setter(settings_set_prize_car_randomizer)};
    k[{L"Game", L"CourseRandomizer"}] = {settings_course_randomizer, {0, 1, 2}, settings_set_course_randomizer};
    k[{L"Game", L"UnrestrictedWheels"}] = {settings_unrestricted_wheels, off_on,
                                           flag_setter(settings_set_unrestricted_wheels)};
    k[{L"Game", L"BuyNotForSale"}] = {settings_buy_not_for_sale, off_on, flag_setter(settings_set_buy_not_for_sale)};
    k[{L"Game", L"RaceCarsOverride"}] = {settings_race_cars_override, off_on,
                                         flag_setter(settings_set_race_cars_override)};
    k[{L"Game", L"RevCut"}] = {settings_rev_cut, {0, 1}, settings_set_rev_cut};
    k[{L"Game", L"ShiftBehavior"}] = {settings_shift_behavior, {0, 1, 2}, settings_set_shift_behavior};
    k[{L"Game", L"HShifter"}] = {settings_h_shifter, off_on, flag_setter(settings_set_h_shifter)};
    // Challenges.
    const wchar_t* const challenges[] = {L"MoneyDecay", L"CarDecay", L"CourseShrinkage"};
    for (int i = 0; i < 3; ++i) {
        k[{L"Challenges", challenges[i]}] = {[i] { return int(settings_challenge_on(i)); }, off_on,
                                             [i](int on) { settings_set_challenge(i, on != 0); }};
    }
    // Debug page: the first three and the physics threads are read only.
    k[{L"Debug", L"Console"}] = {settings_debug_console, off_on, nullptr};
    k[{L"Debug", L"FileLog"}] = {settings_file_log, off_on, nullptr};
    k[{L"Debug", L"SyncLog"}] = {settings_sync_log, off_on, nullptr};
    k[{L"Debug", L"PhysicsThreads"}] = {settings_physics_threads, {-1, 0, 2, 4, 8, 16}, nullptr};
    k[{L"Debug", L"FillGarage"}] = {settings_fill_garage, off_on, flag_setter(settings_set_fill_garage)};
    k[{L"Debug", L"FillMoney"}] = {settings_fill_money, off_on, flag_setter(settings_set_fill_money)};
    k[{L"Debug", L"UnlockArcade"}] = {settings_unlock_arcade, off_on, flag_setter(settings_set_unlock_arcade)};
    k[{L"Debug", L"UnlockLicenses"}] = {settings_unlock_licenses, off_on, flag_setter(settings_set_unlock_licenses)};
    k[{L"Debug", L"MenuRaceModel"}] = {settings_menu_race_model, off_on, flag_setter(settings_set_menu_race_model)};
    k[{L"Debug", L"MenuRaceModelLod"}] = {settings_menu_race_model_lod, {-1, 0, 1, 2}, settings_set_menu_race_model_lod};
    return k;
}

std::string row_name(const ui::SettingRow& row) { return wide_to_utf8(L"[" + row.section + L"] " + row.key); }

class SettingsAgreement : public ::testing::Test {
protected:
    void TearDown() override {
        // The interface language is the program's: back to the one no file chooses.
        fixture_.read_settings(nullptr);
    }
    settings_fixture fixture_{"agreement"};
};

// The rows that take part, with their key as the game sees it. Each round below puts one value
// into every row's key at once: the file is read, or written, once a round.
std::vector<std::pair<const ui::SettingRow*, const GameKey*>> paired(const ui::SettingTable& table,
                                                                     const std::map<KeyName, GameKey>& keys) {
    std::vector<std::pair<const ui::SettingRow*, const GameKey*>> out;
    for (const ui::SettingRow& row : table) {
        if (!row.is_choice()) continue;
        auto found = keys.find({row.section, row.key});
        EXPECT_NE(found, keys.end()) << row_name(row) << ": a choice row the game has no reading of";
        if (found == keys.end()) continue;
        EXPECT_EQ(found->second.readings.size(), row.choices.size()) << row_name(row);
        if (found->second.readings.size() == row.choices.size()) out.push_back({&row, &found->second});
    }
    EXPECT_EQ(out.size(), keys.size());
    return out;
}

TEST_F(SettingsAgreement, EveryLauncherChoiceIsReadByTheGameAsThatChoice) {
    ui::SettingTable table;
    ui::build_settings_table(table, L"/nonexistent-launcher-folder/");
    const std::map<KeyName, GameKey> keys = game_keys();
    const auto rows = paired(table, keys);
    for (size_t round = 0; round < 10; ++round) {
        std::map<std::wstring, std::wstring> sections;
        for (const auto& [row, game] : rows) {
            if (round < row->choices.size()) sections[row->section] += row->key + L"=" + row->choices[round].second + L"\r\n";
        }
        std::wstring text;
        for (const auto& [section, lines] : sections) text += L"[" + section + L"]\r\n" + lines;
        fixture_.read_settings(wide_to_utf8(text).c_str());
        for (const auto& [row, game] : rows) {
            if (round >= row->choices.size()) continue;
            EXPECT_EQ(game->read(), game->readings[round])
                << row_name(*row) << ": the launcher's " << wide_to_utf8(row->choices[round].second);
        }
    }
    // With no key the launcher shows its default; the game must read the same choice.
    fixture_.read_settings("");
    for (const auto& [row, game] : rows) {
        const int shown = ui::matching_choice(*row, row->default_text);
        EXPECT_GE(shown, 0) << row_name(*row) << ": a default that is none of the choices";
        if (shown >= 0) {
            EXPECT_EQ(game->read(), game->readings[size_t(shown)]) << row_name(*row) << ": no key";
        }
    }
}

TEST_F(SettingsAgreement, EveryValueTheGameWritesShowsInTheLauncherAsItsChoice) {
    ui::SettingTable table;
    ui::build_settings_table(table, L"/nonexistent-launcher-folder/");
    const std::map<KeyName, GameKey> keys = game_keys();
    const auto rows = paired(table, keys);
    for (size_t round = 0; round < 10; ++round) {
        // From the game's defaults, a setter writes its key unless the value is the default,
        // which leaves the key absent and the launcher on its default.
        fixture_.read_settings(nullptr);
        for (const auto& [row, game] : rows) {
            if (game->set && round < game->readings.size()) game->set(game->readings[round]);
        }
        for (const auto& [row, game] : rows) {
            if (!game->set || round >= game->readings.size()) continue;
            EXPECT_EQ(game->read(), game->readings[round]) << row_name(*row);
            const std::string text = fixture_.ini_value(wide_to_utf8(row->section).c_str(), wide_to_utf8(row->key).c_str());
            const std::wstring shown = text == "(absent)" ? row->default_text : utf8_to_wide(text);
            EXPECT_EQ(ui::matching_choice(*row, shown), int(round)) << row_name(*row) << ": the game wrote " << text;
        }
    }
}

}  // namespace
