#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/ports/input_script.h"

namespace {

// The pad report's button bits: select, L3, R3, start, up, right, down, left, L2, R2, L1, R1,
// triangle, circle, cross, square from bit 0.
constexpr uint16_t kStart = 1u << 3, kUp = 1u << 4, kRight = 1u << 5, kDown = 1u << 6, kLeft = 1u << 7, kL1 = 1u << 10,
                   kR1 = 1u << 11, kCross = 1u << 14, kSquare = 1u << 15;

InputScriptPlayer player(const std::string& text) {
    std::vector<InputScriptStep> steps;
    std::string error;
    EXPECT_TRUE(input_script_parse(text, &steps, &error)) << error;
    return InputScriptPlayer(std::move(steps));
}

void saw(InputScriptPlayer& p, const std::string& line) { p.sawLine(line.data(), int(line.size())); }

// The buttons of the next n ticks.
std::vector<uint16_t> play(InputScriptPlayer& p, int n) {
    std::vector<uint16_t> out;
    for (int i = 0; i < n; ++i) out.push_back(p.tick().buttons);
    return out;
}

}  // namespace

TEST(InputScript, StepsParseFromTheirLines) {
    struct Case {
        const char* line;
        InputScriptStep::Kind kind;
        uint16_t buttons;
        int32_t count;
        const char* text;
    };
    const Case cases[] = {
        {"press cross 6", InputScriptStep::kPress, kCross, 6, ""},
        {"  press start+up+square\t2  ", InputScriptStep::kPress, kStart | kUp | kSquare, 2, ""},
        {"press l1+down 1000000", InputScriptStep::kPress, kL1 | kDown, 1000000, ""},
        {"ticks 240", InputScriptStep::kTicks, 0, 240, ""},
        {"wait menus: arcade page ar/top", InputScriptStep::kWait, 0, 0, "menus: arcade page ar/top"},
        {"say stage race\r", InputScriptStep::kSay, 0, 0, "stage race"},
        {"shot", InputScriptStep::kShot, 0, 0, ""},
        {"tap down", InputScriptStep::kTap, kDown, 0, ""},
        {"tap l1+cross", InputScriptStep::kTap, kL1 | kCross, 0, ""},
        {"frames 40", InputScriptStep::kFrames, 0, 40, ""},
        {"hold cross race: car 0 lap 1", InputScriptStep::kHold, kCross, 0, "race: car 0 lap 1"},
        {"hold l1+cross\tA", InputScriptStep::kHold, kL1 | kCross, 0, "A"},
        {"press l3+l2+r3+r2 1", InputScriptStep::kPress, 1u << 1 | 1u << 8 | 1u << 2 | 1u << 9, 1, ""},
        {"drive cross square", InputScriptStep::kDrive, kCross, 0, ""},
        {"drive off", InputScriptStep::kDrive, 0, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<InputScriptStep> steps;
        std::string error;
        ASSERT_TRUE(input_script_parse(std::string("# a comment\n\n") + c.line + "\n", &steps, &error)) << c.line;
        ASSERT_EQ(steps.size(), 1u) << c.line;
        EXPECT_EQ(steps[0].kind, c.kind) << c.line;
        EXPECT_EQ(steps[0].buttons, c.buttons) << c.line;
        EXPECT_EQ(steps[0].count, c.count) << c.line;
        EXPECT_EQ(steps[0].text, c.text) << c.line;
    }
}

TEST(InputScript, AScriptWithABadLineIsRefusedWhole) {
    const char* bad[] = {"press cross", "press cross 0", "press cross -1", "press cross 1000001", "press kick 2",
                         "press cross+ 2", "ticks", "ticks 1x", "wait", "say", "shot now", "jump 2", "tap", "tap cross 2",
                         "frames", "frames 0", "hold", "hold cross", "hold cross  ", "hold kick A", "drive",
                         "drive cross", "drive cross kick", "drive on", "drive cross square A", "stick rightx+",
                         "stick rightx 2", "stick rightx+, 2", "stick cross 2", "stick rightx+,lefty 2", "stick lefty- 0"};
    for (const char* line : bad) {
        std::vector<InputScriptStep> steps;
        std::string error;
        EXPECT_FALSE(input_script_parse(std::string("ticks 2\n") + line + "\nticks 3\n", &steps, &error)) << line;
        EXPECT_TRUE(steps.empty()) << line;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

TEST(InputScript, PressesHoldTheirButtonsForTheirTicksThenRelease) {
    InputScriptPlayer p = player("press cross 3\nticks 2\npress start+up 1\n");
    EXPECT_EQ(play(p, 7), (std::vector<uint16_t>{kCross, kCross, kCross, 0, 0, kStart | kUp, 0}));
    EXPECT_TRUE(p.done());
}

// A stick step holds its sticks over for its ticks, the buttons untouched; the report's stick
// bytes run right x, right y, left x, left y, each with its "-" (0) and "+" (255) bit.
TEST(InputScript, SticksHoldOverForTheirTicksThenCentre) {
    std::vector<InputScriptStep> steps;
    std::string error;
    ASSERT_TRUE(input_script_parse("stick rightx+,lefty- 2\n", &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, InputScriptStep::kStick);
    EXPECT_EQ(steps[0].sticks, 1u << 1 | 1u << 6);
    EXPECT_EQ(steps[0].count, 2);
    InputScriptPlayer p = player("stick righty- 2\npress cross 1\nstick leftx+ 1\n");
    std::vector<std::pair<uint16_t, uint8_t>> seen;
    for (int i = 0; i < 5; ++i) {
        const InputScriptTick t = p.tick();
        seen.emplace_back(t.buttons, t.sticks);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<uint16_t, uint8_t>>{{0, 1u << 2}, {0, 1u << 2}, {kCross, 0}, {0, 1u << 5}, {0, 0}}));
    EXPECT_TRUE(p.done());
}

TEST(InputScript, AWaitHoldsTheScriptUntilTheGameLogsItsLine) {
    InputScriptPlayer p = player("wait race: the start\nticks 2\npress start 2\n");
    EXPECT_EQ(play(p, 3), (std::vector<uint16_t>{0, 0, 0}));
    ASSERT_NE(p.waiting(), nullptr);
    saw(p, "menus: the race is chosen\n");
    EXPECT_EQ(play(p, 2), (std::vector<uint16_t>{0, 0}));
    saw(p, "race: the start (0 s count-down)\n");
    // Counted from the tick after the line: two ticks, then the press.
    EXPECT_EQ(play(p, 5), (std::vector<uint16_t>{0, 0, kStart, kStart, 0}));
    EXPECT_EQ(p.waiting(), nullptr);
    EXPECT_TRUE(p.done());
}

TEST(InputScript, ALineLoggedWhileAPressRunsStillCountsForTheNextWait) {
    InputScriptPlayer p = player("wait A\npress cross 4\nwait B\npress start 1\nwait A\npress down 1\n");
    saw(p, "A");
    EXPECT_EQ(p.tick().buttons, kCross);
    // B during the press counts for the wait that follows; A seen again there does not yet
    // count for the last wait, which is looked for only once B's wait has passed.
    saw(p, "B");
    saw(p, "A");
    EXPECT_EQ(play(p, 4), (std::vector<uint16_t>{kCross, kCross, kCross, kStart}));
    EXPECT_EQ(play(p, 2), (std::vector<uint16_t>{0, 0}));
    saw(p, "xx A xx");
    EXPECT_EQ(play(p, 2), (std::vector<uint16_t>{kDown, 0}));
}

TEST(InputScript, AHoldKeepsItsButtonsUntilItsLineThenTheScriptGoesOn) {
    InputScriptPlayer p = player("wait A\nhold cross B\npress start 1\nhold down C\n");
    // Nothing held while the wait before it stands.
    EXPECT_EQ(play(p, 2), (std::vector<uint16_t>{0, 0}));
    saw(p, "A");
    EXPECT_EQ(play(p, 3), (std::vector<uint16_t>{kCross, kCross, kCross}));
    ASSERT_NE(p.waiting(), nullptr);
    EXPECT_EQ(p.waiting()->text, "B");
    saw(p, "x B x");
    // Released on the tick after its line, where the next step starts; a line logged during a
    // hold's own step does not count for the hold after it.
    saw(p, "C");
    EXPECT_EQ(play(p, 4), (std::vector<uint16_t>{kStart, kDown, kDown, kDown}));
    saw(p, "C");
    EXPECT_EQ(play(p, 2), (std::vector<uint16_t>{0, 0}));
    EXPECT_TRUE(p.done());
}

// While a drive step is on, each tick's buttons are the script's own with the look's arrow key
// added; the accelerator is let go where the look lifts off or brakes, and the brake held where
// it brakes. Other buttons the script holds stay held; drive off gives the script's alone.
TEST(InputScript, ADriveStepSteersAndPedalsAsTheLookAsks) {
    InputScriptPlayer p = player("drive cross square\npress cross 4\npress cross+r1 2\ndrive off\npress cross 2\n");
    ASSERT_EQ(p.stepCount(), 5u);
    struct Tick {
        InputScriptLook look;
        uint16_t buttons;
    };
    const Tick ticks[] = {
        {{0, false, false}, kCross},                  // the drive's own tick: the look comes from the next
        {{1, false, false}, kCross | kLeft},          // left
        {{-1, true, false}, kRight},                  // right, lifting off
        {{0, false, true}, kSquare},                  // braking
        {{1, true, true}, kR1 | kSquare | kLeft},     // the view button held through a braking
        {{-1, false, false}, kCross | kR1 | kRight},
        {{1, true, true}, kCross},                    // drive off: the look no longer counts
        {{-1, false, false}, kCross},
    };
    for (const Tick& t : ticks) {
        const bool driving = p.driving();
        const uint16_t buttons = p.tick(driving ? t.look : InputScriptLook{}).buttons;
        EXPECT_EQ(buttons, t.buttons) << &t - ticks;
    }
    EXPECT_FALSE(p.driving());
    EXPECT_TRUE(p.done());
}

TEST(InputScript, ShotsAndTextsComeWithTheirTickAndTheEndIsToldOnce) {
    InputScriptPlayer p = player("say stage one\nshot\nticks 1\nshot\nsay stage two\n");
    InputScriptTick t = p.tick();
    EXPECT_EQ(t.said, (std::vector<std::string>{"stage one"}));
    EXPECT_EQ(t.shots, 1);
    EXPECT_FALSE(t.finished);
    t = p.tick();
    EXPECT_EQ(t.said, (std::vector<std::string>{"stage two"}));
    EXPECT_EQ(t.shots, 1);
    EXPECT_TRUE(t.finished);
    t = p.tick();
    EXPECT_TRUE(t.said.empty());
    EXPECT_FALSE(t.finished);
}

// The menus read the pad in frames of their own: a tap lasts until they have read it pressed and
// then released, however many ticks that takes; frames count their reads, not ticks.
TEST(InputScript, TapsAndFramesFollowTheMenusReads) {
    InputScriptPlayer p = player("frames 2\ntap down\ntap l1+cross\nticks 1\n");
    EXPECT_EQ(play(p, 3), (std::vector<uint16_t>{0, 0, 0}));
    p.sawMenuRead(0);
    p.sawMenuRead(0);
    // Held through any number of ticks until a read sees it; a burst of ticks with no read
    // between them does not end it.
    EXPECT_EQ(play(p, 4), (std::vector<uint16_t>{kDown, kDown, kDown, kDown}));
    p.sawMenuRead(0);
    EXPECT_EQ(p.tick().buttons, kDown);
    p.sawMenuRead(kDown | kStart);
    // Released until a read sees it released: reads that still see it pressed (taken before
    // the release reached the pad) do not end it.
    EXPECT_EQ(play(p, 2), (std::vector<uint16_t>{0, 0}));
    p.sawMenuRead(kDown);
    p.sawMenuRead(kDown);
    EXPECT_EQ(p.tick().buttons, 0);
    p.sawMenuRead(kStart);
    // The next tap starts on the next tick; a read seeing only part of its buttons is not its press.
    EXPECT_EQ(p.tick().buttons, kL1 | kCross);
    p.sawMenuRead(kCross);
    EXPECT_EQ(p.tick().buttons, kL1 | kCross);
    p.sawMenuRead(kL1 | kCross);
    p.sawMenuRead(0);
    EXPECT_FALSE(p.done());
    InputScriptTick t = p.tick();
    EXPECT_EQ(t.buttons, 0);
    EXPECT_TRUE(t.finished);
    EXPECT_TRUE(p.done());
}

TEST(InputScript, TheEndOfATapEndingBetweenTicksIsToldOnTheNextTick) {
    InputScriptPlayer p = player("tap cross\n");
    EXPECT_EQ(p.tick().buttons, kCross);
    p.sawMenuRead(kCross);
    p.sawMenuRead(0);
    EXPECT_TRUE(p.done());
    InputScriptTick t = p.tick();
    EXPECT_TRUE(t.finished);
    EXPECT_FALSE(p.tick().finished);
}

// A tap of the second player holds its buttons on the second port's pad alone and waits for the
// menus' reads of that pad: the first player's reads neither end it nor count for it, and the
// frames that follow count the first player's reads.
TEST(InputScript, TheSecondPlayersTapsHoldItsPadAndWaitForItsReads) {
    InputScriptPlayer p = player("tap2 cross\nframes 1\ntap down\n");
    InputScriptTick t = p.tick();
    EXPECT_EQ(t.buttons2, kCross);
    EXPECT_EQ(t.buttons, 0);
    p.sawMenuRead(kCross, 1);  // the first player's pad: not this tap's press
    p.sawMenuRead(0, 1);
    EXPECT_EQ(p.tick().buttons2, kCross);
    p.sawMenuRead(kCross, 2);
    t = p.tick();
    EXPECT_EQ(t.buttons2, 0) << "released once the second pad was read pressed";
    p.sawMenuRead(0, 2);
    p.sawMenuRead(0, 2);  // the second player's reads do not count the frames
    EXPECT_EQ(p.tick().buttons, 0);
    p.sawMenuRead(0, 1);
    t = p.tick();
    EXPECT_EQ(t.buttons, kDown) << "the first player's tap after the frame";
    EXPECT_EQ(t.buttons2, 0);
}
