// The menus' pad reader and the screen control over a scripted pad: repeat timing, hard presses,
// long holds, decide and cancel, the idle count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"
#include "menu_fixture.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kUp = 1, kDown = 2, kLeft = 4, kRight = 8, kDecide = 0x40, kCancel = 0x80;

// A pad whose state the test sets before each frame; channel 20 is the menu pad.
struct ScriptedPad : PadSource {
    PadFrame menu{true}, second{true};
    std::vector<int> reads;
    PadFrame read(int channel) override {
        reads.push_back(channel);
        return channel == 20 ? menu : second;
    }
};

void noWait(int) {}

class MenuControlTest : public testing::Test {
public:
    void SetUp() override {
        setFieldWaiter(noWait);
        control.attachPads(&pad);
    }
    void TearDown() override { setFieldWaiter(nullptr); }
    // One frame with these buttons held; returns the reader after it.
    const MenuControl& frame(uint32_t held) {
        pad.menu.held = held;
        control.runFrame();
        return control.menu;
    }
    // The frames (from 1) on which pick fired while held for n frames.
    template <class Pick> std::vector<int> firing(uint32_t held, int n, Pick pick) {
        std::vector<int> out;
        for (int i = 1; i <= n; ++i)
            if (pick(frame(held))) out.push_back(i);
        return out;
    }
    ScriptedPad pad;
    ControlBase control;
};

TEST_F(MenuControlTest, DirectionsRepeatOnThePressThenAfterTheFirstDelayThenEveryFourthFrame) {
    struct Case {
        uint32_t held;
        bool MenuControl::*flag;
    } cases[] = {{kUp, &MenuControl::up}, {kDown, &MenuControl::down}, {kLeft, &MenuControl::left},
                 {kRight, &MenuControl::right}};
    for (const Case& c : cases) {
        frame(0);
        EXPECT_EQ(firing(c.held, 44, [&](const MenuControl& m) { return m.*c.flag; }), (std::vector<int>{1, 32, 36, 40, 44}))
            << "held " << c.held;
    }
}

