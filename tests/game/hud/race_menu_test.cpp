// The race menus' pieces: the page file read from the region's folder, the select window's
// focus moves, decide and cancel with their sounds, and the picture buttons' states.
#include <gtest/gtest.h>

#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/hud/menus/race_menu.h"
#include "game/hud/menus/race_menu_select.h"
#include "game/menu/framework/item.h"
#include "race_pause_fixture.h"

namespace {

// Checks how a loaded page, a select window and three picture buttons work together on scripted
// pad input. The fixture registers a page, loads it, binds each button to a named item on the
// default layer and hands the buttons to the window, in that order because each step uses the one
// before. Tests then feed frames to handlePad and read back the window's index, its decide and
// cancel flags and the log of sound effects. The scissor test at the end stands apart from the
// fixture and reads the packed register straight from the drawing context.
class RaceMenuTest : public testing::Test {
protected:
    void SetUp() override {
        gameHeapInit();
        RaceMenuFiles::addPage("menu/US/rows.pmb", pausePageDescription("rows", false));
        ASSERT_EQ(menu.load("rows", "rows"), 1);
        window.load(menu.layout, "defaultLayer", nullptr);
        const char* names[3] = {"m_continue", "m_exit", "m_ok"};
        // The last argument becomes the button's action, so the three carry 10, 11 and 12.
        for (int i = 0; i < 3; ++i) buttons[i].bind(menu.layout, window, names[i], 10 + i);
        RaceMenuButton* list[3] = {&buttons[0], &buttons[1], &buttons[2]};
        window.setButtons(list, 3, 0);
        // The tests compare the whole effect log, so it has to start empty after the set-up.
        files.sound.effects.clear();
    }
    // One frame with these buttons held after a frame with none.
    void press(uint32_t held) {
        // The empty frame makes the next one a fresh press. Without it, pressing the same
        // direction twice in a row would count as holding it and wait for the repeat delay.
        pad.hold(0);
        window.handlePad(pad);
        pad.hold(held);
        window.handlePad(pad);
    }

