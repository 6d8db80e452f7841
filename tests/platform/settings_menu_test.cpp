// The in-game settings menu: its tree, keys and pads, the rows' values and steps as a player sees
// them, what lands in kz8pc.ini, and where the panel and the notice are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/text/util.h"
#include "base/ui_text/ui_text.h"
#include "devices/osd/cockpit_osd.h"
#include "files/settings/input_map.h"
#include "files/settings/settings.h"
#include "files/settings/settings_menu_notice.h"
#include "launcher/ui/setting_values.h"
#include "launcher/ui/settings_table.h"
#include "pc/audio/audio_watch.h"
#include "pc/menus/settings_menu.h"
#include "settings_fixture.h"

// The game window and the graphics device as the tests want them.
namespace {
// These values stand for the window and the graphics device. The tests write them directly and the
// functions below hand them to the menu; SetUp puts them back, so a test may leave them changed.
int g_window_mode = 0;
double g_refresh = 60.0;
int g_back_width = 0, g_back_height = 0;
// The time in milliseconds that the menu sees. SetUp does not reset it and tests only add to it,
// so it runs on from test to test. Write checks as differences from the moment of a press, not as
// absolute times.
uint64_t g_now = 1000000;
uint64_t test_clock() { return g_now; }
}  // namespace
// This and the next two functions stand outside the unnamed namespace on purpose: they need
// external linkage so that the menu's own code links to them. Moved inside, they would be private
// to the tests.
int window_mode() { return g_window_mode; }
double gpu_refresh_rate() { return g_refresh; }
// With the 0 by 0 size that SetUp leaves, RESOLUTION SCALE shows the percentage alone, such as
// "100%". A test that wants the pixel size after it must set both numbers first.
void gpu_back_buffer_size(int* width, int* height) {
    *width = g_back_width;
    *height = g_back_height;
}

namespace {

// Key codes in the numbering that settings_menu_key takes, the Windows virtual-key values.
enum : int { k_back = 8, k_enter = 13, k_space = 32, k_escape = 27, k_left = 37, k_up = 38, k_right = 39, k_down = 40 };
// Bits of one pad's button word. settings_menu_pad takes two such words, pad 1 first, and several
// bits may be set at once.
const uint16_t k_up_bit = 0x0010, k_right_bit = 0x0020, k_down_bit = 0x0040, k_circle = 0x2000, k_cross = 0x4000;

// The text measure handed to the drawing code: one cell a byte. That keeps the expected widths
// plain sums, such as 5 cells for "THREE".
[[maybe_unused]] int cells(const char* text) { return int(std::strlen(text)); }

// Finds the first row after the given one whose label matches exactly, leading blanks included, so
// "RUNNING" does not find "  RUNNING". Where a label occurs twice, as SPLIT SCREEN does for a
// group and the row in it, the group comes first and is the one returned.
int row_of(const char* label, int after = -1) {
    for (int r = after + 1; r < settings_menu_row_count(); ++r)
        if (std::strcmp(settings_menu_row(r).label, label) == 0) return r;
    // ADD_FAILURE marks the test as failed but lets it run on, so row 0 is returned as an index
    // that is still valid. Later failures in the same test may only follow from the missing label.
    ADD_FAILURE() << "no row " << label;
    return 0;
}

// Returns the row's value text and, when asked, its arrows as bits: 1 when the value can go down,
// 2 when it can go up, 3 for both and 0 for neither. ANISOTROPIC FILTERING at 16X, its last
// choice, gives 1.
std::string value_of(int row, int* bounds = nullptr) {
    char text[160];
    int b = settings_menu_value_text(row, text, sizeof text);
    if (bounds) *bounds = b;
    return text;
}

// The menu's selection, open groups and settings outlive a single test, so this fixture brings
// them to one known state before each: an empty settings file, the menu and its groups closed, row
// 0 selected. The static helpers drive the menu through its public calls alone.
class SettingsMenu : public ::testing::Test {
protected:
    settings_fixture files{"settings_menu"};
    void SetUp() override {
        ui_text_set_language(0);
        settings_menu_set_clock_for_test(test_clock);
        // An empty file gives each setting its default. Tests that step a row without loading a
        // text of their own count from these defaults.
        files.read_settings("");
        settings_menu_close();
        cockpit_osd_reset();
        g_window_mode = 0;
        g_refresh = 60.0;
        g_back_width = g_back_height = 0;
        // This comes after the menu is closed: selecting and stepping rows work without an open
        // menu, and the groups must be shut whatever the last test left open.
        collapse_all();
    }
    void TearDown() override {
        settings_menu_close();
        settings_menu_set_clock_for_test(nullptr);
    }
    static void collapse_all() {
        // Runs from the last row to the first, so an inner group is shut before the group that
        // holds it. Closing outer groups alone would leave inner ones marked open, and they would
        // show their rows again once the outer one was opened.
        for (int r = settings_menu_row_count() - 1; r >= 0; --r) {
            // A negative choice count marks a group. The check for an open group matters because a
            // step of 0 flips it: on a closed group the same call would open it.
            if (settings_menu_row(r).choice_count < 0 && settings_menu_expanded(r)) {
                settings_menu_select(r);
                settings_menu_step(0, 0);
            }
        }
        settings_menu_select(0);
    }
    // Opens a group and every group above it.
    static void expand(int row) {
        // Walks up through the parents until a negative one and puts each in front, so the chain
        // runs from the top-level group down to the row. For RACE WHEELS FROM it is GRAPHICS, MENU
        // WHEELS, RACE WHEELS FROM.
        std::vector<int> chain;
        for (int r = row; r >= 0; r = settings_menu_parent(r)) chain.insert(chain.begin(), r);
        for (int r : chain) {
            // List rows can be parents too, and stepping one would change a setting, so only
            // closed groups are stepped. In the chain for RACE WHEELS FROM that is GRAPHICS alone.
            // The selection stays on the last group opened, so callers select their own row
            // afterwards.
            if (settings_menu_row(r).choice_count < 0 && !settings_menu_expanded(r)) {
                settings_menu_select(r);
                settings_menu_step(+1, 0);
            }
        }
    }
    static void open() {
        // The toggle would shut a menu that is already open, so it is closed first and the toggle
        // can then only open it.
        settings_menu_close();
        settings_menu_toggle();
        const uint16_t none[2] = {0, 0};
        // The first poll after opening only records what is held and acts on nothing. Spending it
        // here on released pads lets the next press a test sends count as new.
        settings_menu_pad(none);
    }
    // Sends one key event; repeat is true for those that a held key produces, which the menu
    // limits in rate, and false for a fresh press.
    static void key(int vk, bool repeat = false) { settings_menu_key(vk, repeat); }
    // Steps the row: direction, held time.
    static void step(int row, int direction, uint32_t held = 0) {
        settings_menu_select(row);
        settings_menu_step(direction, held);
    }
};

TEST_F(SettingsMenu, TheTableHoldsTheGroupsInOrderAndEachColourWithItsThreeComponents) {
    std::vector<std::string> top;
    for (int r = 0; r < settings_menu_row_count(); ++r)
        if (settings_menu_row(r).depth == 0) top.push_back(settings_menu_row(r).label);
    EXPECT_EQ(top, (std::vector<std::string>{"DISPLAY", "GRAPHICS", "CAMERAS", "SPLIT SCREEN", "AUDIO", "GAME",
                                             "CHALLENGE MODES", "MEMORY CARDS", "CONTROLS", "DEBUG",
                                             "INTERFACE LANGUAGE", "TAKE SCREENSHOT"}));
    // Each colour takes four rows in a fixed order, the group and then red, green and blue, so
    // colour k starts at colours + 1 + 4 * k. Colour 20 is at colours + 81. The colour tests find
    // components by the same offsets, so a row put in between would break them.
    const int colours = row_of("COLORS");
    for (int k = 0; k < k_hud_colors; ++k) {
        const int g = colours + 1 + 4 * k;
        EXPECT_EQ(settings_menu_row(g).depth, 3);
        EXPECT_EQ(settings_menu_row(g).choice_count, -1);
        EXPECT_EQ(settings_menu_parent(g), colours);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(settings_menu_row(g + 1 + c).depth, 4);
            static const char* const names[3] = {"RED", "GREEN", "BLUE"};
            EXPECT_STREQ(settings_menu_row(g + 1 + c).label, names[c]);
        }
    }
    EXPECT_STREQ(settings_menu_row(colours + 1).label, "TEXT");
    EXPECT_STREQ(settings_menu_row(colours + 1 + 4 * 20).label, "BACK PANELS");
    // The two-blank labels sit at the depth of the row above them.
    for (const char* companion : {"  FRAME TIME CAP", "  REPLAY FIELD OF VIEW", "  RUNNING", "  OVERRIDE RACE LIMITS"}) {
        // The row before must be a sibling for this to hold: the two leading blanks are part of
        // the label and add no level to the tree.
        const int r = row_of(companion);
        EXPECT_EQ(settings_menu_row(r).depth, settings_menu_row(r - 1).depth) << companion;
    }
}