TEST_F(MenuControlTest, AHardPressRepeatsEveryFrame) {
    pad.menu.pressureDown = 250;
    EXPECT_EQ(firing(kDown, 5, [](const MenuControl& m) { return m.down; }), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(control.menu.hardDown);  // hard means above 250
    pad.menu.pressureDown = 251;
    EXPECT_TRUE(frame(kDown).hardDown);
}

TEST_F(MenuControlTest, UpAndDownTogetherRepeatOnlyUp) {
    EXPECT_EQ(firing(kUp | kDown, 40, [](const MenuControl& m) { return m.down; }), std::vector<int>{});
    frame(0);
    EXPECT_EQ(firing(kUp | kDown, 36, [](const MenuControl& m) { return m.up; }), (std::vector<int>{1, 32, 36}));
    frame(0);
    EXPECT_EQ(firing(kLeft | kRight, 40, [](const MenuControl& m) { return m.right; }), std::vector<int>{});
}

// Each direction keeps its own repeat: the second of a pair, pressed and then hidden while the
// first repeats, counts on from its own press once it is alone (its 30 frames are those it was
// tested on), not from the first's count.
TEST_F(MenuControlTest, EachDirectionRepeatsFromItsOwnPress) {
    struct Case {
        uint32_t second, first;
        bool MenuControl::*flag;
    } cases[] = {{kDown, kUp, &MenuControl::down}, {kRight, kLeft, &MenuControl::right}};
    for (const Case& c : cases) {
        frame(0);
        EXPECT_TRUE(frame(c.second).*c.flag) << "pressed " << c.second;
        firing(c.second | c.first, 40, [](const MenuControl&) { return false; });
        EXPECT_EQ(firing(c.second, 35, [&](const MenuControl& m) { return m.*c.flag; }), (std::vector<int>{31, 35}))
            << "held " << c.second;
    }
}

TEST_F(MenuControlTest, LongHoldsReportADirectionOnceUntilAnotherIsHeld) {
    auto events = [&](uint32_t held, int n, LongHold h) {
        return firing(held, n, [&](const MenuControl& m) { return m.longHold[h]; });
    };
    EXPECT_EQ(events(kUp, 12, LongHold::kUp), std::vector<int>{5});
    // A straight direction covers its two diagonals, a diagonal its two straight directions.
    EXPECT_EQ(events(kUp | kRight, 8, kUpRight), std::vector<int>{});
    EXPECT_EQ(events(kRight, 8, LongHold::kRight), std::vector<int>{});
    frame(0);
    EXPECT_EQ(events(kLeft, 8, LongHold::kLeft), std::vector<int>{5});
    // Released and held again: the set of the last direction stayed.
    frame(0);
    EXPECT_EQ(events(kLeft, 8, LongHold::kLeft), std::vector<int>{});
    frame(0);
    EXPECT_EQ(events(kDown | kRight, 8, kDownRight), std::vector<int>{5});
}

TEST_F(MenuControlTest, DecideAndCancelAreNewPressesAndGiveWayToDirections) {
    frame(0);
    const MenuControl& m = frame(kDecide);
    EXPECT_TRUE(m.decide);
    EXPECT_EQ(m.decideCode, 64);
    EXPECT_FALSE(frame(kDecide).decide);  // held, not pressed again
    frame(0);
    EXPECT_TRUE(frame(kDecide | kCancel).decide);
    EXPECT_FALSE(control.menu.cancel);
    frame(0);
    EXPECT_TRUE(frame(kCancel).cancel);
    EXPECT_EQ(control.menu.decideCode, 128);
    frame(kUp);
    EXPECT_FALSE(frame(kUp | kDecide).decide);  // a held direction hides the rest
    MenuPad p = frame(0).menuPad();
    EXPECT_FALSE(p.up || p.decide || p.cancel);
}

TEST_F(MenuControlTest, ShoulderKeysRepeatAndTheFirstPairHidesTheSecond) {
    frame(0);
    EXPECT_EQ(firing(0x2000, 32, [](const MenuControl& m) { return m.firstKey; }), (std::vector<int>{1, 32}));
    frame(0);
    EXPECT_EQ(firing(0x10000 | 0x4000, 40, [](const MenuControl& m) { return m.secondKey; }), std::vector<int>{});
    frame(0);
    EXPECT_EQ(firing(0x20000, 1, [](const MenuControl& m) { return m.secondKeyAlt; }), std::vector<int>{1});
}

// A game slower than the menus reads the pads once in several of the menus' fields: the reader
// takes each reading once, so that a key read held once is pressed once however long the reading
// stays, and a held key repeats after 31 readings, not 31 fields.
TEST_F(MenuControlTest, AReadingTakenAgainIsNoNewFrame) {
    using Pick = bool (*)(const MenuControl&);
    struct Case {
        const char* what;
        uint32_t held;
        int readings, fieldsEach;
        Pick pick;
        std::vector<int> fields;  // those (from 1) on which pick fired
    } cases[] = {
        {"the second key pair's first key", 0x4000, 1, 45, [](const MenuControl& m) { return m.secondKey; }, {1}},
        {"the first key pair's second key", 0x10000, 2, 40, [](const MenuControl& m) { return m.firstKeyAlt; }, {1}},
        {"decide", kDecide, 1, 5, [](const MenuControl& m) { return m.decide; }, {1}},
        {"cancel", kCancel, 1, 5, [](const MenuControl& m) { return m.cancel; }, {1}},
        {"the panel key", 0x10, 1, 4, [](const MenuControl& m) { return m.menuPad().panel; }, {1}},
        // Fired on readings 1 and 32 (the first delay), each reading three fields.
        {"down", kDown, 33, 3, [](const MenuControl& m) { return m.down; }, {1, 94}},
        // The long hold comes on the fifth reading, once.
        {"a long hold left", kLeft, 6, 3, [](const MenuControl& m) { return m.longHold[LongHold::kLeft]; }, {13}},
    };
    uint32_t reading = 0;
    for (const Case& c : cases) {
        pad.menu.reading = ++reading;
        frame(0);
        const uint32_t before = control.menu.frames();
        std::vector<int> fired;
        int field = 0;
        for (int r = 0; r < c.readings; ++r) {
            pad.menu.reading = ++reading;
            for (int f = 0; f < c.fieldsEach; ++f)
                if (++field, c.pick(frame(c.held))) fired.push_back(field);
        }
        EXPECT_EQ(fired, c.fields) << c.what;
        EXPECT_EQ(control.menu.frames() - before, uint32_t(c.readings)) << c.what << ": one frame a reading";
        EXPECT_EQ(control.menu.held(), c.held) << c.what << ": still held";
    }
}

// A game that reads the pads every tenth field: each frame of the screen's loop waits for the
// game's next reading, so that a press stands for its whole reading (the windows, which the game's
// ticks step, take it at their next tick); a game that stops reading holds the loop a second.
int g_slowFields = 0, g_slowEvery = 0;
PadFrame* g_slowPad = nullptr;
void slowGame(int n) {
    for (int i = 0; i < n; ++i)
        if (++g_slowFields, g_slowEvery > 0 && g_slowFields % g_slowEvery == 0) ++g_slowPad->reading;
}

TEST_F(MenuControlTest, TheLoopWaitsForTheGamesNextReading) {
    g_slowPad = &pad.menu;
    g_slowEvery = 10;
    g_slowFields = 0;
    pad.menu.reading = 1;
    setFieldWaiter(slowGame);
    struct Step {
        uint32_t held;
        int every;   // the game's fields a reading (0: it stopped reading)
        int fields;  // the field the frame ends on
        bool decide;
        uint32_t frames;  // the control's frames taken
    } steps[] = {{0, 10, 1, false, 1},  {kDecide, 10, 10, true, 2}, {kDecide, 10, 20, false, 3},
                 {0, 0, 80, false, 3},  {0, 10, 90, false, 4},     {kDecide, 10, 100, true, 5}};
    const uint32_t before = control.menu.frames();
    for (const Step& s : steps) {
        g_slowEvery = s.every;
        const MenuControl& m = frame(s.held);
        EXPECT_EQ(g_slowFields, s.fields) << "held " << s.held;
        EXPECT_EQ(m.decide, s.decide) << "at field " << s.fields;
        EXPECT_EQ(m.frames() - before, s.frames) << "at field " << s.fields;
    }
}

TEST_F(MenuControlTest, APadComingBackGivesNoPressOnItsFirstFrame) {
    struct Case {
        uint32_t held;
        bool MenuControl::*flag;
    } cases[] = {{kDecide, &MenuControl::decide}, {kUp, &MenuControl::up}};
    for (const Case& c : cases) {
        pad.menu.present = false;
        frame(c.held);
        pad.menu.present = true;
        EXPECT_FALSE(frame(c.held).*c.flag) << "held " << c.held;
        frame(0);
        EXPECT_TRUE(frame(c.held).*c.flag) << "held " << c.held;
        frame(0);
    }
}

TEST_F(MenuControlTest, PadsAreReadFromTheirChannelsUntilDetached) {
    frame(0);
    EXPECT_EQ(pad.reads, (std::vector<int>{20, 21}));
    control.detachPads();
    pad.menu.held = kDecide;
    control.runFrame();
    EXPECT_EQ(pad.reads.size(), 2u);
    EXPECT_EQ(control.menu.held(), 0u);
}

TEST_F(MenuControlTest, IdleCountTimesOutOverTheLimitAndRestartsOnAHeldButton) {
    EXPECT_EQ(control.runFrame(), 1);
    for (int i = 0; i < 200; ++i) control.runFrame();
    EXPECT_EQ(control.timedOut, 0);  // a limit of 0 never times out
    control.idleLimit = 202;
    control.runFrame();
    EXPECT_EQ(control.timedOut, 0);
    control.runFrame();
    EXPECT_EQ(control.timedOut, 1);
    frame(kCancel);  // read after this frame's wait: the next frame sees it held
    EXPECT_EQ(control.runFrame(), 1);
}

TEST_F(MenuControlTest, SyncRenderRaisesTheIdleFlagAfterHalfAnHour) {
    RenderBase renderer;
    renderer.syncFlag = 0;
    for (int i = 0; i < 108000; ++i) control.runFrame();
    control.syncRender(renderer);
    EXPECT_EQ(renderer.idleFlag, 0);
    EXPECT_EQ(renderer.syncFlag, 1);
    control.runFrame();
    control.syncRender(renderer);
    EXPECT_EQ(renderer.idleFlag, 1);
    frame(kUp);
    control.runFrame();
    control.syncRender(renderer);
    EXPECT_EQ(renderer.idleFlag, 0);
}

}  // namespace
}  // namespace kzqx_menu

