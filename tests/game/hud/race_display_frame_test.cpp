// The head-up display of a live race over one tick and one drawn frame: what it shows and in
// which order, written out from what each row, car value and display event asks for.
#include "game/hud/display/race_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/fonts/font_dict.h"
#include "text_capture.h"
#include "game/hud/objects/race_display_events.h"
#include "race_display_fixture.h"

namespace {

struct FrameRun {
    std::string face, text;
    float x, y;
    uint32_t colour;
};

class RaceDisplayFrame : public RaceDisplayFixture {
protected:
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        // Mode 1: the position, the lap counter, the event board, the warning and a panel.
        useModes({{"RACE_MODE_SINGLE", 1,
                   {{1, 0, 127, 40, 30, 100, 0, 0, 0},
                    {2, 0, 127, 600, 40, 0, 0, 1, 0},
                    {3, 64, 127, 610, 435, 128, 31, 5, 1},
                    {7, 0, 127, 320, 120, 0, 0, 2, 0},
                    {6, 0, 127, 320, 200, 0, 0, 2, 0}}}});
        // Wider than the screen, so that the texts moved out on a wide screen are drawn too.
        rvgDrawBuffer(0x1000 * 64, 0, 1024, 448);
    }

    // One tick of a live race whose car 0 runs second on its second lap of three, going the
    // wrong way, a lap behind; then one frame.
    std::vector<FrameRun> oneFrame(RaceDisplay& display) {
        organization_.queue.clear();
        display.start(&organization_, 1, 0);
        display.setLiveInfoShown(1);
        dynamics::CarDynamics& car = conductor_.car(0);
        car.racePosition = 2;
        car.lap = 2;
        car.hudMessage = 1;
        RaceDisplayLapDiffEvent behind;
        behind.car = 0;
        behind.value = 1;
        behind.post(organization_.queue);
        display.setFollowedCar(0);
        display.setViewKind(0);
        display.update(1.0f / 60.0f);
        clearRuns();
        drawsSince();
        display.draw(nullptr);
        std::vector<FrameRun> out;
        for (const TextRun& r : runs()) out.push_back(FrameRun{r.face, r.text, r.x, r.y, r.colour});
        return out;
    }

    // In design units (character size 1 at layout scale 1).
    static float width(const char* face, const char* text) {
        FontDict::setFace(face);
        FontDict::setCharSize(1, 1);
        return FontDict::textWidth(text);
    }

    void expectRuns(const std::vector<FrameRun>& got, const std::vector<FrameRun>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].face, want[i].face) << i;
            EXPECT_EQ(got[i].text, want[i].text) << i;
            if (want[i].text.empty()) continue;  // an empty text has no glyph to be seen
            // Glyphs are placed in sixteenths of a pixel.
            EXPECT_NEAR(got[i].x, want[i].x, 1.0 / 16) << i << " " << want[i].text;
            EXPECT_NEAR(got[i].y, want[i].y, 1.0 / 16) << i << " " << want[i].text;
            EXPECT_EQ(got[i].colour, want[i].colour) << i << " " << want[i].text;
        }
    }

};

TEST_F(RaceDisplayFrame, OneFrameOfALiveRaceInTheOrderOfItsLayers) {
    RaceDisplay& display = make<RaceDisplay>();
    for (float ratio : {4.0f / 3.0f, 16.0f / 9.0f}) {
        widescreen_window::race(ratio, ratio);
        // The right-hand lap counter moves out with the screen's side: 106 2/3 at 16:9. The
        // texts are drawn in the 4:3 design narrowed to the window: design x lands at pixel
        // (x + side) x 3/4 at 16:9.
        const float side = ratio > 1.5f ? 16.0f / 9.0f * 240.0f - 320.0f : 0.0f;
        const float narrow = ratio > 1.5f ? 0.75f : 1.0f;
        auto px = [&](float x) { return (x + side) * narrow; };
        const std::vector<FrameRun> runs = oneFrame(display);
        const float lapText = width("sw_20", "2/3"), lapLabel = width("sw_16", "Lap");
        const float lapRight = 600.0f + side;
        // The label's place counts the drawn (scaled) text width, the gap of 10 and the label's
        // width measured once (in the first frame, at 4:3), all over the character scale.
        const float lapLabelX = lapRight - (narrow * lapText + 10.0f + lapLabel) / narrow;
        const float gap = width("sw_16", "+1 Laps"), wrong = width("sw_16", "WRONG WAY");
        expectRuns(runs, {
                             // Layer 0: the position, its shadow first, in face "rank#1"
                             // (the font notes the face's name without its style).
                             {"rank", "2nd", px(44), 34, 0x60000000u},
                             {"rank", "2nd", px(40), 30, 0x801880D0u},
                             // Layer 1: the lap counter right-aligned at its row.
                             {"sw_20", "2/3", px(lapRight - lapText), 40, 0x801880D0u},
                             {"sw_16", "Lap", px(lapLabelX), 40, 0x801880D0u},
                             // Layer 4: the event board's start line (empty) and the lap gap
                             // 25 below it, in the colour of a gap behind.
                             {"sw_16", "", px(320), 120, 0x802BCC49u},
                             {"sw_16", "+1 Laps", px(320 - gap / 2), 145, 0x800000F0u},
                             // The warning last, centred on its row.
                             {"sw_16", "WRONG WAY", px(320 - wrong / 2), 200, 0x800000F0u},
                         });
        // The panel behind the meters: one cut-corner box, the only drawing beside the texts.
        const std::vector<HudDraw> draws = drawsSince();
        ASSERT_EQ(draws.size(), 1u) << ratio;
        EXPECT_EQ(draws[0].command.kind, RVG_STRIP);
    }
}