    RaceMenuFiles files;
    RaceMenu menu;
    RaceMenuSelectWindow window;
    RaceMenuImageBlinkButton buttons[3];
    ScriptedPad pad;
};

TEST_F(RaceMenuTest, ThePageFileIsReadOnceFromTheRegionFolder) {
    // SetUp has already loaded this menu, so the log is emptied to show only what the second load
    // reads.
    RaceMenuFiles::reads().clear();
    EXPECT_EQ(menu.load("rows", "rows"), 1);
    EXPECT_TRUE(RaceMenuFiles::reads().empty()) << "a loaded menu reads nothing again";

    // A page missing from a file that exists and a file that is missing both give 0.
    RaceMenu missingPage;
    EXPECT_EQ(missingPage.load("rows", "no_such_page"), 0);
    RaceMenu missingFile;
    EXPECT_EQ(missingFile.load("pause9", "pause_race"), 0);
    EXPECT_EQ(RaceMenuFiles::reads().back(), "menu/US/pause9.pmb");

    // A window over a page that did not load still has an empty layer; its items bind nothing.
    RaceMenuWindow empty;
    empty.load(missingFile.layout, "defaultLayer", "m_continue");
    ASSERT_NE(empty.layer, nullptr);
    ASSERT_NE(empty.cursor, nullptr);
    EXPECT_FALSE(empty.cursor->record);
}

TEST_F(RaceMenuTest, UpReachesAnUnusableButtonDownStopsInFrontOfIt) {
    buttons[1].enabled = 0;
    buttons[1].refresh();
    struct Step {
        uint32_t press;
        int index;
    };
    // Down stops at 0; with 1 usable again, down twice reaches 2; then up lands on 1 although
    // it cannot be used once more.
    press(kControlDown);
    EXPECT_EQ(window.index, 0);
    // Right steps forward like down, and left steps back like up.
    press(kControlRight);
    EXPECT_EQ(window.index, 0);
    EXPECT_TRUE(files.sound.effects.empty()) << "no move, no sound";
    buttons[1].enabled = 1;
    // From 0 this goes to 1, then 2, and the third press stays on 2, as the focus does not wrap
    // round at the end.
    const Step steps[] = {{kControlDown, 1}, {kControlRight, 2}, {kControlDown, 2}};
    for (const Step& s : steps) {
        press(s.press);
        EXPECT_EQ(window.index, s.index) << s.press;
    }
    // Set without a refresh: the window looks at the buttons' flags when it moves.
    buttons[1].enabled = 0;
    press(kControlUp);
    EXPECT_EQ(window.index, 1);
    press(kControlLeft);
    EXPECT_EQ(window.index, 0);
    // Four moves, 0 to 1 to 2 and back to 1 and 0. The press that stayed on 2 adds no sound.
    EXPECT_EQ(files.sound.effects, (std::vector<int>{3, 3, 3, 3}));
    EXPECT_EQ(buttons[0].focused + buttons[1].focused + buttons[2].focused, 1);
    EXPECT_EQ(buttons[0].focused, 1);
}

TEST_F(RaceMenuTest, DecideAndCancelTogetherCountAsDecide) {
    struct Case {
        uint32_t press;
        int sounds;
        int decided, cancelled;
        std::vector<int> effects;
    };
    const Case cases[] = {
        {kControlDecide | kControlCancel, 1, 1, 0, {7}},
        {kControlCancel, 1, 0, 1, {1}},
        {kControlDecide, 0, 1, 0, {}},
        {kControlCancel, 0, 0, 1, {}},
        {kControlDown, 0, 0, 0, {3}},  // a move sounds even in a silent window
    };
    for (const Case& c : cases) {
        window.sounds = c.sounds;
        files.sound.effects.clear();
        press(c.press);
        // Each case also shows that the flags of the one before are gone, for instance decided
        // back at 0 when cancel follows decide.
        EXPECT_EQ(window.decided, c.decided) << c.press;
        EXPECT_EQ(window.cancelled, c.cancelled) << c.press;
        EXPECT_EQ(window.anyInput, 1) << c.press;
        EXPECT_EQ(files.sound.effects, c.effects) << c.press;
    }
}

TEST_F(RaceMenuTest, AHeldDirectionMovesAgainOnlyAfterTheRepeatDelay) {
    RaceMenuButton* list[3] = {&buttons[0], &buttons[1], &buttons[2]};
    window.setButtons(list, 3, 0);
    pad.hold(0);
    window.handlePad(pad);
    std::vector<int> movedAt;
    // Two moves bring the focus from 0 to 2 and end the loop. The limit of 40 frames makes the
    // size check below fail if the repeat comes too late.
    for (int frame = 0; frame < 40 && window.index < 2; ++frame) {
        const int before = window.index;
        pad.hold(kControlDown);
        window.handlePad(pad);
        if (window.index != before) movedAt.push_back(frame);
    }
    ASSERT_EQ(movedAt.size(), 2u);
    EXPECT_EQ(movedAt[0], 0) << "on the press";
    EXPECT_GT(movedAt[1], 29) << "not before the 30 frames of delay";
}

TEST_F(RaceMenuTest, APictureButtonShowsItsStateAndBlinksWhileFocused) {
    RaceMenuImageBlinkButton& b = buttons[1];
    ASSERT_NE(b.item, nullptr);
    ASSERT_NE(b.selectedItem, nullptr);
    EXPECT_EQ(b.selectedItem->priority, b.item->priority + 1) << "the focused picture over the button";
    EXPECT_EQ(b.action, 11);
    struct Case {
        int shown, enabled, focused;
        int itemDrawn;
        float alpha;
        int selectedDrawn;
    };
    // An unusable button is drawn at half alpha but still shows its focused picture, while a
    // hidden one draws neither picture even when focused.
    const Case cases[] = {{1, 1, 0, 1, 1.0f, 0}, {1, 0, 1, 1, 0.5f, 1}, {0, 1, 1, 0, 1.0f, 0}};
    for (const Case& c : cases) {
        b.shown = c.shown;
        b.enabled = c.enabled;
        b.focused = c.focused;
        b.refresh();
        EXPECT_EQ(b.item->enabled, c.itemDrawn);
        EXPECT_FLOAT_EQ(b.item->alpha, c.alpha);
        EXPECT_EQ(b.selectedItem->enabled, c.selectedDrawn);
    }
    // Focused: the picture fades by 1/30 a frame and starts again at 1 below 0.
    b.focused = 1;
    b.refresh();
    float lowest = 1.0f;
    int restartedAt = -1;
    // Forty frames cover one whole fade and the start of the next.
    for (int frame = 1; frame <= 40; ++frame) {
        const float before = b.blink;
        b.tick();
        // The value falls on every other frame, so a rise marks the restart. From 1, about 1/30 is
        // left after 29 ticks and the 30th starts again.
        if (b.blink > before && restartedAt < 0) restartedAt = frame;
        lowest = std::min(lowest, b.blink);
        EXPECT_FLOAT_EQ(b.selectedItem->alpha, b.blink);
    }
    EXPECT_EQ(restartedAt, 30) << "a sawtooth of 30 frames";
    EXPECT_GE(lowest, 0.0f);
    b.focused = 0;
    const float kept = b.blink;
    b.tick();
    EXPECT_FLOAT_EQ(b.blink, kept) << "an unfocused button does not blink";
}

TEST_F(RaceMenuTest, AWindowsItemsMoveWithItsLayerInPriorityOrder) {
    ASSERT_NE(window.layer, nullptr);
    kzqx_menu::Item* item = buttons[0].item;
    const float x = item->absoluteX(), y = item->absoluteY();
    // Only the layer is moved. The item's absolute place must follow when asked for, without
    // another load or bind.
    window.layer->x.position += 40;
    window.layer->y.position -= 25;
    EXPECT_FLOAT_EQ(item->absoluteX(), x + 40);
    EXPECT_FLOAT_EQ(item->absoluteY(), y - 25);
    float last = -1e9f;
    for (kzqx_menu::Object* c = window.layer->firstChild; c; c = c->nextSibling) {
        // Equal priorities are allowed next to each other.
        EXPECT_GE(c->priority, last) << "the layer's children by ascending priority";
        last = c->priority;
    }
}

}  // namespace