// The screen loop of the stand-in title: the control's pad moves the page manager's focus.
namespace kzqx_menu {
namespace {

class ScreenLoopTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        pagebuild::LinkPage top{"top", 1, 0x100 | 8, "", "", "", {}};
        top.links = {makeLink("b_1", "", 3), makeLink("b_2", "", 3), makeLink("b_3", "", 3)};
        files()["menu/screen.mbl"] = pagebuild::build(std::vector<pagebuild::LinkPage>{top});
        pagebuild::PageBinary common;
        pagebuild::Page p;
        p.name = "top";
        p.root = {makeItem("b_1", 100, 300, 100, 20), makeItem("b_2", 100, 270, 100, 20),
                  makeItem("b_3", 100, 240, 100, 20)};
        p.layers = {{"defaultLayer", {makeItem("top_bg", 0, 0, 640, 448)}, {}}};
        common.pages = {p};
        files()["menu/US/screen1.pmb"] = pagebuild::build(common);
        pm.reset(root, nullptr);
        ASSERT_TRUE(pm.loadFile("menu/screen.mbl"));
        ASSERT_EQ(pm.setPage("top", nullptr), 1);
        ASSERT_EQ(pm.buildPage(nullptr), 1);
        control.attachPads(&pad);
        sound.effects.clear();
    }
    void TearDown() override {
        control.detachPads();
        pm.clear();
        pm.unload();
        MenuTest::TearDown();
    }
    // One frame of the screen's loop with these buttons held.
    void frame(uint32_t held) {
        pad.menu.held = held;
        pm.pad = control.menu.menuPad();
        pm.step();
        control.runFrame();
    }
    const char* focusedItem() {
        Button* b = pm.list() ? pm.list()->focused() : nullptr;
        return b ? b->record.name() : "";
    }
    ScriptedPad pad;
    ControlBase control;
    PageManager pm;
};

TEST_F(ScreenLoopTest, AHeldDirectionMovesTheFocusOnThePressAndAgainWhenItRepeats) {
    frame(0);
    frame(kDown);  // read after the field: the next step sees it
    std::vector<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        frame(kDown);
        seen.push_back(focusedItem());
    }
    EXPECT_EQ(seen.front(), "b_2");
    EXPECT_EQ(seen[30], "b_2");
    EXPECT_EQ(seen[31], "b_3");
    EXPECT_EQ(sound.effects, std::vector<int>({10, 10}));
}

}  // namespace
}  // namespace kzqx_menu
