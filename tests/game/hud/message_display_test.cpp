// Timed messages and the event board: when a message shows, how it fades, blinks and narrows,
// and how the board queues its lines in time.
#include <gtest/gtest.h>

#include "game/hud/objects/race_message_display.h"
#include "hud_fixture.h"

namespace {

void messageTicks(RaceDisplayObjectBase& o, int n) {
    for (int i = 0; i < n; ++i) o.update();
}

}  // namespace

TEST_F(HudObjectTest, AMessageWaitsItsStartThenShowsForItsDuration) {
    RaceMessageDisplay m;
    m.visible = 1;
    m.show("GO", 2.0f, 1.0f);
    EXPECT_FALSE(m.isShown());
    messageTicks(m, 59);
    EXPECT_FALSE(m.isShown());  // still waiting its second
    messageTicks(m, 2);
    EXPECT_TRUE(m.isShown());
    messageTicks(m, 117);
    EXPECT_TRUE(m.isShown());
    messageTicks(m, 4);
    EXPECT_FALSE(m.isShown());  // two seconds have passed
    m.visible = 0;
    m.show("GO", 2.0f, 0.0f);
    EXPECT_FALSE(m.isShown());  // not placed

    // A duration of 0 only changes the text: the timing stays.
    RaceMessageDisplay k;
    k.visible = 1;
    k.show("A", 3.0f, 0.0f);
    messageTicks(k, 30);
    const float elapsed = k.elapsed;
    k.textWidth = 5.0f;
    k.show("B", 0.0f, 5.0f);
    EXPECT_EQ(k.elapsed, elapsed);
    EXPECT_EQ(k.duration, 3.0f);
    EXPECT_STREQ(k.text, "B");
    EXPECT_EQ(k.textWidth, 0.0f);
    // Shown without end, and hidden by a negative duration.
    k.duration = 0.0f;
    EXPECT_TRUE(k.isShown());
    k.duration = -1.0f;
    EXPECT_FALSE(k.isShown());

    // Long texts are cut to the buffer.
    std::string longText(200, 'x');
    k.show(longText.c_str(), 0.0f, 0.0f);
    EXPECT_EQ(std::string(k.text), std::string(95, 'x'));
}

TEST_F(HudObjectTest, AMessageTextIsAnchoredFadedAndShadowed) {
    RaceMessageDisplay m;
    m.visible = 1;
    m.setPosition(320, 100);  // anchors 2, 2: centred horizontally, the vertical anchor unused
    m.show("GO", 2.0f, 0.0f);
    m.draw();
    ASSERT_EQ(runs().size(), 1u);
    const TextRun r = runs()[0];
    EXPECT_STREQ(r.text.c_str(), "GO");
    EXPECT_STREQ(r.face.c_str(), "sw_16");
    EXPECT_EQ(r.colour, 0x80C0C0C0u);
    EXPECT_EQ(r.x, 320.0f - 8.0f);  // two characters of half a 16-pixel cell, halved
    EXPECT_EQ(r.y, 100.0f);

    // A quarter into a half-second fade-in: m = 0.5, squared 0.25 of the alpha.
    const struct {
        float elapsed;
        uint32_t alpha;
    } fades[] = {{0.25f, 32}, {1.75f, 32}, {1.0f, 128}, {0.0f, 0}};
    for (const auto& f : fades) {
        clearRuns();
        m.fadeIn = 0.5f;
        m.fadeOut = 0.5f;
        m.elapsed = f.elapsed;
        m.draw();
        ASSERT_EQ(runs().size(), 1u);
        EXPECT_NEAR(double(runs()[0].colour >> 24), double(f.alpha), 1.0) << f.elapsed;
        EXPECT_EQ(runs()[0].colour & 0xFFFFFF, 0xC0C0C0u);
    }

    // The shadow first, in black two pixels down and right, fading out faster.
    clearRuns();
    m.shadow = 1;
    m.elapsed = 1.0f;
    m.draw();
    ASSERT_EQ(runs().size(), 2u);
    EXPECT_EQ(runs()[0].colour & 0xFFFFFF, 0u);
    EXPECT_NEAR(double(runs()[0].colour >> 24), 128.0, 1.0);
    EXPECT_EQ(runs()[0].x, runs()[1].x + 2.0f);
    EXPECT_EQ(runs()[0].y, runs()[1].y + 2.0f);
    clearRuns();
    m.elapsed = 0.25f;  // m = 0.25: below 0.3, the shadow is clear
    m.draw();
    ASSERT_EQ(runs().size(), 2u);
    EXPECT_EQ(runs()[0].colour >> 24, 0u);

    // A text wider than the box is narrowed to it.
    clearRuns();
    RaceMessageDisplay n;
    n.visible = 1;
    n.setRect(100, 50, 8, 0);
    n.setAlign(0, 0);
    n.show("GOGO", 0.0f, 0.0f);
    n.duration = 0.0f;
    n.draw();
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].sizeX, 0.25f);
    EXPECT_EQ(n.textWidth, 8.0f);
    EXPECT_EQ(runs()[0].x, 100.0f);
}