TEST_F(SettingsMenu, RowsShowUnderOpenGroupsAndUnderListRowsPastTheirFirstChoice) {
    const int wheels = row_of("MENU WHEELS"), from = row_of("RACE WHEELS FROM");
    const int amount = row_of("CUSTOM AMOUNT"), shifter = row_of("H-SHIFTER");
    EXPECT_FALSE(settings_menu_row_visible(wheels)) << "GRAPHICS is closed";
    EXPECT_TRUE(settings_menu_row_visible(row_of("GAME")));
    // The groups above are opened first, so from here on only the values of the list rows decide
    // whether their dependent rows show.
    expand(from);
    expand(amount);
    expand(shifter);
    settings_set_menu_wheels(false);
    // Choice 2 is past the first and still hides CUSTOM AMOUNT, which needs choice 3, CUSTOM. The
    // other two rows tried here change at different points: MENU WHEELS at on, GEAR SHIFT BEHAVIOR
    // between 1 and 2.
    settings_set_starting_credits(2);
    settings_set_shift_behavior(1);
    EXPECT_TRUE(settings_menu_row_visible(wheels));
    EXPECT_FALSE(settings_menu_row_visible(from));
    EXPECT_FALSE(settings_menu_row_visible(amount)) << "custom amount only under CUSTOM";
    EXPECT_FALSE(settings_menu_row_visible(shifter));
    // The array takes no size with it into the call, so it must have room for the visible rows at
    // their most. The position starts at -1, a value the call should not leave, so the 0 expected
    // below must have been written.
    int rows[256], position = -1;
    const int count = settings_menu_visible_rows(rows, from, &position);
    EXPECT_EQ(position, 0) << "a hidden selection counts as the first";
    EXPECT_EQ(std::count(rows, rows + count, from), 0);
    settings_set_menu_wheels(true);
    settings_set_starting_credits(3);
    settings_set_shift_behavior(2);
    EXPECT_TRUE(settings_menu_row_visible(from));
    EXPECT_TRUE(settings_menu_row_visible(amount));
    EXPECT_TRUE(settings_menu_row_visible(shifter));
}

TEST_F(SettingsMenu, KeysOpenGroupsMoveWrapAndCloseTheMenu) {
    open();
    EXPECT_TRUE(settings_menu_is_open());
    EXPECT_EQ(settings_menu_selected(), 0);
    // With the groups closed only top-level rows are visible, which is why one press up from
    // DISPLAY lands on TAKE SCREENSHOT and not on a row inside a group.
    key(k_up);
    EXPECT_EQ(settings_menu_selected(), row_of("TAKE SCREENSHOT")) << "up from the first row wraps to the last";
    key(k_down);
    EXPECT_EQ(settings_menu_selected(), 0);
    key(k_left);
    EXPECT_EQ(settings_menu_selected(), 0) << "LEFT on a closed top-level group does nothing";
    key(k_right);
    EXPECT_TRUE(settings_menu_expanded(0));
    key(k_down);
    EXPECT_EQ(settings_menu_selected(), row_of("SCREEN MODE"));
    // Two moves go from SCREEN MODE over MENU ASPECT to MOVIE ASPECT. This relies on DISPLAY
    // having been opened by the RIGHT above.
    key(k_down);
    key(k_down);
    EXPECT_EQ(settings_menu_selected(), row_of("MOVIE ASPECT"));
    key(k_right);
    EXPECT_TRUE(settings_movie_aspect());
    EXPECT_EQ(files.ini_value("Display", "MovieAspect"), "stretch");
    // MOVIE ASPECT has two choices and stands on the second. RIGHT would stop there, whereas ENTER
    // goes round, so this tells the two keys apart.
    key(k_enter);
    EXPECT_FALSE(settings_movie_aspect()) << "ENTER on the last choice wraps to the first";
    // The frame time monitor: through every choice and back.
    settings_menu_select(row_of("FRAME TIME MONITOR"));
    // OFF is the default and comes last in the list, so four presses pass through the whole cycle
    // and show that it closes.
    for (const char* want : {"SIMPLE", "DETAILED", "VERBOSE", "OFF"}) {
        key(k_enter);
        EXPECT_EQ(value_of(row_of("FRAME TIME MONITOR")), want);
    }
    // LEFT on an open group closes it; on the closed group it goes to the parent.
    expand(row_of("REAR VIEW"));
    settings_menu_select(row_of("REAR VIEW"));
    key(k_left);
    EXPECT_FALSE(settings_menu_expanded(row_of("REAR VIEW")));
    // The group is shut by now, so the same key has its other meaning and moves to the parent.
    // Both presses are needed to leave an open group.
    key(k_left);
    EXPECT_EQ(settings_menu_selected(), row_of("GRAPHICS"));
    key(k_escape);
    EXPECT_FALSE(settings_menu_is_open());
    open();
    EXPECT_EQ(settings_menu_selected(), row_of("GRAPHICS")) << "the menu opens where it was left";
    key(k_back);
    EXPECT_FALSE(settings_menu_is_open());
}

// A move goes among the visible rows and wraps at both ends; from a row that is not shown, it
// counts from the first visible row.
TEST_F(SettingsMenu, AMoveGoesAmongTheVisibleRowsAndWraps) {
    open();
    // Sized for the whole table, since the visible rows can never be more than that.
    std::vector<int> visible(static_cast<size_t>(settings_menu_row_count()));
    int position = 0;
    const int n = settings_menu_visible_rows(visible.data(), 0, &position);
    // The checks below index n - 2 and 1 and need them to be different rows, so fewer than three
    // would make them meaningless; ASSERT stops the test before that.
    ASSERT_GE(n, 3);
    settings_menu_select(visible[size_t(n - 1)]);
    settings_menu_move(+1);
    EXPECT_EQ(settings_menu_selected(), visible[0]) << "past the last row: the first";
    settings_menu_move(-1);
    EXPECT_EQ(settings_menu_selected(), visible[size_t(n - 1)]) << "before the first row: the last";
    settings_menu_move(-1);
    EXPECT_EQ(settings_menu_selected(), visible[size_t(n - 2)]);
    const int hidden = row_of("SCREEN MODE");  // under the closed first group
    ASSERT_FALSE(settings_menu_row_visible(hidden));
    settings_menu_select(hidden);
    settings_menu_move(+1);
    // The hidden row counts as position 0, so a move of +1 reaches visible row 1 and not row 0.
    EXPECT_EQ(settings_menu_selected(), visible[1]);
}

TEST_F(SettingsMenu, HeldKeysRepeatNoFasterThanEvery66MsAndStepBiggerTheLongerTheyAreHeld) {
    open();
    expand(row_of("FIELD OF VIEW"));
    settings_menu_select(row_of("FIELD OF VIEW"));
    settings_set_fov(100);
    key(k_right);
    EXPECT_EQ(settings_fov(), 105);
    g_now += 50;
    // A repeat that comes too soon is dropped without restarting the wait. The next one is 20 ms
    // after this but 70 ms after the last step taken, so it passes the 66 ms limit; timed from the
    // dropped event it would not.
    key(k_right, true);
    EXPECT_EQ(settings_fov(), 105) << "a repeat 50 ms after the last is dropped";
    g_now += 20;
    key(k_right, true);
    EXPECT_EQ(settings_fov(), 110);
    g_now += 70;
    key(k_right, true);
    EXPECT_EQ(settings_fov(), 115) << "held 140 ms: still the fine step";
    g_now += 1430;  // held 1570 ms: the coarse step
    key(k_right, true);
    EXPECT_EQ(settings_fov(), 120);
    // The clock has not moved since the last step, yet the press is taken: the 66 ms limit holds
    // back repeats only.
    key(k_right);  // a new press starts the time again
    EXPECT_EQ(settings_fov(), 125);
    EXPECT_EQ(files.ini_value("Graphics", "Fov"), "125");
}