// The time limit's seconds turn to the warning colour below 10 s: with 10 s left they are still
// in the colour of the "Time Limit" label above them, with 9 s they are red.
TEST_F(RaceDisplayFrame, TheTimeLimitsSecondsTurnRedBelowTenSeconds) {
    RaceDisplay& display = make<RaceDisplay>();
    widescreen_window::race(4.0f / 3.0f, 4.0f / 3.0f);
    struct Case {
        int frames;
        const char* text;
        bool red;
    };
    const Case cases[] = {{659, "10sec.", false}, {600, "10sec.", false}, {599, "9sec.", true}};
    for (const Case& c : cases) {
        organization_.queue.clear();
        display.start(&organization_, 1, 0);
        organization_.timeLimitActive = 1;
        organization_.timeLimitSeconds = 120;
        organization_.timeLimitFrames = c.frames;
        display.setFollowedCar(0);
        display.setViewKind(0);
        display.update(1.0f / 60.0f);
        clearRuns();
        display.draw(nullptr);
        const std::vector<TextRun> seen = runs();
        const auto at = [&](float y) {
            return std::find_if(seen.begin(), seen.end(), [y](const TextRun& r) { return r.y == y; });
        };
        const auto label = at(320.0f), line = at(336.0f);
        ASSERT_NE(label, seen.end()) << c.frames;
        ASSERT_NE(line, seen.end()) << c.frames;
        EXPECT_EQ(label->text, "Time Limit") << c.frames;
        EXPECT_EQ(line->text, c.text) << c.frames;
        EXPECT_EQ(line->colour, c.red ? 0x800000F0u : label->colour) << c.frames;
        // The label's 0.8, 0.8, 0.7 and 0.9, each x 255 (alpha x 128) + 0.5, truncated: red and
        // green 204, alpha 115; blue 178 or 179, as 0.7 x 255 lands on 178.5 (rounding toward
        // zero, the game threads' mode, gives 178; a product folded at build time 179).
        EXPECT_EQ(label->colour & 0xFF00FFFFu, 0x7300CCCCu) << c.frames;
        EXPECT_GE((label->colour >> 16) & 0xFF, 178u) << c.frames;
        EXPECT_LE((label->colour >> 16) & 0xFF, 179u) << c.frames;
    }
    organization_.timeLimitActive = 0;
    organization_.timeLimitFrames = 0;
}

// The on-board meter set puts the gear between the two dials: each frame shows the followed
// car's gear in face "gearr" ("R" for reverse, in the warning colour), over the shaded "8".
TEST_F(RaceDisplayFrame, TheOnBoardMetersShowTheCarsGear) {
    // The rows of a single race: position, lap, lap time, the event board (showing a lap gap),
    // the warning, the on-board meter set, the map and the titles.
    useModes({{"RACE_MODE_SINGLE", 1,
               {{1, 0, 127, 40, 30, 100, 0, 4, 0},
                {2, 0, 127, 600, 40, 0, 0, 5, 0},
                {11, 5, 127, 600, 70, 0, 0, 5, 0},
                {7, 0, 127, 320, 120, 0, 0, 2, 0},
                {6, 0, 127, 320, 200, 0, 0, 2, 0},
                {3, 0, 127, 0, 0, 0, 0, 0, 1},
                {9, 0, 127, 30, 300, 100, 100, 4, 0},
                {26, 0, 127, 320, 224, 0, 0, 2, 0},
                {26, 1, 127, 320, 160, 0, 0, 2, 0}}}});
    RaceDisplay& display = make<RaceDisplay>();
    widescreen_window::race(4.0f / 3.0f, 4.0f / 3.0f);
    organization_.queue.clear();
    display.start(&organization_, 1, 0);
    display.setLiveInfoShown(1);
    display.setFollowedCar(0);
    display.setViewKind(0);
    RaceDisplayLapDiffEvent behind;
    behind.car = 0;
    behind.value = 1;
    behind.post(organization_.queue);
    struct Case {
        uint8_t gear;
        const char* shown;
        uint32_t colour;
    };
    const Case cases[] = {{0, "R", 0x800000F0u}, {1, "1", 0x801880D0u}, {2, "2", 0x801880D0u},
                          {3, "3", 0x801880D0u}, {4, "4", 0x801880D0u}, {5, "5", 0x801880D0u},
                          {6, "6", 0x801880D0u}};
    for (const Case& c : cases) {
        conductor_.car(0).gear = c.gear;
        display.update(1.0f / 60.0f);
        clearRuns();
        display.draw(nullptr);
        std::vector<TextRun> gearRuns;
        for (const TextRun& r : runs())
            if (r.face == "gearr") gearRuns.push_back(r);
        // The shade "8", the gear, the shaded " > H" and the shift lamp.
        ASSERT_EQ(gearRuns.size(), 4u) << c.shown;
        EXPECT_EQ(gearRuns[1].text, c.shown);
        EXPECT_EQ(gearRuns[1].colour, c.colour) << c.shown;
        // One cell left of the middle between the dials (x 320).
        EXPECT_LT(gearRuns[1].x, 320.0f) << c.shown;
        EXPECT_GT(gearRuns[1].x, 250.0f) << c.shown;
    }
}

}  // namespace