namespace {

// The race menus' clip in menu coordinates (top-left corner) on the 4:3 picture, as the
// synthesiser's scissor register holds it: first and last column and line.
TEST(RaceMenuScissor, MenuRectanglesBecomeTheScissorAndResetToTheScreen) {
    rvgFieldMode(0);
    struct Case {
        float x, y, width, height;
        uint32_t left, right, top, bottom;
    } cases[] = {
        {0, 300, 640, 536, 0, 639, 300, 835},  // a result bar's clip under the bar above
        {10.6f, 20.4f, 100, 50, 10, 109, 20, 69},
        {-5.5f, 0, 20, 10, 0x7FF & uint32_t(-5), 0x7FF & uint32_t(-5 + 19), 0, 9},  // toward zero
        {3e9f, 0, 640, 10, 0, 639, 0, 9},  // past 32 bits: -2^31, whose low bits are 0
    };
    for (const Case& c : cases) {
        raceMenuScissor(c.x, c.y, c.width, c.height);
        const uint64_t s = rvgContext.context[GS_SCISSOR];
        // Each edge is an 11-bit field, 16 bits apart. A negative edge is not clamped but keeps
        // its low bits, so -5 reads as 2043, while the right edge -5 + 19 is a plain 14.
        EXPECT_EQ(s & 0x7FF, c.left) << c.x;
        EXPECT_EQ((s >> 16) & 0x7FF, c.right) << c.x;
        EXPECT_EQ((s >> 32) & 0x7FF, c.top) << c.y;
        EXPECT_EQ((s >> 48) & 0x7FF, c.bottom) << c.y;
    }
    raceMenuScissorReset();
    const uint64_t s = rvgContext.context[GS_SCISSOR];
    EXPECT_EQ(s & 0x7FF, 0u);
    EXPECT_EQ((s >> 16) & 0x7FF, 639u);
    EXPECT_EQ((s >> 32) & 0x7FF, 0u);
    EXPECT_EQ((s >> 48) & 0x7FF, 447u);
}

}  // namespace