// LEFT and RIGHT move a list row one choice, from the keyboard and from a pad; Space is ENTER;
// DOWN from a row that is not shown moves from the top of the list.
TEST_F(SettingsMenu, ArrowsAndPadsStepAChoiceAtATimeAndSpaceStepsLikeEnter) {
    // Starts from the middle choice, 1 FRAME, with OFF below and 2 FRAMES above, so a step either
    // way has room and neither end gets in the way.
    files.read_settings("[Graphics]\nVSync=1\n");
    open();
    const int vsync = row_of("VERTICAL SYNC");
    // 0x0080 is the bit for LEFT on the pad. The released state goes between two presses, because
    // a direction that stays down is a held one and waits for its repeat time.
    const uint16_t none[2] = {0, 0}, left[2] = {0x0080, 0}, right[2] = {k_right_bit, 0};
    settings_menu_select(vsync);
    key(k_right);
    EXPECT_EQ(value_of(vsync), "2 FRAMES");
    key(k_left);
    EXPECT_EQ(value_of(vsync), "1 FRAME");
    settings_menu_pad(none);
    settings_menu_pad(right);
    EXPECT_EQ(value_of(vsync), "2 FRAMES");
    settings_menu_pad(none);
    settings_menu_pad(left);
    EXPECT_EQ(value_of(vsync), "1 FRAME");
    EXPECT_EQ(files.ini_value("Graphics", "VSync"), "1");
    // DISPLAY is closed: its rows are not shown.
    EXPECT_FALSE(settings_menu_row_visible(vsync));
    // The selected row is hidden, so it counts as the first visible row, DISPLAY, and DOWN leads
    // to the second, GRAPHICS. UP then returns to DISPLAY, the row that Space is tried on.
    key(k_down);
    EXPECT_EQ(settings_menu_selected(), row_of("GRAPHICS"));
    key(k_up);
    key(k_space);
    EXPECT_TRUE(settings_menu_expanded(0)) << "Space opens the group";
    key(k_space);
    EXPECT_FALSE(settings_menu_expanded(0));
}

TEST_F(SettingsMenu, PadsActOnNewPressesOnlyAndRepeatAHeldDirection) {
    // Opens the menu by hand instead of with open(), which would spend the first poll on released
    // pads. Here that first poll has to carry a held button.
    settings_menu_close();
    settings_menu_toggle();
    const uint16_t held_on_open[2] = {k_cross, 0};
    settings_menu_pad(held_on_open);
    EXPECT_FALSE(settings_menu_expanded(0)) << "a button held while the menu opened does nothing";
    const uint16_t none[2] = {0, 0};
    settings_menu_pad(none);
    // The second word is pad 2, so this shows that either pad can work the menu.
    const uint16_t cross[2] = {0, k_cross};
    settings_menu_pad(cross);
    EXPECT_TRUE(settings_menu_expanded(0)) << "cross on pad 2 steps";
    settings_menu_pad(none);
    const uint16_t down[2] = {k_down_bit, 0};
    settings_menu_pad(down);
    EXPECT_EQ(settings_menu_selected(), 1);
    // The two waits are checked on both sides: 399 ms gives nothing and 400 ms a step, then 65 ms
    // nothing and 66 ms a step. The 66 ms count from the first repeat, not from the press.
    g_now += 399;
    settings_menu_pad(down);
    EXPECT_EQ(settings_menu_selected(), 1);
    g_now += 1;
    settings_menu_pad(down);
    EXPECT_EQ(settings_menu_selected(), 2) << "the first repeat after 400 ms";
    g_now += 65;
    settings_menu_pad(down);
    EXPECT_EQ(settings_menu_selected(), 2);
    g_now += 1;
    settings_menu_pad(down);
    EXPECT_EQ(settings_menu_selected(), 3) << "then every 66 ms";
    settings_menu_pad(none);
    // Circle on pad 1 closes at once: pad 2's new press is not acted on.
    const uint16_t circle_and_up[2] = {k_circle, k_up_bit};
    settings_menu_pad(circle_and_up);
    EXPECT_FALSE(settings_menu_is_open());
    // The selection is still 3. Had pad 2's UP been acted on as well, it would be 2.
    EXPECT_EQ(settings_menu_selected(), 3);
    // Pad 2's up was not recorded: after reopening it counts as held (the first poll records).
    settings_menu_toggle();
    const uint16_t right[2] = {0, k_right_bit};
    settings_menu_pad(none);
    settings_menu_select(0);
    settings_menu_pad(right);
    EXPECT_TRUE(settings_menu_expanded(0));
}

// One step of a row from a stored value: what the row then shows and stores.
struct StepCase {
    const char* row;
    const char* ini;  // kz8pc.ini's text before the step
    // -1 is LEFT, +1 is RIGHT and 0 is ENTER, as in step().
    int direction;
    // Milliseconds. 0 is a fresh press; longer times reach the larger steps, and some rows also
    // treat a repeat differently from a press.
    uint32_t held;
    const char* shown;  // the row's value text after it
    const char* section;
    const char* key;
    // "(absent)" is what the fixture returns for a key that is not in the file, so it proves that
    // the step wrote nothing.
    const char* written;  // the key's text in the file after it
};

