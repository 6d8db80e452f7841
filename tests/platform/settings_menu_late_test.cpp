// The settings menu's last rows: the surfaces, CHALLENGE MODES, MEMORY CARDS, CONTROLS, DEBUG,
// INTERFACE LANGUAGE and TAKE SCREENSHOT, as the player reads and steps them, what lands in the
// files and what the game then does with it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/ui_text/ui_text.h"
#include "console/memcard/memcard_card.h"
#include "console/memcard/save_folders.h"
#include "devices/screenshot/screenshot.h"
#include "files/settings/input_map.h"
#include "files/settings/paths.h"
#include "files/settings/settings.h"
#include "pc/menus/settings_menu.h"
#include "settings_fixture.h"

// A namespace of its own: the unity build puts this file beside the other menu tests.
namespace late_rows {

namespace fs = std::filesystem;

// Returns the first exact match below the row given as after. Labels repeat, such as TARMAC under
// both surface groups or DEVICE under both players, so a caller passes the group's row to reach
// the right one. A missing label fails the test but still returns 0, so the caller goes on with an
// index.
int row_of(const char* label, int after = -1) {
    for (int r = after + 1; r < settings_menu_row_count(); ++r)
        if (std::strcmp(settings_menu_row(r).label, label) == 0) return r;
    ADD_FAILURE() << "no row " << label;
    return 0;
}

// The bounds come back as two bits: 1 when LEFT can move the value, 2 when RIGHT can, so 3 in the
// middle of a range and 0 for a row that cannot be stepped.
std::string value_of(int row, int* bounds = nullptr) {
    char text[160];
    const int b = settings_menu_value_text(row, text, sizeof text);
    if (bounds) *bounds = b;
    return text;
}

// The step acts on the selected row, so the selection comes first. Direction +1 is RIGHT, -1 is
// LEFT and 0 is ENTER; held is 0 for a fresh press and grows as the key stays down, which makes
// the steps larger.
void step(int row, int direction, uint32_t held = 0) {
    settings_menu_select(row);
    settings_menu_step(direction, held);
}

// The labels of a row's subtree in table order, each indented two blanks a level below it.
std::vector<std::string> subtree(int row) {
    std::vector<std::string> out;
    // The subtree ends at the first row that is no deeper than this one. A child gets no blanks
    // and a grandchild two, since the indent is twice the depth below the row, less one level.
    const int depth = settings_menu_row(row).depth;
    for (int r = row + 1; r < settings_menu_row_count() && settings_menu_row(r).depth > depth; ++r)
        out.push_back(std::string(size_t(2 * (settings_menu_row(r).depth - depth - 1)), ' ') + settings_menu_row(r).label);
    return out;
}

class SettingsMenuLate : public ::testing::Test {
protected:
    // Built anew for each test, so no test sees an ini another one wrote.
    settings_fixture files{"settings_menu_late"};
    void SetUp() override {
        // The language lives outside the fixture. Rows are looked up and compared by their English
        // texts, so a language left by an earlier test must not carry over.
        ui_text_set_language(0);
        files.read_settings("");
        settings_menu_close();
        // The course list also outlives a test; it is emptied here and in TearDown so that the
        // COURSE row starts with nothing to pick.
        settings_set_course_list(nullptr, 0);
    }
    void TearDown() override {
        settings_set_course_list(nullptr, 0);
        ui_text_set_language(0);
    }
    // Settings read again from the file the menu wrote, as at the next start.
    void restart() const {
        std::string text;
        {
            // Closed before the file is written again (Windows refuses to remove an open file).
            std::ifstream in(paths_shared_ini(), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        // This settles the paths again too, so the value checked afterwards can only have come
        // from the file.
        files.read_settings(text.c_str());
    }
};

TEST_F(SettingsMenuLate, TheTableEndsWithTheLastGroupsAndRowsInTheirOrder) {
    // Counts every row at every depth, so any row added to or taken from the menu changes this
    // number.
    EXPECT_EQ(settings_menu_row_count(), 242);
    std::vector<std::string> top;
    for (int r = 0; r < settings_menu_row_count(); ++r)
        if (settings_menu_row(r).depth == 0) top.push_back(settings_menu_row(r).label);
    EXPECT_EQ(top, (std::vector<std::string>{"DISPLAY", "GRAPHICS", "CAMERAS", "SPLIT SCREEN", "AUDIO", "GAME",
                                             "CHALLENGE MODES", "MEMORY CARDS", "CONTROLS", "DEBUG",
                                             "INTERFACE LANGUAGE", "TAKE SCREENSHOT"}));
    // In the order of the surface numbers that settings_surface_factor takes: SAND is 3 and GRAVEL
    // is 4.
    const std::vector<std::string> surfaces{"TARMAC", "KERBS", "GRASS", "SAND", "GRAVEL", "DIRT",
                                            "SF",     "WD",    "HT",    "WET TARMAC", "WET KERBS", "WET HT"};
    for (const char* group : {"SURFACE GRIP", "SURFACE RESISTANCE"}) {
        const int g = row_of(group);
        EXPECT_EQ(settings_menu_row(g).depth, 2);
        EXPECT_STREQ(settings_menu_row(settings_menu_parent(g)).label, "EXTRAS");
        EXPECT_EQ(subtree(g), surfaces) << group;
    }
    // The surface rows' help texts are one set under both groups.
    EXPECT_STREQ(settings_menu_row(row_of("SAND", row_of("SURFACE GRIP"))).help,
                 "THE SAND TRAPS (SA). ENTER: THE GAME'S.");
    // The search starts below the second group's row; from the top it would find the first group's
    // SAND again.
    EXPECT_STREQ(settings_menu_row(row_of("SAND", row_of("SURFACE RESISTANCE"))).help,
                 "THE SAND TRAPS (SA). ENTER: THE GAME'S.");
    EXPECT_EQ(row_of("SURFACE GRIP"), row_of("GRIP (ENEMIES)") + 1) << "after the car multipliers";
    EXPECT_EQ(subtree(row_of("CHALLENGE MODES")),
              (std::vector<std::string>{"MONEY DECAY", "CAR DECAY", "COURSE SHRINKAGE"}));
    EXPECT_EQ(subtree(row_of("MEMORY CARDS")), (std::vector<std::string>{"SLOT 1", "SLOT 2"}));
    // One player's rows as seen from the player's own row. Below CONTROLS they lie a level deeper,
    // so the loops put two more blanks before each: the stick rows end up with four.
    const std::vector<std::string> player{"DEVICE", "CONTROLLER", "  LEFT STICK DEAD ZONE", "  RIGHT STICK DEAD ZONE",
                                          "  TRIGGER DEAD ZONE", "WHEEL", "  STEERING DEAD ZONE",
                                          "  GAS PEDAL DEAD ZONE", "  BRAKE PEDAL DEAD ZONE", "  CLUTCH PEDAL DEAD ZONE"};
    std::vector<std::string> controls{"PLAYER 1"};
    for (const std::string& s : player) controls.push_back("  " + s);
    controls.push_back("PLAYER 2");
    for (const std::string& s : player) controls.push_back("  " + s);
    EXPECT_EQ(subtree(row_of("CONTROLS")), controls);
    EXPECT_EQ(subtree(row_of("DEBUG")),
              (std::vector<std::string>{"FILL GARAGE", "FILL MONEY", "UNLOCK ARCADE TRACKS", "UNLOCK ALL LICENSES",
                                        "COURSE FORCER", "  COURSE", "LAP FORCER", "  LAPS", "RACE TIME FORCER",
                                        "  MINUTES", "COURSE MODE FORCER", "MENU RACE MODEL", "  LEVEL OF DETAIL"}));
    EXPECT_EQ(settings_menu_row(row_of("TAKE SCREENSHOT")).hotkey, 23) << "the Screenshot hotkey's key after the label";
    EXPECT_STREQ(settings_menu_row(row_of("CONTROLLER", row_of("PLAYER 2"))).help, "PLAYER 2'S CONTROLLER (PORT 2).");
}

// One step of a row from a file's text: the text shown after it and the key it left.
struct StepCase {
    const char* row;
    // Needed wherever the label occurs more than once and the first one is not meant.
    const char* after;  // the row is looked for after this one (nullptr: from the top)
    const char* ini;
    int direction;
    // Compare LAPS from 3: a fresh press gives 4, while 1500 gives 8.
    uint32_t held;
    const char* shown;
    const char* section;
    const char* key;
    // "(absent)" stands for a key that is no longer in the file, as after ENTER on a surface row.
    const char* stored;
};

TEST_F(SettingsMenuLate, RowsStepAsThePlayerSeesThemAndWriteTheirKeysAtOnce) {
    // Held steps differ by row. A dead zone goes to the next multiple of five, so 12 becomes 15 or
    // 10, and 48 becomes 50; MINUTES moves by ten, from 69 to 59. Steps stop at the range's end:
    // grip 0.07 held to the left gives 0.01 and not less. ENTER wraps a value at its maximum, so
    // 99 laps become 1, and takes a surface back to the game's own value by removing its key.
    const StepCase cases[] = {
        {"TARMAC", "SURFACE GRIP", "", +1, 0, "1.01", "Game", "SurfaceGripTA", "1.01"},
        {"TARMAC", "SURFACE GRIP", "[Game]\nSurfaceGripTA=1.50\n", 0, 0, "1.00 (GAME'S)", "Game", "SurfaceGripTA",
         "(absent)"},
        {"GRASS", "SURFACE GRIP", "", -1, 0, "0.59", "Game", "SurfaceGripGR", "0.59"},
        {"GRASS", "SURFACE GRIP", "[Game]\nSurfaceGripGR=0.01\n", -1, 0, "0.01", "Game", "SurfaceGripGR", "0.01"},
        {"GRASS", "SURFACE GRIP", "[Game]\nSurfaceGripGR=0.07\n", -1, 1500, "0.01", "Game", "SurfaceGripGR", "0.01"},
        {"DIRT", "SURFACE GRIP", "[Game]\nSurfaceGripDT=9.95\n", +1, 3000, "10.00", "Game", "SurfaceGripDT", "10.00"},
        {"SAND", "SURFACE RESISTANCE", "[Game]\nSurfaceResistanceSA=25.50\n", +1, 3000, "26.00", "Game",
         "SurfaceResistanceSA", "26.00"},
        {"SAND", "SURFACE RESISTANCE", "[Game]\nSurfaceResistanceSA=25.50\n", -1, 1500, "25.40", "Game",
         "SurfaceResistanceSA", "25.40"},
        {"TARMAC", "SURFACE RESISTANCE", "", -1, 2000, "0.00", "Game", "SurfaceResistanceTA", "0.00"},
        {"MONEY DECAY", nullptr, "", +1, 0, "ON", "Challenges", "MoneyDecay", "on"},
        {"COURSE SHRINKAGE", nullptr, "[Challenges]\nCourseShrinkage=on\n", -1, 0, "OFF", "Challenges",
         "CourseShrinkage", "off"},
        {"LEFT STICK DEAD ZONE", nullptr, "[Controller1]\nLeftStickDeadzone=12\n", +1, 2000, "15%", "Controller1",
         "LeftStickDeadzone", "15"},
        {"LEFT STICK DEAD ZONE", nullptr, "[Controller1]\nLeftStickDeadzone=12\n", -1, 2000, "10%", "Controller1",
         "LeftStickDeadzone", "10"},
        {"LEFT STICK DEAD ZONE", nullptr, "[Controller1]\nLeftStickDeadzone=12\n", -1, 0, "11%", "Controller1",
         "LeftStickDeadzone", "11"},
        {"TRIGGER DEAD ZONE", "PLAYER 2", "[Controller2]\nTriggerDeadzone=30\n", 0, 0, "0%", "Controller2",
         "TriggerDeadzone", "0"},
        {"CLUTCH PEDAL DEAD ZONE", "PLAYER 2", "[Wheel2]\nClutchDeadzone=48\n", +1, 1500, "50%", "Wheel2",
         "ClutchDeadzone", "50"},
        {"DEVICE", nullptr, "", -1, 0, "CONTROLLER", "Wheel1", "Input", "controller"},
        {"DEVICE", "PLAYER 2", "[Wheel2]\nInput=controller\n", 0, 0, "WHEEL", "Wheel2", "Input", "wheel"},
        {"FILL MONEY", nullptr, "", 0, 0, "ON", "Debug", "FillMoney", "on"},
        {"LAPS", nullptr, "[Debug]\nForcedLaps=99\n", 0, 0, "1 LAP", "Debug", "ForcedLaps", "1"},
        {"LAPS", nullptr, "[Debug]\nForcedLaps=99\n", +1, 0, "99 LAPS", "Debug", "ForcedLaps", "99"},
        {"LAPS", nullptr, "[Debug]\nForcedLaps=3\n", +1, 0, "4 LAPS", "Debug", "ForcedLaps", "4"},
        {"LAPS", nullptr, "[Debug]\nForcedLaps=3\n", +1, 1500, "8 LAPS", "Debug", "ForcedLaps", "8"},
        {"MINUTES", nullptr, "[Debug]\nForcedRaceTime=74\n", +1, 0, "75 MIN (1:15 H)", "Debug", "ForcedRaceTime", "75"},
        {"MINUTES", nullptr, "[Debug]\nForcedRaceTime=69\n", -1, 1500, "59 MIN", "Debug", "ForcedRaceTime", "59"},
        {"MINUTES", nullptr, "[Debug]\nForcedRaceTime=999\n", 0, 0, "1 MIN", "Debug", "ForcedRaceTime", "1"},
        {"COURSE MODE FORCER", nullptr, "", +1, 0, "FINISH LINE", "Debug", "CourseModeForcer", "finish"},
        {"LEVEL OF DETAIL", nullptr, "", +1, 0, "0 (FINEST)", "Debug", "MenuRaceModelLod", "0"},
        {"INTERFACE LANGUAGE", nullptr, "[Interface]\nLanguage=polish\n", 0, 0, "AUTO (ENGLISH)", "Interface",
         "Language", "auto"},
        {"INTERFACE LANGUAGE", nullptr, "", +1, 0, "ENGLISH", "Interface", "Language", "english"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.ini);
        // Each case starts from its own file, so the steps of the case before it leave nothing
        // behind.
        files.read_settings(c.ini);
        const int r = row_of(c.row, c.after ? row_of(c.after) : -1);
        step(r, c.direction, c.held);
        EXPECT_EQ(value_of(r), c.shown);
        // Read straight from the file with no closing of the menu in between: the step itself has
        // to write the key.
        EXPECT_EQ(files.ini_value(c.section, c.key), c.stored);
        restart();
        EXPECT_EQ(value_of(r), c.shown) << "after a restart";
    }
}

TEST_F(SettingsMenuLate, RowsShowTheirBoundsAndTheGamesOwnValues) {
    // Bounds follow the position in the range: grip 0.01 is the minimum and gives 2, 10.00 the
    // maximum and gives 1. DEVICE at WHEEL gives 1, as only LEFT leads on to CONTROLLER. From an
    // hour up, MINUTES adds the time in hours: 999 is 16 times 60 plus 39, hence 16:39, while 59
    // shows minutes alone.
    const struct {
        const char* row;
        const char* after;
        const char* ini;
        const char* shown;
        int bounds;
    } cases[] = {
        {"TARMAC", "SURFACE GRIP", "", "1.00 (GAME'S)", 3},
        {"GRASS", "SURFACE GRIP", "", "0.60 (GAME'S)", 3},
        {"DIRT", "SURFACE GRIP", "", "0.80 (GAME'S)", 3},
        {"SAND", "SURFACE RESISTANCE", "", "25.50 (GAME'S)", 3},
        {"GRAVEL", "SURFACE RESISTANCE", "", "0.30 (GAME'S)", 3},
        {"TARMAC", "SURFACE GRIP", "[Game]\nSurfaceGripTA=0.01\n", "0.01", 2},
        {"TARMAC", "SURFACE GRIP", "[Game]\nSurfaceGripTA=10\n", "10.00", 1},
        {"KERBS", "SURFACE RESISTANCE", "[Game]\nSurfaceResistanceGU=0\n", "0.00", 2},
        {"KERBS", "SURFACE RESISTANCE", "[Game]\nSurfaceResistanceGU=327.67\n", "327.67", 1},
        {"LEFT STICK DEAD ZONE", nullptr, "", "15%", 3},
        {"TRIGGER DEAD ZONE", nullptr, "", "0%", 2},
        {"STEERING DEAD ZONE", nullptr, "[Wheel1]\nSteeringDeadzone=50\n", "50%", 1},
        {"DEVICE", nullptr, "", "WHEEL", 1},
        {"LAPS", nullptr, "[Debug]\nForcedLaps=1\n", "1 LAP", 2},
        {"MINUTES", nullptr, "[Debug]\nForcedRaceTime=59\n", "59 MIN", 3},
        {"MINUTES", nullptr, "[Debug]\nForcedRaceTime=999\n", "999 MIN (16:39 H)", 1},
        {"INTERFACE LANGUAGE", nullptr, "[Interface]\nLanguage=polish\n", "POLSKI", 1},
        {"INTERFACE LANGUAGE", nullptr, "[Interface]\nLanguage=german\n", "DEUTSCH", 3},
        {"INTERFACE LANGUAGE", nullptr, "", "AUTO (ENGLISH)", 2},
        {"TAKE SCREENSHOT", nullptr, "", "ENTER", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.ini);
        files.read_settings(c.ini);
        // No row reports -1, so a bounds value that was never filled in fails the comparison.
        int bounds = -1;
        EXPECT_EQ(value_of(row_of(c.row, c.after ? row_of(c.after) : -1), &bounds), c.shown);
        EXPECT_EQ(bounds, c.bounds);
    }
}

TEST_F(SettingsMenuLate, InterfaceLanguageStopsAtItsEndsAndWrapsOnEnter) {
    // Polish is the last choice of the row, as AUTO is the first.
    files.read_settings("[Interface]\nLanguage=polish\n");
    const int r = row_of("INTERFACE LANGUAGE");
    step(r, +1);
    EXPECT_EQ(files.ini_value("Interface", "Language"), "polish") << "RIGHT at the last language";
    step(r, -1);
    EXPECT_EQ(value_of(r), "PORTUGU\u00caS (BRASIL)");
    EXPECT_EQ(ui_text_language(), 7) << "the interface switches at once";
    files.read_settings("");
    // At the first choice LEFT changes nothing and writes nothing: the empty file gains no key,
    // not even "auto".
    step(r, -1);
    EXPECT_EQ(files.ini_value("Interface", "Language"), "(absent)") << "LEFT at AUTO";
}

TEST_F(SettingsMenuLate, TheInterfaceLanguageTranslatesTheMenuAtOnce) {
    const std::string folder = make_temp_folder("settings_menu_lang");
    // Russian: no other test of this program loads its catalogue, which is kept for the run.
    std::ofstream(folder + "ru.po", std::ios::binary) << "msgid \"ON\"\nmsgstr \"VKL\"\n\n"
                                                      << "msgid \"%d LAPS\"\nmsgstr \"%d KRUGA\"\n";
    // Takes off the closing separator, as the variable is given the folder's bare name.
    const std::string dir = folder.substr(0, folder.size() - 1);
#ifdef _WIN32
    _putenv_s("KZ8PC_LANG_DIR", dir.c_str());
#else
    setenv("KZ8PC_LANG_DIR", dir.c_str(), 1);
#endif
    // Japanese stands just before Russian, so one step to the RIGHT loads the new catalogue while
    // the menu is in use. Money decay and the laps are set so that their rows show the two texts
    // the catalogue translates.
    files.read_settings("[Interface]\nLanguage=japanese\n[Challenges]\nMoneyDecay=on\n[Debug]\nForcedLaps=3\n");
    step(row_of("INTERFACE LANGUAGE"), +1);
    EXPECT_EQ(files.ini_value("Interface", "Language"), "russian");
    EXPECT_EQ(value_of(row_of("MONEY DECAY")), "VKL");
    // The pattern is translated before the number goes in: "%d LAPS" becomes "%d KRUGA", and with
    // 3 laps "3 KRUGA".
    EXPECT_EQ(value_of(row_of("LAPS")), "3 KRUGA");
    // Back to Japanese, for which the folder has no catalogue, so the row shows the English text
    // again.
    step(row_of("INTERFACE LANGUAGE"), -1);
    EXPECT_EQ(value_of(row_of("MONEY DECAY")), "ON");
#ifdef _WIN32
    // An empty value removes the variable on Windows, as unsetenv does elsewhere, so later tests
    // do not look in the folder deleted below.
    _putenv_s("KZ8PC_LANG_DIR", "");
#else
    unsetenv("KZ8PC_LANG_DIR");
#endif
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// What the next race takes at its set-up (the gameplay options' record reads these getters).
TEST_F(SettingsMenuLate, SurfacesSteppedInTheMenuAreTheGamesFromThenOnAndSurviveARestart) {
    files.read_settings("");
    // Both labels stand under both groups, so each search starts at the group whose value is
    // meant.
    const int grip = row_of("GRAVEL", row_of("SURFACE GRIP"));
    const int resistance = row_of("SAND", row_of("SURFACE RESISTANCE"));
    // The first argument is the surface's place in the group, counted from 0; the second is 0 for
    // grip and 1 for resistance.
    EXPECT_EQ(settings_surface_factor(4, 0), -1) << "the game's own until one is stored";
    step(grip, +1);
    step(resistance, -1);
    // Factors are whole hundredths. Gravel's grip goes from the game's 0.60 to 0.61, read as 61,
    // and sand's resistance from 25.50 to 25.49, read as 2549.
    EXPECT_EQ(settings_surface_factor(4, 0), 61);
    EXPECT_EQ(settings_surface_factor(3, 1), 2549);
    restart();
    EXPECT_EQ(settings_surface_factor(4, 0), 61);
    EXPECT_EQ(settings_surface_factor(3, 1), 2549);
    // ENTER removes the stored values, so the getter answers -1 again and not the game's number.
    step(grip, 0);
    step(resistance, 0);
    EXPECT_EQ(settings_surface_factor(4, 0), -1) << "ENTER gives the game's own back";
    EXPECT_EQ(settings_surface_factor(3, 1), -1);
}

TEST_F(SettingsMenuLate, DeadZonesAndTheDeviceReachTheInputMapAndSurviveARestart) {
    files.read_settings("");
    step(row_of("RIGHT STICK DEAD ZONE", row_of("PLAYER 2")), +1, 1500);
    // Without a row to start after, this finds player 1's pedal, the first in the table.
    step(row_of("BRAKE PEDAL DEAD ZONE"), +1);
    step(row_of("DEVICE", row_of("PLAYER 2")), -1);
    // Set 1 is player 2's controller and zone 1 its right stick. The held step takes 15 to the
    // next multiple of five, 20.
    EXPECT_EQ(input_map_dead_zone(1, 1), 20) << "from the sticks' 15";
    // Set 2 is player 1's wheel and zone 2 its brake; a fresh press moves it from 0 to 1.
    EXPECT_EQ(input_map_dead_zone(2, 2), 1);
    // This getter takes the player, counted from 0, and not a binding set.
    EXPECT_TRUE(input_map_wheel_as_controller(1));
    EXPECT_FALSE(input_map_wheel_as_controller(0));
    restart();
    EXPECT_EQ(input_map_dead_zone(1, 1), 20);
    EXPECT_EQ(input_map_dead_zone(2, 2), 1);
    // Player 1's right stick was never stepped, so it keeps the starting 15.
    EXPECT_EQ(input_map_dead_zone(0, 1), 15);
    EXPECT_TRUE(input_map_wheel_as_controller(1));
}

// Each dead-zone row of each player moves its own dead zone of its own binding set and no other.
TEST_F(SettingsMenuLate, EachDeadZoneRowStepsItsOwnSetsDeadZone) {
    // Sets 0 and 1 are the two players' controllers, sets 2 and 3 their wheels. Controllers have
    // rows for three zones and wheels for four.
    const struct {
        const char* row;
        int set, zone;  // player 1's; player 2's set is the next one
    } rows[] = {
        {"LEFT STICK DEAD ZONE", 0, 0}, {"RIGHT STICK DEAD ZONE", 0, 1}, {"TRIGGER DEAD ZONE", 0, 2},
        {"STEERING DEAD ZONE", 2, 0},   {"GAS PEDAL DEAD ZONE", 2, 1},   {"BRAKE PEDAL DEAD ZONE", 2, 2},
        {"CLUTCH PEDAL DEAD ZONE", 2, 3},
    };
    // Reads all sixteen values, four sets of four zones, so a step that also moves a neighbouring
    // zone is caught.
    auto all = [] {
        std::vector<int> zones;
        for (int set = 0; set < 4; ++set)
            for (int zone = 0; zone < 4; ++zone) zones.push_back(input_map_dead_zone(set, zone));
        return zones;
    };
    for (int player = 0; player < 2; ++player)
        for (const auto& c : rows) {
            SCOPED_TRACE(std::string(c.row) + " player " + std::to_string(player + 1));
            files.read_settings("");
            // Taken after the fresh read, so the expected values are the starting ones with a
            // single zone raised by one.
            std::vector<int> expected = all();
            const int set = c.set + player;
            // The list runs set by set. For player 2's brake pedal the set is 2 + 1 = 3 and the
            // zone 2, which makes index 4 * 3 + 2 = 14.
            expected[size_t(4 * set + c.zone)] += 1;
            step(row_of(c.row, row_of(player == 0 ? "PLAYER 1" : "PLAYER 2")), +1);
            EXPECT_EQ(all(), expected);
        }
}

TEST_F(SettingsMenuLate, TheForcedCourseIsPickedFromTheCourseList) {
    // Labels are compared whole, so COURSE FORCER and COURSE SHRINKAGE do not match.
    const int course = row_of("COURSE");
    int bounds = -1;
    EXPECT_EQ(value_of(course, &bounds), "NOT KNOWN YET");
    EXPECT_EQ(bounds, 0);
    // Without a list neither ENTER nor RIGHT has a course to go to, so no key may be written.
    step(course, 0);
    step(course, +1);
    EXPECT_EQ(files.ini_value("Debug", "ForcedCourse"), "(absent)") << "nothing to pick";
    // Each entry is a course's name and its number of start places.
    const course_list_entry list[3] = {{"demo", 1}, {"oval", 4}, {"long_road", 12}};
    settings_set_course_list(list, 3);
    EXPECT_EQ(value_of(course), "NONE");
    // With no course chosen yet, switching the forcer on also stores the first of the list, so it
    // does not stand at ON with nothing to force.
    step(row_of("COURSE FORCER"), +1);
    EXPECT_EQ(files.ini_value("Debug", "CourseForcer"), "on");
    EXPECT_EQ(files.ini_value("Debug", "ForcedCourse"), "demo") << "ON picks the first course";
    EXPECT_EQ(value_of(course, &bounds), "DEMO (1 CAR)");
    // The first course gives 2, RIGHT only, although the row showed NONE before: LEFT does not
    // lead back to NONE.
    EXPECT_EQ(bounds, 2);
    step(course, +1);
    EXPECT_EQ(value_of(course, &bounds), "OVAL (4 CARS)");
    EXPECT_EQ(bounds, 3);
    step(course, +1);
    EXPECT_EQ(value_of(course, &bounds), "LONG_ROAD") << "twelve start places show no count";
    EXPECT_EQ(bounds, 1);
    // RIGHT at the last course stays there; only the ENTER below goes round to the first.
    step(course, +1);
    EXPECT_EQ(files.ini_value("Debug", "ForcedCourse"), "long_road");
    step(course, 0);
    EXPECT_EQ(files.ini_value("Debug", "ForcedCourse"), "demo") << "ENTER wraps";
    // A course named in the file but not in the list is shown with a question mark and kept until
    // the player steps. It has no place in the list, so both directions are offered.
    files.read_settings("[Debug]\nCourseForcer=on\nForcedCourse=Gone\n");
    settings_set_course_list(list, 3);
    EXPECT_EQ(value_of(course, &bounds), "GONE ?");
    EXPECT_EQ(bounds, 3);
    step(course, -1);
    EXPECT_EQ(files.ini_value("Debug", "ForcedCourse"), "demo") << "an absent course steps to the first";
    files.read_settings("[Debug]\nForcedCourse=OVAL\n");
    settings_set_course_list(list, 3);
    // Matches the listed "oval" without regard to case, so the forcer leaves the key alone and the
    // file keeps its own spelling.
    step(row_of("COURSE FORCER"), +1);
    EXPECT_EQ(files.ini_value("Debug", "ForcedCourse"), "OVAL") << "a listed course is kept, whatever its case";
    // A count shows for 0 to 5 start places only.
    const course_list_entry counted[3] = {{"pit", 0}, {"five", 5}, {"six", 6}};
    // The first element names its type, std::pair; the braced ones after it take theirs from that,
    // which the loop needs to deduce its list.
    for (const auto& [name, shown] : {std::pair{"pit", "PIT (0 CARS)"}, {"five", "FIVE (5 CARS)"}, {"six", "SIX"}}) {
        files.read_settings((std::string("[Debug]\nForcedCourse=") + name + "\n").c_str());
        settings_set_course_list(counted, 3);
        EXPECT_EQ(value_of(course), shown);
    }
}

TEST_F(SettingsMenuLate, TakeScreenshotAsksForOneOnEnterOnly) {
    // A request left by an earlier test would make the checks below pass or fail for the wrong
    // reason, so any are cleared first.
    const int r = row_of("TAKE SCREENSHOT");
    while (screenshot_pending()) screenshot_not_taken("test");
    step(r, +1);
    // ENTER with a held time is the repeat of a key kept down and not a new press, so it must not
    // ask for a picture.
    step(r, 0, 200);
    EXPECT_FALSE(screenshot_pending());
    step(r, 0);
    EXPECT_EQ(value_of(r), "SAVING...");
    EXPECT_TRUE(screenshot_pending()) << "the next present takes the picture";
    // Nothing is presented in this test, so the request is ended by hand; the row then goes from
    // SAVING... back to ENTER.
    screenshot_not_taken("test");
    EXPECT_EQ(value_of(r), "ENTER");
}

// The cards' clock, which stands still unless a test moves it, so the age of the cached folder
// list is in the test's hands.
int64_t g_card_now = 1000;
int64_t card_clock() { return g_card_now; }

// Memory cards: a saves root with cardA (slot 1), cardB (slot 2) and cardC, whose file is "c".
class SettingsMenuCards : public SettingsMenuLate {
protected:
    std::string saves, ini;
    // The base class settles the settings first; the card folders are then made under the same
    // temporary root, which removes them with it.
    void SetUp() override {
        SettingsMenuLate::SetUp();
        // The preferred separator is a wide character on Windows and a plain one elsewhere, hence
        // the comparison and not a direct copy.
        const char sep = fs::path::preferred_separator == L'\\' ? '\\' : '/';
        saves = files.root + "saves" + sep;
        for (const char* card : {"cardA", "cardB", "cardC"}) fs::create_directories(saves + card);
        std::ofstream(saves + "cardC" + sep + "c", std::ios::binary) << "c";
        ini = files.root + "engine.ini";
        // Both slots are written before memcard_init_with is given the ini, so the cards start
        // with cardA and cardB in place.
        save_slot_write(ini.c_str(), 0, "cardA");
        save_slot_write(ini.c_str(), 1, "cardB");
        g_card_now = 1000;
        // The clock is replaced before the reset and the start, so no time from the real clock
        // gets into the new state.
        memcard_set_clock_for_test(card_clock);
        memcard_reset_for_test();
        memcard_init_with(saves, ini);
    }
    void TearDown() override {
        // Runs while the folders still exist, as the fixture deletes them only in its destructor,
        // after TearDown.
        memcard_reset_for_test();
        memcard_set_clock_for_test(nullptr);
        SettingsMenuLate::TearDown();
    }
};

TEST_F(SettingsMenuCards, ASlotStepsOverTheFoldersTheOtherSlotDoesNotHold) {
    const int slot1 = row_of("SLOT 1"), slot2 = row_of("SLOT 2");
    int bounds = -1;
    // Slot 1 can choose among NONE, cardA and cardC. cardA is in the middle and gives 3, cardC at
    // the end gives 1 and NONE at the start gives 2.
    EXPECT_EQ(value_of(slot1, &bounds), "CARDA");
    EXPECT_EQ(bounds, 3);
    step(slot1, +1);
    EXPECT_EQ(memcard_slot_folder(0), "cardC") << "cardB is slot 2's";
    EXPECT_EQ(save_slot_read(ini.c_str(), 0), "cardC");
    EXPECT_EQ(value_of(slot1, &bounds), "CARDC");
    EXPECT_EQ(bounds, 1);
    step(slot1, +1);
    EXPECT_EQ(memcard_slot_folder(0), "cardC") << "RIGHT stops at the end";
    step(slot1, 0);
    EXPECT_EQ(value_of(slot1, &bounds), "NONE") << "ENTER wraps";
    EXPECT_EQ(bounds, 2);
    // NONE is stored as an empty folder name.
    EXPECT_EQ(save_slot_read(ini.c_str(), 0), "");
    // Slot 1 holds nothing now, so cardA is free and lies between cardB and NONE: it takes two
    // steps to the LEFT.
    step(slot2, -1);
    step(slot2, -1);
    EXPECT_EQ(value_of(slot2), "NONE");
    step(slot2, +1);
    EXPECT_EQ(memcard_slot_folder(1), "cardA") << "slot 1 now holds none: every folder is offered";
}

TEST_F(SettingsMenuCards, TheGameSeesTheSwappedCardAtOnce) {
    // The first check after the start reports a change by itself. It is used up here, so that the
    // same answer after the step can only come from the swap.
    ASSERT_EQ(memcard_check(0, 0, nullptr, nullptr, nullptr), k_memcard_changed);
    EXPECT_LT(memcard_open(0, 0, "c", 1), 0) << "cardA has no file c";
    step(row_of("SLOT 1"), +1);
    EXPECT_EQ(memcard_check(0, 0, nullptr, nullptr, nullptr), k_memcard_changed) << "a new card in the slot";
    const int handle = memcard_open(0, 0, "c", 1);
    // Stops the test on a failed open, as the read and the close below need a valid handle.
    ASSERT_GE(handle, 0) << "the card is cardC";
    char byte = 0;
    EXPECT_EQ(memcard_read(handle, &byte, 1), 1);
    EXPECT_EQ(byte, 'c');
    EXPECT_EQ(memcard_close(handle), 0);
}

TEST_F(SettingsMenuCards, AFolderGoneFromDiskShowsNotFoundAndStepsToNone) {
    // Removed behind the menu's back: the slot still names cardA, which is why the row can show it
    // as not found.
    fs::remove_all(saves + "cardA");
    const int slot1 = row_of("SLOT 1");
    int bounds = -1;
    EXPECT_EQ(value_of(slot1, &bounds), "CARDA (NOT FOUND)");
    EXPECT_EQ(bounds, 3);
    step(slot1, +1);
    // The missing folder is no longer among the choices, so even RIGHT goes to NONE and not on to
    // cardC.
    EXPECT_EQ(value_of(slot1), "NONE");
    fs::remove_all(saves + "cardC");
    g_card_now += 1000;  // past the folder list's keeping time
    memcard_set_slot_folder(0, "");
    const int slot2 = row_of("SLOT 2");
    // With cardC gone and cardB held by slot 2, NONE is the only choice left, so ENTER wraps onto
    // itself and the bounds are 0.
    step(slot1, 0);
    EXPECT_EQ(value_of(slot1, &bounds), "NONE") << "the only folder is slot 2's";
    EXPECT_EQ(bounds, 0);
    // Slot 2 is emptied before its folder goes; otherwise its row would name cardB as not found in
    // place of the text for no folders.
    memcard_set_slot_folder(1, "");
    fs::remove_all(saves + "cardB");
    // The clock moves on again, or the row could still be working from the list that has cardB in
    // it.
    g_card_now += 1000;
    EXPECT_EQ(value_of(slot2), "NONE (NO SAVE FOLDERS)");
}

}  // namespace late_rows