TEST_F(HudObjectTest, ABlinkingMessageHidesEverySecondTwelveTicks) {
    RaceMessageDisplay m;
    m.visible = 1;
    m.show("Replay", 100.0f, 0.0f);
    m.blink = 48;
    std::string seen;
    for (int t = 0; t < 48; ++t) {
        clearRuns();
        m.draw();
        seen += runs().empty() ? '-' : '#';
        m.update();
    }
    // Hidden while blink / 12 is odd: 47..36 and 23..12.
    EXPECT_EQ(seen, "#" + std::string(12, '-') + std::string(12, '#') + std::string(12, '-') + std::string(11, '#'));
    EXPECT_EQ(m.blink, 0);
}

TEST_F(HudObjectTest, APictureMessageDrawsThePackPicture) {
    usePack({picture("00no_texture", 4, 4), picture("start", 40, 20, 80, 40)});
    RaceMessageDisplay m;
    m.visible = 1;
    m.setPosition(320, 224);
    m.show("@start", 1.0f, 0.0f);
    EXPECT_STREQ(m.text, "");
    ASSERT_NE(m.messagePicture, nullptr);
    m.draw();
    EXPECT_TRUE(runs().empty());
    auto s = strips();
    ASSERT_EQ(s.size(), 1u);
    // Drawn at its stored size 80 x 40, centred; the texture's 40 x 20 texels of 64 x 32.
    EXPECT_EQ(s[0].xy, (std::vector<float>{280, 204, 360, 204, 280, 244, 360, 244}));
    EXPECT_EQ(s[0].uv, (std::vector<float>{0, 0, 0.625f, 0, 0, 0.625f, 0.625f, 0.625f}));
    EXPECT_EQ(s[0].colour, 0x80C0C0C0u);

    // A name the pack lacks shows its placeholder picture.
    m.show("@finish", 1.0f, 0.0f);
    EXPECT_NE(m.messagePicture, nullptr);
    EXPECT_EQ(hudPictureOrNull("finish"), nullptr);
    m.show("plain", 1.0f, 0.0f);
    EXPECT_EQ(m.messagePicture, nullptr);
}

TEST_F(HudObjectTest, TheEventBoardQueuesItsLinesInTime) {
    RaceEventDisplay board;
    board.visible = 1;
    board.setRect(100, 200, 0, 0);
    board.setAlign(0, 0);
    board.colour = 0x80112233u;
    board.add("first", 3.0f, 0.0f);
    board.add("second", 3.0f, 0.0f);  // after the first
    EXPECT_EQ(board.lines[0].elapsed, -0.0f);
    EXPECT_EQ(board.lines[1].elapsed, -3.0f);
    EXPECT_EQ(board.queueEnd, 6.0f);
    EXPECT_EQ(board.lastStart, 3.0f);
    // Two lines with delay -3 start together with the last one; the queue ends with the later.
    board.nextDY = 25;
    board.add("gap", 2.0f, -3.0f);
    board.add("icon", 5.0f, -3.0f);
    EXPECT_EQ(board.lines[2].elapsed, -3.0f);
    EXPECT_EQ(board.lines[3].elapsed, -3.0f);
    EXPECT_EQ(board.queueEnd, 8.0f);
    EXPECT_EQ(board.lines[2].y, 225);
    EXPECT_EQ(board.lines[3].y, 200);  // the offset served one line
    EXPECT_EQ(board.lines[2].colour, 0x80112233u);
    // A positive delay starts that long after the last line.
    board.add("later", 1.0f, 2.0f);
    EXPECT_EQ(board.lines[4].elapsed, -5.0f);
    EXPECT_EQ(board.queueEnd, 8.0f);

    board.draw();
    EXPECT_EQ(texts(), (std::vector<std::string>{"first"}));
    for (int i = 0; i < 181; ++i) board.update();
    clearRuns();
    board.draw();
    EXPECT_EQ(texts(), (std::vector<std::string>{"second", "gap", "icon"}));
    EXPECT_NEAR(board.queueEnd, 8.0f - 181.0f / 60.0f, 1e-3);
    for (int i = 0; i < 600; ++i) board.update();
    EXPECT_EQ(board.queueEnd, 0.0f);
    EXPECT_EQ(board.lastStart, 0.0f);
}

TEST_F(HudObjectTest, AFullEventBoardDropsTheTextButForgetsTheOffset) {
    RaceEventDisplay board;
    for (int i = 0; i < RaceEventDisplay::kLines; ++i) board.add("line", 3.0f, -1.0f);
    board.nextDX = 37;
    board.nextDY = 25;
    board.add("ninth", 3.0f, -1.0f);
    EXPECT_EQ(board.nextDX, 0);
    EXPECT_EQ(board.nextDY, 0);
    for (const RaceMessageDisplay& line : board.lines) EXPECT_STREQ(line.text, "line");
    // Once a line has run its time it is taken again.
    for (int i = 0; i < 200; ++i) board.update();
    board.add("ninth", 3.0f, 0.0f);
    EXPECT_STREQ(board.lines[0].text, "ninth");
    board.reset();
    for (const RaceMessageDisplay& line : board.lines) EXPECT_FALSE(line.isShown());
}