TEST_F(SettingsMenu, RowsStepThroughTheirRangesAsThePlayerSeesThem) {
    // Steps go to the next multiple of the step size, not by a fixed amount: RACE MUSIC at 52 goes
    // to 55 on a press and to 60 when held 1500 ms. The frame cap is kept in milliseconds, so 72
    // FPS is written as 1000 / 72 = 13.889. From OFF, FRAME TIME CAP starts at 16.660 on a press
    // but not on a repeat. COURSE SCALE X passes from 5 to -5 without zero, while Y stops at 5.
    // CUSTOM AMOUNT held 3499 ms goes from 18000 to 20000, held 3500 ms to 100000.
    const StepCase cases[] = {
        {"FRAME RATE CAP", "[Graphics]\nFrameCap=16.667\n", +1, 0, "72 FPS", "Graphics", "FrameCap", "13.889"},
        {"FRAME RATE CAP", "[Graphics]\nFrameCap=16.667\n", -1, 0, "50 FPS", "Graphics", "FrameCap", "20.000"},
        {"FRAME RATE CAP", "[Graphics]\nFrameCap=2\n", +1, 0, "OFF", "Graphics", "FrameCap", "0"},
        {"FRAME RATE CAP", "", -1, 0, "500 FPS", "Graphics", "FrameCap", "2.000"},
        {"FRAME RATE CAP", "", +1, 300, "OFF", "Graphics", "FrameCap", "(absent)"},
        {"  FRAME TIME CAP", "[Graphics]\nFrameCap=1\n", -1, 0, "OFF", "Graphics", "FrameCap", "0"},
        {"  FRAME TIME CAP", "", +1, 0, "16.660 MS", "Graphics", "FrameCap", "16.660"},
        {"  FRAME TIME CAP", "", -1, 0, "OFF", "Graphics", "FrameCap", "(absent)"},
        {"  FRAME TIME CAP", "", +1, 300, "OFF", "Graphics", "FrameCap", "(absent)"},
        {"POWER (PLAYER)", "[Game]\nPowerPlayer=100\n", +1, 0, "105%", "Game", "PowerPlayer", "105"},
        {"  FRAME TIME CAP", "[Graphics]\nFrameCap=16.66\n", +1, 2000, "16.700 MS", "Graphics", "FrameCap", "16.700"},
        {"  FRAME TIME CAP", "[Graphics]\nFrameCap=99.5\n", +1, 5000, "100.000 MS", "Graphics", "FrameCap", "100.000"},
        {"ANISOTROPIC FILTERING", "[Graphics]\nAnisotropicFiltering=6\n", +1, 0, "8X", "Graphics",
         "AnisotropicFiltering", "8"},
        {"RESOLUTION SCALE", "[Graphics]\nRenderScale=97\n", +1, 0, "100%", "Graphics", "RenderScale", "100"},
        {"RESOLUTION SCALE", "[Graphics]\nRenderScale=97\n", -1, 1500, "90%", "Graphics", "RenderScale", "90"},
        {"RESOLUTION SCALE", "[Graphics]\nRenderScale=10\n", -1, 0, "10%", "Graphics", "RenderScale", "10"},
        {"RACE WHEELS FROM", "[Graphics]\nMenuWheelsSpeed=1\n", -1, 0, "ALWAYS", "Graphics", "MenuWheelsSpeed", "0"},
        {"COURSE SCALE X", "[Game]\nCourseScaleX=5\n", -1, 0, "-5% MIRRORED", "Game", "CourseScaleX", "-5"},
        {"COURSE SCALE X", "[Game]\nCourseScaleX=-5\n", +1, 0, "5%", "Game", "CourseScaleX", "5"},
        {"COURSE SCALE X", "[Game]\nCourseScaleX=-1000\n", -1, 2000, "-1000% MIRRORED", "Game", "CourseScaleX",
         "-1000"},
        {"COURSE SCALE Y", "[Game]\nCourseScaleY=5\n", -1, 0, "5%", "Game", "CourseScaleY", "5"},
        {"COURSE SCALE Z", "[Game]\nCourseScaleZ=37\n", +1, 1500, "50%", "Game", "CourseScaleZ", "50"},
        {"COURSE SCALE Z", "[Game]\nCourseScaleZ=50\n", 0, 0, "100%", "Game", "CourseScaleZ", "100"},
        {"CUSTOM AMOUNT", "[Game]\nStartingCreditsCustom=18000\n", +1, 2500, "20,000", "Game",
         "StartingCreditsCustom", "20000"},
        {"CUSTOM AMOUNT", "[Game]\nStartingCreditsCustom=20000\n", +1, 2566, "30,000", "Game",
         "StartingCreditsCustom", "30000"},
        {"CUSTOM AMOUNT", "[Game]\nStartingCreditsCustom=999990000\n", +1, 8000, "999,999,999", "Game",
         "StartingCreditsCustom", "999999999"},
        {"CUSTOM AMOUNT", "[Game]\nStartingCreditsCustom=150\n", -1, 800, "0", "Game", "StartingCreditsCustom", "0"},
        {"AUDIO BUFFER", "[Audio]\nBuffer=3.3\n", +1, 0, "4 MS", "Audio", "Buffer", "4.0"},
        {"AUDIO BUFFER", "[Audio]\nBuffer=3.3\n", -1, 0, "3 MS", "Audio", "Buffer", "3.0"},
        {"AUDIO BUFFER", "[Audio]\nBuffer=3.3\n", 0, 0, "4 MS", "Audio", "Buffer", "4.0"},
        {"AUDIO BUFFER", "[Audio]\nBuffer=20\n", 0, 0, "1 MS", "Audio", "Buffer", "1.0"},
        {"AUDIO BUFFER", "[Audio]\nBuffer=20\n", +1, 0, "20 MS", "Audio", "Buffer", "20"},
        {"AUDIO BUFFER", "[Audio]\nBuffer=1.5\n", -1, 0, "1 MS", "Audio", "Buffer", "1.0"},
        {"RACE HUD MAX WIDTH", "[Display]\nHudMaxAspect=16:9\n", +1, 0, "21:9", "Display", "HudMaxAspect", "21:9"},
        {"STARTING CREDITS", "[Game]\nStartingCredits=custom\n", 0, 0, "Default", "Game", "StartingCredits", "auto"},
        {"RACE MUSIC", "[Audio]\nRaceBgm=52\n", +1, 1500, "60%", "Audio", "RaceBgm", "60"},
        {"RACE MUSIC", "[Audio]\nRaceBgm=52\n", -1, 1500, "50%", "Audio", "RaceBgm", "50"},
        {"RACE MUSIC", "[Audio]\nRaceBgm=52\n", +1, 0, "55%", "Audio", "RaceBgm", "55"},
        {"RACE MUSIC", "[Audio]\nRaceBgm=52\n", -1, 0, "50%", "Audio", "RaceBgm", "50"},
        {"MENU MUSIC", "[Audio]\nMenuBgm=20\n", 0, 0, "100%", "Audio", "MenuBgm", "100"},
        {"REPLAY MUSIC", "[Audio]\nReplayBgm=20\n", 0, 0, "50%", "Audio", "ReplayBgm", "50"},
        {"MENU SOUND EFFECTS", "[Audio]\nMenuSe=20\n", 0, 0, "100%", "Audio", "MenuSe", "100"},
        {"RACE SOUND EFFECTS", "[Audio]\nRaceSe=20\n", 0, 0, "100%", "Audio", "RaceSe", "100"},
        {"REPLAY SOUND EFFECTS", "[Audio]\nReplaySe=20\n", 0, 0, "100%", "Audio", "ReplaySe", "100"},
        {"CUSTOM AMOUNT", "[Game]\nStartingCreditsCustom=18000\n", +1, 3499, "20,000", "Game",
         "StartingCreditsCustom", "20000"},
        {"CUSTOM AMOUNT", "[Game]\nStartingCreditsCustom=18000\n", +1, 3500, "100,000", "Game",
         "StartingCreditsCustom", "100000"},
        {"CHASE CAM ANGLE", "[Graphics]\nChaseAngle=44\n", +1, 1500, "45", "Graphics", "ChaseAngle", "45"},
        {"CHASE CAM ANGLE", "[Graphics]\nChaseAngle=7\n", 0, 0, "0", "Graphics", "ChaseAngle", "0"},
        {"COCKPIT FIELD OF VIEW", "[Graphics]\nCockpitFov=90\n", -1, 1500, "85", "Graphics", "CockpitFov", "85"},
        {"CARS IN A RACE", "[Game]\nRaceCars=6\n", +1, 1500, "10", "Game", "RaceCars", "10"},
        {"CARS IN A RACE", "[Game]\nRaceCars=31\n", +1, 1500, "32", "Game", "RaceCars", "32"},
        {"HUD SAFE ZONE", "[Graphics]\nHudSafeZone=93\n", -1, 1500, "90%", "Graphics", "HudSafeZone", "90"},
        {"POWER (ENEMIES)", "[Game]\nPowerEnemies=10\n", -1, 0, "10%", "Game", "PowerEnemies", "10"},
        {"TIRE WEAR (PLAYER)", "[Game]\nTireWearPlayer=30\n", +1, 1500, "50%", "Game", "TireWearPlayer", "50"},
        {"GRIP (ENEMIES)", "[Game]\nGripEnemies=300\n", 0, 0, "100%", "Game", "GripEnemies", "100"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " from \"" + c.ini + "\"");
        // Each case loads its own text first, so nothing stored by the case before carries over
        // and the order of the cases is free.
        files.read_settings(c.ini);
        step(row_of(c.row), c.direction, c.held);
        EXPECT_EQ(value_of(row_of(c.row)), c.shown);
        EXPECT_EQ(files.ini_value(c.section, c.key), c.written);
        // Read back from the file, the row shows the same.
        files.init();
        // The first check could pass on values in memory alone. After this read the row shows what
        // the written text means, so rounding must survive the trip: 13.889 ms is 71.9994 frames a
        // second and still has to show as 72 FPS.
        settings_read_all();
        EXPECT_EQ(value_of(row_of(c.row)), c.shown);
    }
}

// What a list row or a value row shows for what kz8pc.ini holds, damaged and out-of-range texts
// included, and which arrows it offers.
struct ShownCase {
    const char* row;
    const char* ini;
    const char* shown;
    // The arrows as bits: 1 for LEFT, 2 for RIGHT, 3 for both, 0 for neither, as value_of()
    // reports them.
    int bounds;
};

