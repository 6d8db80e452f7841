// The option screen's button assignment: conflicts, the cursor and choices stepped with the
// pad, the default entry, the leave check; and a change made on the page, saved with the game
// status and loaded back, driving the race's input.
#include <gtest/gtest.h>

#include <vector>

#include "game/menu/framework/key_config.h"
#include "game/race/setup/race_input.h"
#include "game/save/game_status.h"
#include "save_fixture.h"

namespace kzqx_menu {
namespace {

constexpr int32_t kDigitalPad = 4, kAnalogPad = 7, kWheel = 1 << 5, kSecondWheel = 3 << 5;

KeyPadInput press(bool up, bool down, bool left, bool right, bool decide = false, bool cancel = false) {
    return {up, down, left, right, decide, cancel};
}
const KeyPadInput kNothing{};
const KeyPadInput kDown = press(false, true, false, false);
const KeyPadInput kUp = press(true, false, false, false);
const KeyPadInput kLeft = press(false, false, true, false);
const KeyPadInput kRight = press(false, false, false, true);
const KeyPadInput kDecide = press(false, false, false, false, true);
const KeyPadInput kCancel = press(false, false, false, false, false, true);

TEST(KeyConfig, ConflictsAreSharedInputsAndAStickAxisWithItsHalves) {
    struct Case {
        int a, b;
        bool conflict;
    } cases[] = {
        {12, 12, true}, {12, 13, false},
        {1, 5, true},   {6, 1, true},   {1, 9, false},  // left axis with the right stick's left: none
        {2, 9, true},   {10, 2, true},  {2, 5, false},  {1, 2, false}, {3, 4, false},
    };
    for (const Case& c : cases) EXPECT_EQ(keyInputsConflict(c.a, c.b), c.conflict) << c.a << " " << c.b;

    ControllerConfig config;
    config.reset();
    KeyConfigEditor analog(0, false, true);
    analog.detect(kAnalogPad, &config);
    ASSERT_EQ(analog.type, 1);
    EXPECT_FALSE(analog.hasConflict());
    // Shift up (entry 5) onto the left stick's left (input 5) while steering is on its axis.
    config.setButton(1, 0, 5, 5);
    analog.loadChoices(&config);
    EXPECT_EQ(analog.input(5), 5);
    EXPECT_TRUE(analog.entryConflicts(5));
    EXPECT_TRUE(analog.entryConflicts(0));
    EXPECT_FALSE(analog.entryConflicts(analog.defaultEntry));
    config.setButton(1, 0, 5, 9);  // the right stick's left: no conflict
    analog.loadChoices(&config);
    EXPECT_FALSE(analog.hasConflict());
}

TEST(KeyConfig, TypesAndTheInputsEachEntryMayTake) {
    EXPECT_EQ(keyPadType(kDigitalPad), 0);
    EXPECT_EQ(keyPadType(kAnalogPad), 1);
    EXPECT_EQ(keyPadType(8 | kWheel), 1);
    EXPECT_EQ(keyPadType(5), kKeyTypeNone);
    EXPECT_EQ(keyWheelType(kWheel), 2);
    EXPECT_EQ(keyWheelType(kSecondWheel), 3);
    EXPECT_EQ(keyWheelType(2 << 5), kKeyTypeNone);
    struct Case {
        int type, action, count, first, last;
    } cases[] = {{0, 0, 1, 0, 0},    {0, 8, 8, 11, 18},  {1, 0, 2, 1, 2},   {1, 6, 16, 11, 10}, {1, 7, 8, 11, 18},
                 {2, 3, 6, 21, 29},  {3, 8, 10, 30, 26}, {2, 1, 0, 0, 0},   {0, 10, 1, 34, 34}, {5, 10, 0, 0, 0}};
    for (const Case& c : cases) {
        const int* list = nullptr;
        ASSERT_EQ(keyInputs(c.type, c.action, &list), c.count) << c.type << " " << c.action;
        if (!c.count) continue;
        EXPECT_EQ(list[0], c.first);
        EXPECT_EQ(list[c.count - 1], c.last);
    }
    // The whole lists, in the order the player steps through them.
    const struct {
        int type, action;
        std::vector<int> inputs;
    } lists[] = {{1, 1, {11, 12, 13, 14, 15, 16, 17, 18, 3, 4, 5, 6, 7, 8, 9, 10}},
                 {0, 4, {11, 12, 13, 14, 15, 16, 17, 18}},
                 {2, 5, {21, 24, 22, 25, 26, 29}},
                 {3, 4, {30, 31, 32, 33, 21, 24, 22, 25, 23, 26}}};
    for (const auto& l : lists) {
        const int* list = nullptr;
        const int n = keyInputs(l.type, l.action, &list);
        EXPECT_EQ(std::vector<int>(list, list + n), l.inputs) << l.type;
    }
    EXPECT_STREQ(keyInputPicture(34), "default_item");
    EXPECT_STREQ(keyInputPicture(40), "jaguar_r3");
    EXPECT_EQ(keyInputPicture(41), nullptr);
    KeyConfigEditor wheel(1, true, true);
    EXPECT_EQ(wheel.entryCount, 7);
    EXPECT_EQ(wheel.defaultEntry, 6);
    EXPECT_EQ(wheel.actions[0], 3);
}

TEST(KeyConfig, TheCursorWrapsChoicesClampAndTheDefaultEntryRestores) {
    ControllerConfig config;
    config.reset();
    KeyConfigEditor pad(0, false, true);
    EXPECT_EQ(pad.update(kDigitalPad, kUp, &config), 3);
    EXPECT_EQ(pad.cursor, 9);  // from the first entry up to the default entry
    EXPECT_EQ(pad.update(kDigitalPad, kDown, &config), 3);
    EXPECT_EQ(pad.cursor, 0);
    // Steering on a digital pad has one input: left and right do nothing.
    EXPECT_EQ(pad.update(kDigitalPad, kRight, &config), 0);
    pad.update(kDigitalPad, kDown, &config);  // acceleration: cross (12), index 1 of 11..18
    EXPECT_EQ(pad.input(1), 12);
    pad.update(kDigitalPad, kLeft, &config);
    EXPECT_EQ(pad.update(kDigitalPad, kLeft, &config), 0);  // clamped at circle (11)
    EXPECT_EQ(*config.buttonIndex(0, 0, 1), 11);
    for (int i = 0; i < 10; ++i) pad.update(kDigitalPad, kRight, &config);
    EXPECT_EQ(*config.buttonIndex(0, 0, 1), 18);  // clamped at L2
    // Decide on the default entry gives the default map back.
    pad.update(kDigitalPad, kUp, &config);
    pad.update(kDigitalPad, kUp, &config);
    ASSERT_EQ(pad.cursor, pad.defaultEntry);
    EXPECT_EQ(pad.update(kDigitalPad, kDecide, &config), 3);
    EXPECT_EQ(*config.buttonIndex(0, 0, 1), 12);
    EXPECT_EQ(pad.input(1), 12);
    // Decide there does not leave the page either.
    EXPECT_EQ(pad.leaveCheck(kDecide, nullptr), 0);
}

TEST(KeyConfig, TheLeaveCheckWaitsThreeFramesAndRefusesAConflict) {
    ControllerConfig config;
    config.reset();
    KeyConfigEditor first(0, false, true), second(1, false, true);
    first.update(kDigitalPad, kNothing, &config);
    EXPECT_EQ(first.leaveCheck(kCancel, nullptr), 0);
    first.update(kDigitalPad, kNothing, &config);
    EXPECT_EQ(first.leaveCheck(kCancel, nullptr), 0);
    first.update(kDigitalPad, kNothing, &config);
    EXPECT_EQ(first.leaveCheck(kCancel, nullptr), 1);  // from the third frame
    EXPECT_EQ(first.leaveCheck(kDecide, nullptr), 1);  // decide on an entry but the default
    EXPECT_EQ(first.leaveCheck(kNothing, nullptr), 0);

    // Player 2 puts brake onto cross, where acceleration already is.
    second.detect(kDigitalPad, &config);
    config.setButton(0, 1, 2, 12);
    second.loadChoices(&config);
    EXPECT_TRUE(second.hasConflict());
    EXPECT_EQ(first.leaveCheck(kCancel, &second), -1);
    // Unplugged with a conflict: that pad's map goes back to the defaults.
    second.detect(0, &config);
    EXPECT_EQ(second.type, kKeyTypeNone);
    EXPECT_EQ(*config.buttonIndex(0, 1, 2), 14);
    EXPECT_EQ(first.leaveCheck(kCancel, &second), 1);
    // Without a known controller a pad page cannot be left; a wheel page can.
    KeyConfigEditor none(0, false, true), wheel(0, true, true);
    for (int i = 0; i < 3; ++i) {
        none.update(0, kNothing, &config);
        wheel.update(0, kNothing, &config);
    }
    EXPECT_EQ(none.leaveCheck(kCancel, nullptr), -1);
    EXPECT_EQ(wheel.leaveCheck(kCancel, nullptr), 1);
}

// A display-only page shows the assignment and changes nothing.
TEST(KeyConfig, ADisplayPageOnlyFollowsTheController) {
    ControllerConfig config;
    config.reset();
    config.setButton(0, 0, 1, 15);
    KeyConfigEditor display(0, false, false);
    EXPECT_EQ(display.update(kDigitalPad, kRight, &config), 0);
    EXPECT_EQ(display.input(1), 15);
    EXPECT_EQ(*config.buttonIndex(0, 0, 1), 15);
}

// Acceleration moved from cross to triangle, back from triangle to cross: the page can be left,
// the options are saved and loaded, and the race's input accelerates on triangle.
TEST(KeyConfig, AChangeIsSavedAndDrivesTheRaceInput) {
    SaveConfigScope scope{GcfConfig{}};
    kzqx_game::GameStatus status;
    status.reset();
    GameOptions working;
    working.reset();
    working = status.options;
    KeyConfigEditor pad(0, false, true);
    ControllerConfig* config = &working.controller;
    pad.update(kDigitalPad, kDown, config);   // acceleration
    pad.update(kDigitalPad, kRight, config);  // triangle
    for (int i = 0; i < 2; ++i) pad.update(kDigitalPad, kDown, config);  // back
    pad.update(kDigitalPad, kNothing, config);
    EXPECT_TRUE(pad.hasConflict());
    EXPECT_EQ(pad.leaveCheck(kCancel, nullptr), -1);
    pad.update(kDigitalPad, kLeft, config);  // back onto cross
    EXPECT_FALSE(pad.hasConflict());
    EXPECT_EQ(pad.leaveCheck(kCancel, nullptr), 1);
    status.options = working;  // the option screen's copy back

    std::vector<uint8_t> block = sealedOf(status);
    kzqx_game::GameStatus loaded;
    ASSERT_NE(loaded.loadChecked(block.data(), nullptr, block.size()), nullptr);

    struct Input : RaceInput {
        explicit Input(ControllerConfig* c) : configuration(c) {}
        ControllerConfig* config() override { return configuration; }
        uint32_t word(uint32_t rawBits) {
            type = kDigitalPad;
            raw = rawBits;
            heldButtons = 0;
            refresh();
            return heldButtons;
        }
        ControllerConfig* configuration;
    } input(&loaded.options.controller);
    EXPECT_NE(input.word(kPadTriangle) & kRaceThrottle, 0u);
    EXPECT_EQ(input.word(kPadCross) & kRaceThrottle, 0u);
    EXPECT_NE(input.word(kPadCross) & kRaceBack, 0u);
    EXPECT_EQ(input.word(kPadTriangle) & kRaceBack, 0u);
}

}  // namespace
}  // namespace kzqx_menu