TEST_F(SettingsMenu, RowsShowWhatTheFileHoldsAndTheArrowsTheirBoundsAllow) {
    // Gives RESOLUTION SCALE a size to multiply: 150% of 1280 by 720 is 1920 by 1080. The
    // percentage is limited first, so 5000 shows as 400% and 5120 by 2880.
    g_back_width = 1280;
    g_back_height = 720;
    // A number between two choices shows the lower one: filtering 6 is 4X, a render distance of
    // 175 is 150% and an aspect of 2.5 is 21:9, which is 2.333. Past the last choice the last one
    // shows, and a word the row does not know gives its default. Rows that take any number in
    // their range show it as it is, such as COURSE SCALE Y at 6%.
    const ShownCase cases[] = {
        {"ANISOTROPIC FILTERING", "[Graphics]\nAnisotropicFiltering=6\n", "4X", 3},
        {"ANISOTROPIC FILTERING", "[Graphics]\nAnisotropicFiltering=99\n", "16X", 1},
        {"RENDER DISTANCE", "[Graphics]\nRenderDistance=175\n", "150%", 3},
        {"RENDER DISTANCE", "[Graphics]\nRenderDistance=112\n", "100%", 2},
        {"RENDER DISTANCE", "[Graphics]\nRenderDistance=far\n", "100%", 2},
        {"RESOLUTION SCALE", "[Graphics]\nRenderScale=150\n", "150% (1920X1080)", 3},
        {"RESOLUTION SCALE", "[Graphics]\nRenderScale=5000\n", "400% (5120X2880)", 1},
        {"SINGLE PLAYER HUD", "[Graphics]\nSingleHud=digital\n", "DIGITAL", 1},
        {"SPLIT SCREEN HUD", "[Graphics]\nSplitHud=analog\n", "ANALOG", 1},
        {"VERTICAL SYNC", "[Graphics]\nVSync=0\n", "OFF", 2},
        {"COURSE SCALE X", "[Game]\nCourseScaleX=-1000\n", "-1000% MIRRORED", 2},
        {"COURSE SCALE Y", "[Game]\nCourseScaleY=5\n", "5%", 2},
        {"CUSTOM AMOUNT", "[Game]\nStartingCreditsCustom=1800000\n", "1,800,000", 3},
        {"STARTING CREDITS", "[Game]\nStartingCredits=18000\n", "18,000", 3},
        {"SPEED UNIT", "[Game]\nSpeedUnit=mph\n", "MPH, MILES", 1},
        {"SPEED UNIT", "", "AUTO", 2},
        {"RACE HUD MAX WIDTH", "[Display]\nHudMaxAspect=2.0\n", "16:9", 3},
        {"RACE HUD MAX WIDTH", "[Display]\nHudMaxAspect=2.5\n", "21:9", 3},
        {"AUDIO BUFFER", "[Audio]\nBuffer=1\n", "1 MS", 2},
        {"FRAME RATE CAP", "[Graphics]\nFrameCap=7\n", "142.86 FPS", 3},
        {"  FRAME TIME CAP", "", "OFF", 2},
        {"  FRAME TIME CAP", "[Graphics]\nFrameCap=100\n", "100.000 MS", 1},
        {"RACE WHEELS FROM", "[Graphics]\nMenuWheelsSpeed=120\n", "120 KM/H", 3},
        {"RACE WHEELS FROM", "[Graphics]\nMenuWheelsSpeed=1\n", "1 KM/H", 3},
        {"  FRAME TIME CAP", "[Graphics]\nFrameCap=16.66\n", "16.660 MS", 3},
        {"RACE HUD MAX WIDTH", "[Display]\nHudMaxAspect=21:9\n", "21:9", 3},
        {"RACE HUD MAX WIDTH", "[Display]\nHudMaxAspect=4:3\n", "4:3", 2},
        {"CAR REFLECTIONS", "[Graphics]\nCarReflections=large\n", "LOW", 3},
        {"SMOKE OPACITY", "[Graphics]\nSmokeOpacity=half\n", "HALF", 1},
        {"REPLAY DEPTH OF FIELD", "[Graphics]\nReplayDepthOfField=reduced\n", "REDUCED", 3},
        {"ENV MAP DETAIL", "[Graphics]\nEnvMapDetail=original\n", "NORMAL", 1},
        {"COURSE SCALE Y", "[Game]\nCourseScaleY=6\n", "6%", 3},
        {"CALIBRATE COCKPIT CAMERA", "", "START", 0},
        {"DELETE CAMERA", "", "ENTER", 0},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " from \"" + c.ini + "\"");
        files.read_settings(c.ini);
        // Starts at -1, which no case expects, so the rows that expect 0 pass only if the call
        // wrote that 0.
        int bounds = -1;
        EXPECT_EQ(value_of(row_of(c.row), &bounds), c.shown);
        EXPECT_EQ(bounds, c.bounds);
    }
}

TEST_F(SettingsMenu, ColourComponentsStepOnTheirOwnAndTheGameColourDeletesTheKey) {
    // The components follow their group in this fixed order, so one lookup is enough. RED, GREEN
    // and BLUE could not be looked up by label, as each occurs once under every colour.
    const int text = row_of("TEXT"), red = text + 1, green = text + 2, blue = text + 3;
    EXPECT_EQ(value_of(text), "D08018");
    // The text is red, green, blue while the swatch is packed the other way: D0 80 18 becomes 18
    // 80 D0 below an FF for opaque. A change to one form has to keep this order in the other.
    EXPECT_EQ(settings_menu_row(text).swatch(), 0xFF1880D0u) << "opaque, blue green red from the low byte";
    step(green, +1);
    EXPECT_EQ(value_of(text), "D08118");
    EXPECT_EQ(files.ini_value("Hud", "ColorText"), "D08118");
    // Held 1500 ms, the step is 8: red goes from D0, which is 208, to 216, which is D8. The other
    // two components must stay as they are.
    step(red, +1, 1500);
    EXPECT_EQ(value_of(red), "216");
    step(blue, -1);
    EXPECT_EQ(value_of(text), "D88117");
    step(red, 0);
    step(blue, 0);
    EXPECT_EQ(value_of(text), "D08118") << "ENTER puts back one component";
    // Green is the last component that differs from the default. Once it is back, the whole colour
    // equals the game's and the key is removed instead of being written with the default in it.
    step(green, 0);
    EXPECT_EQ(value_of(text), "D08018");
    EXPECT_EQ(files.ini_value("Hud", "ColorText"), "(absent)");
    // Sets the components at both ends of their range: blue at 255 offers only LEFT and red at 0
    // only RIGHT.
    files.read_settings("[Hud]\nColorPanels=0000FF\n");
    const int panels = row_of("BACK PANELS");
    int bounds = 0;
    EXPECT_EQ(value_of(panels + 3, &bounds), "255");
    EXPECT_EQ(bounds, 1);
    EXPECT_EQ(value_of(panels + 1, &bounds), "0");
    EXPECT_EQ(bounds, 2);
    // A long hold would step by 8, but 255 is the top, so the colour must not change or run over
    // into another component.
    step(panels + 3, +1, 2000);
    EXPECT_EQ(value_of(panels), "0000FF");
    EXPECT_EQ(value_of(panels, &bounds), "0000FF");
    EXPECT_EQ(bounds, 0) << "a group shows no arrows";
}

TEST_F(SettingsMenu, ListRowsStoreTheirChoicesAndCallNoSetterPastTheEnds) {
    const int modes = row_of("SCREEN MODE");
    // The step stores the wanted mode, while the row shows what window_mode() reports. That number
    // is still 0 here, so the file says borderless and the row WINDOWED until the test changes it.
    step(modes, +1);
    EXPECT_EQ(files.ini_value("Display", "Mode"), "borderless");
    EXPECT_EQ(value_of(modes), "WINDOWED") << "the row shows the window's own mode until it switches";
    g_window_mode = 1;
    EXPECT_EQ(value_of(modes), "BORDERLESS");
    // A mode outside the row's choices must not index past them: the row shows "?" and offers LEFT
    // as if it stood past the last choice.
    g_window_mode = 7;
    int bounds = 0;
    EXPECT_EQ(value_of(modes, &bounds), "?");
    EXPECT_EQ(bounds, 1);
    const int af = row_of("ANISOTROPIC FILTERING");
    // Filtering already stands at its first choice, so LEFT has nowhere to go and the row stays at
    // OFF.
    step(af, -1);
    EXPECT_EQ(value_of(af), "OFF");
    const int units = row_of("POWER UNIT");
    step(units, -1);
    EXPECT_EQ(value_of(units), "AUTO");
    step(units, 0);
    EXPECT_EQ(value_of(units), "PS");
    // ENTER moves one choice on from Default, then LEFT with a held time comes back. The 200 ms
    // show that a repeat steps a list as a press does, and the first choice is stored as the word
    // auto.
    step(row_of("STARTING CREDITS"), 0);
    step(row_of("STARTING CREDITS"), -1, 200);
    EXPECT_EQ(value_of(row_of("STARTING CREDITS")), "Default") << "repeats step list rows too";
    EXPECT_EQ(files.ini_value("Game", "StartingCredits"), "auto");
    step(row_of("RACE HUD MAX WIDTH"), +1);
    step(row_of("RACE HUD MAX WIDTH"), +1);
    EXPECT_EQ(value_of(row_of("RACE HUD MAX WIDTH")), "32:9");
    // The row reached its last choice with the two steps above. RIGHT stops there, where ENTER
    // would go round to the first.
    step(row_of("RACE HUD MAX WIDTH"), +1);
    EXPECT_EQ(value_of(row_of("RACE HUD MAX WIDTH")), "32:9");
}

TEST_F(SettingsMenu, GearShiftWithTheClutchPostsWhereTheClutchIsMapped) {
    // The current notice outlives a test. Clearing it makes the empty text expected after the next
    // step mean that nothing was posted; the same is done again further down before stepping back.
    settings_menu_notice("", 0);
    const int shift = row_of("GEAR SHIFT BEHAVIOR");
    step(shift, +1);
    EXPECT_EQ(settings_menu_notice_current().text, "") << "REALISTIC posts nothing";
    step(shift, +1);
    const SettingsMenuNotice n = settings_menu_notice_current();
    EXPECT_EQ(n.text,
              "NOTHING IS MAPPED TO THE CLUTCH\nADD ONE IN THE LAUNCHER: CONTROLS, A CONTROLLER\nOR A WHEEL, CLUTCH. "
              "UNTIL THEN THE GEARS\nSHIFT AS REALISTIC.");
    EXPECT_EQ(n.duration_ms, 7000u);
    settings_menu_notice("", 0);
    // Steps back from the clutch choice to REALISTIC. Only arriving at the clutch choice posts a
    // notice, not leaving it.
    step(shift, -1);
    EXPECT_EQ(settings_menu_notice_current().text, "");
    // The new file has no gear shift key, so the row is back at its default and needs two steps
    // again. The empty part before the semicolon must be passed over: the notice names only C.
    files.read_settings("[Controller1]\nClutch=;key:C\n");
    step(shift, +1);
    step(shift, +1);
    EXPECT_EQ(settings_menu_notice_current().text.rfind("THE CLUTCH IS MAPPED TO\nCONTROLLER 1: ", 0), 0u)
        << settings_menu_notice_current().text;
    EXPECT_EQ(settings_menu_notice_current().text, "THE CLUTCH IS MAPPED TO\nCONTROLLER 1: C");
}

TEST_F(SettingsMenu, CameraActionsOpenThePanelAndCloseTheMenuAndDeleteNeedsTwoPresses) {
    open();
    const int calibrate = row_of("CALIBRATE COCKPIT CAMERA");
    // The arrows must do nothing on an action row, or moving through the values could start a
    // camera by accident.
    step(calibrate, +1);
    EXPECT_FALSE(cockpit_osd_active()) << "only ENTER starts it";
    step(calibrate, 0);
    EXPECT_TRUE(cockpit_osd_active());
    EXPECT_FALSE(settings_menu_is_open());
    EXPECT_EQ(value_of(calibrate), "STOP");
    // Starting the calibration closed the menu, so it has to be opened again before the check that
    // stopping leaves it open.
    open();
    step(calibrate, 0);
    EXPECT_FALSE(cockpit_osd_active());
    EXPECT_TRUE(settings_menu_is_open()) << "stopping keeps the menu open";
    step(row_of("EDIT CAMERA"), 0);
    EXPECT_EQ(cockpit_osd_mode(), 1);
    // EDIT CAMERA leaves request 3 for the game to collect, where DELETE CAMERA leaves 4 and 0
    // means there is none.
    EXPECT_EQ(cockpit_osd_take_request(), 3);
    // While a camera is being edited, the other camera row reads STOP as well: the text follows
    // the state of the panel, not the row that opened it.
    EXPECT_EQ(value_of(row_of("NEW CAMERA: THIS CAR")), "STOP");
    cockpit_osd_reset();

    const int del = row_of("DELETE CAMERA");
    open();
    step(del, 0);
    EXPECT_EQ(value_of(del), "ENTER AGAIN");
    // The first press arms the row for less than 4000 ms. At exactly 4000 it has lapsed, so the
    // next press arms it anew and sends no request, and one 3900 ms after that is still in time to
    // delete.
    g_now += 4000;
    EXPECT_EQ(value_of(del), "ENTER");
    step(del, 0);  // only re-armed
    EXPECT_EQ(cockpit_osd_take_request(), 0);
    g_now += 3900;
    step(del, 0);
    EXPECT_EQ(cockpit_osd_take_request(), 4);
    EXPECT_FALSE(settings_menu_is_open());
    EXPECT_EQ(value_of(del), "ENTER");
}

// Keeps the strings in the order they are drawn and drops the filled rectangles, so a test can
// look for a line without knowing its place among the pieces.
std::vector<std::string> texts(const std::vector<OsdPiece>& pieces) {
    std::vector<std::string> out;
    for (const OsdPiece& p : pieces)
        if (p.is_text) out.push_back(p.text);
    return out;
}

TEST_F(SettingsMenu, ThePanelScrollsToTheSelectionAndKeepsItsSizeAsGroupsOpen) {
    SettingsMenuFrameInput in;
    in.cells = cells;
    in.key_text = "F2";
    open();
    const std::vector<OsdPiece> closed = settings_menu_draw(in, 1920, 1080);
    ASSERT_FALSE(closed.empty());
    // The first piece is the panel's background, and its position and size are those of the whole
    // panel. The layout checks measure from it.
    const OsdPiece fill = closed[0];
    EXPECT_EQ(fill.colour, 0xD7100C0Au);
    const std::vector<std::string> closed_texts = texts(closed);
    EXPECT_NE(std::find(closed_texts.begin(), closed_texts.end(), "UP/DOWN CHOOSE   LEFT/RIGHT CHANGE   F2/ESC CLOSE"),
              closed_texts.end());
    EXPECT_NE(std::find(closed_texts.begin(), closed_texts.end(), "PAD: D-PAD, CROSS NEXT VALUE, CIRCLE CLOSE, GUIDE F2"),
              closed_texts.end());
    EXPECT_NE(std::find(closed_texts.begin(), closed_texts.end(), "+ DISPLAY"), closed_texts.end());
    // Every group open, the last row selected: the list ends with it.
    for (int r = 0; r < settings_menu_row_count(); ++r)
        if (settings_menu_row(r).choice_count < 0) expand(r);
    int rows[256], position = 0;
    const int last_shown = settings_menu_visible_rows(rows, 0, &position) - 1;
    // The list has room for 18 rows. With no more than that nothing would scroll, and the checks
    // on the scroll bar would have nothing to measure.
    ASSERT_GT(last_shown, 18);
    settings_menu_select(rows[last_shown]);
    const std::vector<OsdPiece> open_panel = settings_menu_draw(in, 1920, 1080);
    // The fill is compared with the one drawn while the groups were closed, so the panel must not
    // grow or move as rows appear.
    EXPECT_EQ(open_panel[0].left, fill.left);
    EXPECT_EQ(open_panel[0].width, fill.width);
    EXPECT_EQ(open_panel[0].height, fill.height);
    const std::vector<std::string> t = texts(open_panel);
    EXPECT_NE(std::find(t.begin(), t.end(), "TAKE SCREENSHOT (F1)"), t.end()) << "its hotkey's key after the label";
    EXPECT_NE(std::find(t.begin(), t.end(), "  ENTER  "), t.end()) << "the selected value framed, with no arrows";
    settings_menu_select(rows[last_shown - 1]);
    const std::vector<std::string> framed = texts(settings_menu_draw(in, 1920, 1080));
    EXPECT_NE(std::find(framed.begin(), framed.end(), "  AUTO (ENGLISH) >"), framed.end())
        << "INTERFACE LANGUAGE at AUTO: a blank for the arrow it lacks";
    EXPECT_EQ(std::find(t.begin(), t.end(), "- DISPLAY"), t.end()) << "scrolled past the top";
    // The scroll thumb ends where the track ends.
    std::vector<OsdPiece> bars;
    // The track has the same colour as the bar behind the selected row, so a width under 10 tells
    // them apart. The track is drawn before its thumb and both come last, which is why the last
    // two matches are taken.
    for (const OsdPiece& p : open_panel)
        if (!p.is_text && (p.colour == 0x1EFFFFFFu || p.colour == 0xA0FFBE78u) && p.width < 10) bars.push_back(p);
    ASSERT_GE(bars.size(), 2u);
    const OsdPiece track = bars[bars.size() - 2], thumb = bars.back();
    EXPECT_FLOAT_EQ(thumb.top + thumb.height, track.top + track.height);
    // At scale 2: 5 units in from the right edge, less the one-pixel border; over the 18 rows
    // from 3 units above the first.
    EXPECT_FLOAT_EQ(track.left, fill.left + fill.width - 10 - 1);
    // From the panel's top: 20 of margin, 48 for two lines above the rows, less 6 for starting 3
    // units higher. The height is 18 rows of 24 less 6, that is 426.
    EXPECT_FLOAT_EQ(track.top, fill.top + 20 + 48 - 6);
    EXPECT_FLOAT_EQ(track.height, 18 * 24 - 6);
    // A window too small for the panel still draws it at scale 1.
    const std::vector<OsdPiece> tiny = settings_menu_draw(in, 200, 100);
    EXPECT_GT(tiny[0].width, 200);
    EXPECT_EQ(tiny[1].height, 1) << "border one pixel thick";
}

TEST_F(SettingsMenu, ANoticeShowsItsFirstFourLinesAtTheTop) {
    // Six lines are given and four fit. The longest kept is THREE with 5 cells, which at scale 2
    // is 5 * 12 = 60 pixels and 92 with the margins.
    const std::vector<OsdPiece> pieces = settings_menu_notice_panel("ONE\nTWO\nTHREE\nFOUR\nFIVE\nSIX", 1920, 1080, cells);
    EXPECT_EQ(texts(pieces), (std::vector<std::string>{"ONE", "TWO", "THREE", "FOUR"}));
    // Scale 2 at 1080 lines: 16 pixels from the top, 5 cells wide plus margins.
    EXPECT_EQ(pieces[0].top, 32);
    EXPECT_EQ(pieces[0].width, 5 * 12 + 32);
    EXPECT_EQ(pieces[0].height, 4 * 24 + 32 - 6);
    EXPECT_EQ(pieces[0].left, (1920 - 92) / 2);
    // The text lines are the last pieces, one for each line: the final one is FOUR in white, and
    // with four lines the first is four from the end.
    EXPECT_EQ(pieces.back().colour, 0xFFFFFFFFu);
    EXPECT_EQ(pieces[pieces.size() - 4].colour, 0xFF50C8FFu) << "the first line in the notice colour";
    EXPECT_EQ(texts(settings_menu_notice_panel("ONE\nTWO\nTHREE\nFOUR\nFIVE", 1920, 1080, cells)),
              (std::vector<std::string>{"ONE", "TWO", "THREE", "FOUR"}));
    // The scale is the picture's height in 480 lines.
    EXPECT_EQ(settings_menu_notice_panel("ONE", 1920, 960, cells)[0].top, 32);
    EXPECT_EQ(settings_menu_notice_panel("ONE", 1920, 959, cells)[0].top, 16);
}

TEST_F(SettingsMenu, AFrameOfTheOverlayPassPollsThePadsAndDrawsOnlyAnOpenMenu) {
    SettingsMenuFrameInput in;
    in.cells = cells;
    open();
    // open() has already polled released pads, so this circle is a new press. The pads are read
    // before drawing, so the menu closes without one last frame.
    in.pads[0] = k_circle;
    EXPECT_FALSE(settings_menu_frame(in, 1920, 1080).drawn) << "circle closed it before it was drawn";
    EXPECT_FALSE(settings_menu_is_open());
    open();
    in.pads[0] = 0;
    // A picture of no size draws nothing although the menu is open. The next call, with a real
    // size, shows that the menu is still open afterwards.
    EXPECT_FALSE(settings_menu_frame(in, 0, 0).drawn);
    const SettingsMenuFrame f = settings_menu_frame(in, 1920, 1080);
    EXPECT_TRUE(f.drawn);
    EXPECT_FALSE(f.pieces.empty());
}

// The launcher's settings table reads what a row of the menu wrote as the same value.
struct LauncherCase {
    const char* row;
    int direction;
    uint32_t held;
    const wchar_t* key;
    double value;  // the value the step gives, from the row's rules
};

TEST_F(SettingsMenu, TheLauncherReadsTheValueAMenuRowWrote) {
    ui::SettingTable table;
    // The folder does not exist, so the table is built without files from a real launcher and the
    // result does not depend on the machine.
    ui::build_settings_table(table, L"/nonexistent-launcher-folder/");
    // The steps start from the defaults, as SetUp loaded an empty file: COURSE SCALE X goes from
    // 100 down to 75 with its held step, and CHASE CAM ANGLE from 0 to -5. Each case uses a key of
    // its own, so none changes the start of another.
    const LauncherCase cases[] = {
        {"RESOLUTION SCALE", +1, 0, L"RenderScale", 105},
        {"RACE MUSIC", -1, 1500, L"RaceBgm", 40},
        {"AUDIO BUFFER", +1, 0, L"Buffer", 2.5},
        {"FIELD OF VIEW", -1, 0, L"Fov", 95},
        {"CHASE CAM ANGLE", -1, 1500, L"ChaseAngle", -5},
        {"COURSE SCALE X", -1, 1500, L"CourseScaleX", 75},
        {"CARS IN A RACE", +1, 1500, L"RaceCars", 10},
    };
    for (const LauncherCase& c : cases) {
        SCOPED_TRACE(c.row);
        const ui::SettingRow* launcher = nullptr;
        for (const ui::SettingRow& r : table)
            if (r.key == c.key) launcher = &r;
        ASSERT_NE(launcher, nullptr);
        step(row_of(c.row), c.direction, c.held);
        // The section comes from the launcher's row and not from the case, so a menu that wrote
        // the key under another section would fail here.
        const std::string text = files.ini_value(wide_to_utf8(launcher->section).c_str(), wide_to_utf8(c.key).c_str());
        // The text is read by the launcher's own rules, which ties the two readers together: how
        // the menu writes a number, such as "2.5", has to be understood there.
        EXPECT_DOUBLE_EQ(ui::row_value_of_text(*launcher, utf8_to_wide(text)), c.value) << text;
    }
}

TEST_F(SettingsMenu, RowsSitAtTheirDepthsUnderTheirGroups) {
    const struct {
        const char* label;
        int depth;
        const char* parent;
    } cases[] = {
        {"SCREEN MODE", 1, "DISPLAY"},          {"RESOLUTION SCALE", 1, "GRAPHICS"},
        {"BUMPER CAM", 2, "REAR VIEW"},         {"COCKPIT FIELD OF VIEW", 2, "COCKPIT CAMERA"},
        {"DELETE CAMERA", 2, "CUSTOM CAMERAS"}, {"MENU MUSIC", 2, "VOLUME"},
        {"  RUNNING", 1, "AUDIO"},              {"LANGUAGE", 1, "GAME"},
        {"CUSTOM AMOUNT", 2, "STARTING CREDITS"}, {"HUD", 1, "GAME"},
        {"REPLAY LOGO", 2, "HUD"},              {"COLORS", 2, "HUD"},
        {"EXTRAS", 1, "GAME"},                  {"COURSE RANDOMIZER", 2, "EXTRAS"},
        {"H-SHIFTER", 3, "GEAR SHIFT BEHAVIOR"}, {"GRIP (ENEMIES)", 3, "CAR MULTIPLIERS"},
    };
    for (const auto& c : cases) {
        const int r = row_of(c.label);
        EXPECT_EQ(settings_menu_row(r).depth, c.depth) << c.label;
        // The parent need not be a group. CUSTOM AMOUNT hangs under STARTING CREDITS and H-SHIFTER
        // under GEAR SHIFT BEHAVIOR, both rows with choices of their own.
        EXPECT_STREQ(settings_menu_row(settings_menu_parent(r)).label, c.parent) << c.label;
    }
}

// The first six groups' rows in table order, each indented two blanks a level below its group
// (the HUD's colour groups and the surfaces left out: their own tests list them).
TEST_F(SettingsMenu, EachGroupHoldsItsRowsInOrderAtTheirDepths) {
    auto subtree = [](const char* label) {
        const int row = row_of(label), depth = settings_menu_row(row).depth;
        std::vector<std::string> out;
        // The rows under a group are those that follow it with a greater depth, so the first row
        // at the group's own depth or above ends the walk.
        for (int r = row + 1; r < settings_menu_row_count() && settings_menu_row(r).depth > depth; ++r) {
            const std::string name = settings_menu_row(r).label;
            // This ends the walk instead of skipping rows, so a row added after SURFACE GRIP in
            // the same group would not be compared.
            if (name == "SURFACE GRIP") break;
            const int parent = settings_menu_parent(r);
            // Leaves out the colour components, whose grandparent is COLORS: RED lies under TEXT,
            // which lies under COLORS. Both parents are checked first, since a negative index
            // names no row.
            if (parent >= 0 && settings_menu_parent(parent) >= 0 &&
                std::string(settings_menu_row(settings_menu_parent(parent)).label) == "COLORS")
                continue;
            // Leaves out the colour groups themselves, whose direct parent is COLORS. The COLORS
            // row is kept.
            if (settings_menu_row(r).depth == 3 && std::string(settings_menu_row(parent).label) == "COLORS") continue;
            // The first level gets no indent and each deeper one two blanks. Blanks in the label
            // come on top: OVERRIDE RACE LIMITS has two of its own and sits on the second level
            // under GAME, so it is listed with four.
            out.push_back(std::string(size_t(2 * (settings_menu_row(r).depth - depth - 1)), ' ') + name);
        }
        return out;
    };
    using List = std::vector<std::string>;
    EXPECT_EQ(subtree("DISPLAY"), (List{"SCREEN MODE", "MENU ASPECT", "MOVIE ASPECT", "VERTICAL SYNC", "FRAME RATE CAP",
                                        "  FRAME TIME CAP", "FRAME TIME MONITOR"}));
    EXPECT_EQ(subtree("GRAPHICS"),
              (List{"RESOLUTION SCALE", "ANTI-ALIASING", "ANISOTROPIC FILTERING", "LEVELS OF DETAIL", "ROAD REFLECTION",
                    "ROAD REFLECTION RESOLUTION", "CAR REFLECTIONS", "ENV MAP DETAIL", "REPLAY DEPTH OF FIELD",
                    "RENDER DISTANCE", "SMOKE OPACITY", "MENU WHEELS", "  RACE WHEELS FROM", "MENU TIRES", "REAR VIEW",
                    "  BUMPER CAM", "  CHASE CAM"}));
    EXPECT_EQ(subtree("CAMERAS"),
              (List{"FIELD OF VIEW", "  REPLAY FIELD OF VIEW", "REPLAY CAMERAS", "CHASE CAM ANGLE", "COCKPIT CAMERA",
                    "  COCKPIT FIELD OF VIEW", "  CALIBRATE COCKPIT CAMERA", "CUSTOM CAMERAS", "  NEW CAMERA: EVERY CAR",
                    "  NEW CAMERA: THIS CAR", "  EDIT CAMERA", "  DELETE CAMERA"}));
    // The label names both the group and its only row. The lookup returns the group, so the list
    // holds the row of the same name.
    EXPECT_EQ(subtree("SPLIT SCREEN"), (List{"SPLIT SCREEN"}));
    EXPECT_EQ(subtree("AUDIO"), (List{"VOLUME", "  MENU MUSIC", "  RACE MUSIC", "  REPLAY MUSIC", "  MENU SOUND EFFECTS",
                                      "  RACE SOUND EFFECTS", "  REPLAY SOUND EFFECTS", "AUDIO OUTPUT", "AUDIO BUFFER",
                                      "  RUNNING"}));
    EXPECT_EQ(subtree("GAME"),
              (List{"LANGUAGE", "SPEED UNIT", "POWER UNIT", "TORQUE UNIT", "STARTING CREDITS", "  CUSTOM AMOUNT", "HUD",
                    "  RACE HUD MAX WIDTH", "  HUD SAFE ZONE", "  SINGLE PLAYER HUD", "  SPLIT SCREEN HUD",
                    "  REPLAY LOGO", "  COLORS", "EXTRAS", "  COURSE SCALE X", "  COURSE SCALE Y", "  COURSE SCALE Z",
                    "  PRIZE CAR RANDOMIZER", "  COURSE RANDOMIZER", "  UNRESTRICTED WHEELS", "  BUY CARS NOT FOR SALE",
                    "  CARS IN A RACE", "    OVERRIDE RACE LIMITS", "  REV CUT BEHAVIOR", "  GEAR SHIFT BEHAVIOR",
                    "    H-SHIFTER", "  CAR MULTIPLIERS", "    TIRE WEAR (PLAYER)", "    TIRE WEAR (ENEMIES)",
                    "    POWER (PLAYER)", "    POWER (ENEMIES)", "    GRIP (PLAYER)", "    GRIP (ENEMIES)"}));
}

TEST_F(SettingsMenu, ThePanelScaleFollowsTheFrameAndTheTitleAndBarSitOnTheirLines) {
    SettingsMenuFrameInput in;
    in.cells = cells;
    open();
    // The most help lines are six (GEAR SHIFT BEHAVIOR): 32 lines of 12 units and 20 of margin,
    // 404 units high; the panel doubles once the frame has 16 more pixels than twice that.
    EXPECT_EQ(settings_menu_draw(in, 1920, 824)[0].height, 808);
    EXPECT_EQ(settings_menu_draw(in, 1920, 823)[0].height, 404);
    const std::vector<OsdPiece> p = settings_menu_draw(in, 1920, 824);
    const float x0 = p[0].left, y0 = p[0].top;
    EXPECT_EQ(y0, (824 - 808) / 2);
    // The title 10 units in, the selection bar over the first row 4 units left of the text.
    const OsdPiece* title = nullptr;
    const OsdPiece* bar = nullptr;
    for (const OsdPiece& piece : p) {
        if (piece.is_text && piece.text == "KZ8 PC SETTINGS") title = &piece;
        // The scroll track may have the same colour, so only the first match is kept: the bar of
        // the selected row is drawn before it.
        if (!piece.is_text && piece.colour == 0x1EFFFFFFu && !bar) bar = &piece;
    }
    ASSERT_TRUE(title && bar);
    EXPECT_EQ(title->left, x0 + 20);
    EXPECT_EQ(title->top, y0 + 20);
    EXPECT_EQ(bar->left, x0 + 20 - 8);
    // 20 is the margin and 48 the two lines above the rows. The 6 lift the bar 3 units over its
    // row's text, and at 24 high it covers exactly one row.
    EXPECT_EQ(bar->top, y0 + 20 + 48 - 6);
    EXPECT_EQ(bar->height, 24);
    EXPECT_EQ(bar->width, p[0].width - 40 + 16) << "from 4 units before the text to 4 units after its right edge";
    // The selected row's help, one line per 12 units from the 19th line under the rows.
    std::vector<float> help_tops;
    // Help lines are known by their colour alone, as their wording may change. Row 0 is selected,
    // so they are the ones for DISPLAY.
    for (const OsdPiece& piece : p)
        if (piece.is_text && piece.colour == 0xFF96C8C8u) help_tops.push_back(piece.top);
    ASSERT_EQ(help_tops.size(), 2u) << "DISPLAY's help has two lines";
    EXPECT_EQ(help_tops[0], y0 + 20 + 48 + 19 * 24);
    EXPECT_EQ(help_tops[1], help_tops[0] + 24);
}

TEST_F(SettingsMenu, CrossStepsLikeEnterAndFlipsAnOpenGroupShut) {
    open();
    const uint16_t none[2] = {0, 0}, cross[2] = {k_cross, 0};
    settings_menu_select(0);
    settings_menu_pad(cross);
    EXPECT_TRUE(settings_menu_expanded(0));
    // Without this release the second cross would count as still held and the group would stay
    // open.
    settings_menu_pad(none);
    settings_menu_pad(cross);
    EXPECT_FALSE(settings_menu_expanded(0));
}

}  // namespace

// The rear-view, road-reflection and render-distance rows write the keys the game reads back,
// and the audio status row only shows the output's status line.
TEST_F(SettingsMenu, TheGraphicsRowsStoreTheirKeysAndTheAudioStatusRowOnlyShows) {
    struct Case {
        const char* row;
        const char* ini;
        int direction;
        const char* section;
        const char* key;
        const char* stored;
        const char* shown;
    } cases[] = {
        {"BUMPER CAM", "", -1, "Graphics", "RearViewBumper", "off", "OFF"},  // on by default
        {"BUMPER CAM", "[Graphics]\nRearViewBumper=off\n", +1, "Graphics", "RearViewBumper", "on", "ON"},
        {"CHASE CAM", "", +1, "Graphics", "RearViewChase", "on", "ON"},
        {"CHASE CAM", "[Graphics]\nRearViewChase=on\nRearViewBumper=on\n", -1, "Graphics", "RearViewChase", "off", "OFF"},
        {"ROAD REFLECTION", "", +1, "Graphics", "ReflectionDetail", "full", "HIGH"},
        {"ROAD REFLECTION", "[Graphics]\nReflectionDetail=full\n", -1, "Graphics", "ReflectionDetail", "original",
         "NORMAL"},
        {"RENDER DISTANCE", "", +1, "Graphics", "RenderDistance", "125", "125%"},
        {"RENDER DISTANCE", "[Graphics]\nRenderDistance=175\n", +1, "Graphics", "RenderDistance", "200", "200%"},
        {"RENDER DISTANCE", "[Graphics]\nRenderDistance=300\n", -1, "Graphics", "RenderDistance", "200", "200%"},
        {"RENDER DISTANCE", "[Graphics]\nRenderDistance=400\n", -1, "Graphics", "RenderDistance", "300", "300%"},
    };
    // A stored value between two choices also steps to a real one: a render distance of 175 goes
    // up to 200. The stored word and the shown one can differ, as with full and HIGH, so both are
    // checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " from \"" + c.ini + "\"");
        files.read_settings(c.ini);
        step(row_of(c.row), c.direction);
        EXPECT_EQ(files.ini_value(c.section, c.key), c.stored);
        EXPECT_EQ(value_of(row_of(c.row)), c.shown);
    }
    // Each rear view is its own key: the chase camera's row leaves the bumper's.
    files.read_settings("[Graphics]\nRearViewBumper=on\n");
    step(row_of("CHASE CAM"), +1);
    EXPECT_EQ(files.ini_value("Graphics", "RearViewBumper"), "on");
    // Index 0 is the bumper view and 1 the chase view. Both must be on: the first from the file,
    // the second from the step.
    EXPECT_TRUE(settings_rear_view(0));
    EXPECT_TRUE(settings_rear_view(1));

    files.read_settings("");
    const int running = row_of("  RUNNING");
    char status[160];
    audio_status_text(status, sizeof status);
    // An empty status would make the comparison below pass for a row that shows nothing, so the
    // test stops here in that case.
    ASSERT_NE(status[0], 0);
    int bounds = -1;
    EXPECT_EQ(value_of(running, &bounds), status);
    EXPECT_EQ(bounds, 0);
    // Tries LEFT, ENTER and RIGHT in turn. A row that shows no arrows might still act on ENTER, as
    // the camera actions do, so that one is included.
    for (int direction : {-1, 0, +1}) step(running, direction);
    EXPECT_EQ(value_of(running), status);
    EXPECT_EQ(files.ini_value("Audio", "Output"), "(absent)") << "the status row stores nothing";
    EXPECT_EQ(files.ini_value("Audio", "Buffer"), "(absent)");
}
