// The time trial's, pod race's and free run's displays and the split-screen displays: the
// disqualified message's sequence with its timing, the decide button, the held message of the
// two-player pod race, the rules told at a live start, and which view each call reaches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/gl/frame_buffer.h"
#include "game/hud/race_examination_displays.h"
#include "game/hud/race_split_display.h"
#include "game/race/race_input.h"
#include "race_display_fixture.h"
#include "support/log_capture.h"

namespace {

const std::vector<HudTestMode> kModes = {
    {"RACE_MODE_SINGLE", 1, {{7, 0, 127, 320, 120, 0, 0, 2, 0}}},
};

// 失格です in EUC-JP.
const char kDisqualified[] = "\xBC\xBA\xB3\xCA\xA4\xC7\xA4\xB9";

int eventCount(RaceOrganization& race, int type, intptr_t value) {
    int n = 0;
    for (int i = 0; i < race.queue.count(); ++i)
        if (race.queue.at(i).type == type && race.queue.at(i).value == value) ++n;
    return n;
}

class ExaminationDisplays : public RaceDisplayFixture {
protected:
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        useModes(kModes);
    }
    template <class D>
    D& started(int kind = 0) {
        D& d = make<D>();
        organization_.queue.clear();
        d.start(&organization_, 1, kind);
        return d;
    }
    template <class D>
    void tick(D& d) {
        d.setFollowedCar(0);
        d.setViewKind(0);
        d.update(1.0f / 60.0f);
    }
};

TEST_F(ExaminationDisplays, ADisqualifiedCarsMessageRunsItsCourseAndOnlyTheLastWaitIsCut) {
    RaceTimeTrialDisplay& d = started<RaceTimeTrialDisplay>();
    RaceInput pad;
    pad.mask = pad.previousMask = ~0u;
    d.playerInput = &pad;
    tick(d);
    EXPECT_EQ(d.state, 0);
    organization_.postEvent(10, 0, 0);
    tick(d);  // the event is taken: state 1, then 2 in the next tick
    EXPECT_EQ(eventCount(organization_, 10, 0), 0) << "the disqualification event is taken";
    tick(d);
    EXPECT_EQ(eventCount(organization_, 20, 32), 1) << "the music of a disqualification";
    // A second's wait (the tick that set it counts), then the message.
    int ticks = 1;
    while (!d.messages.started && ticks < 200) {
        tick(d);
        ++ticks;
    }
    EXPECT_EQ(ticks, 61);
    EXPECT_STREQ(d.messages.text, kDisqualified);
    // The decide button does not cut the message short.
    pad.heldButtons = 0x40;
    for (int i = 0; i < 100; ++i) tick(d);
    EXPECT_TRUE(d.messages.started);
    EXPECT_EQ(eventCount(organization_, 1, 0), 0);
    pad.heldButtons = 0;
    // In 60 ticks of fade-in, 180 held and about 60 of fade-out the message has gone.
    int more = 0;
    while (d.messages.started && more < 1000) {
        tick(d);
        ++more;
    }
    EXPECT_NEAR(100 + more, 60 + 180 + 61, 2);
    EXPECT_EQ(d.subState, 3);
    // The last wait is cut by the decide button: the run ends.
    tick(d);
    EXPECT_EQ(eventCount(organization_, 1, 0), 0);
    pad.heldButtons = 0x40;
    tick(d);
    tick(d);
    tick(d);
    EXPECT_EQ(eventCount(organization_, 1, 0), 1) << "the end request";
    EXPECT_EQ(d.state, 0);
}

TEST_F(ExaminationDisplays, WithoutTheButtonTheRunEndsFourSecondsAfterTheMessage) {
    RaceTimeTrialDisplay& d = started<RaceTimeTrialDisplay>();
    organization_.postEvent(10, 0, 0);
    int ticks = 0;
    while (eventCount(organization_, 1, 0) == 0 && ticks < 2000) {
        tick(d);
        ++ticks;
    }
    // 1 + 1 (states 1, 2), 60 waiting, 301 of the message, 240 after it, and the end's own tick.
    EXPECT_NEAR(ticks, 2 + 60 + 301 + 240 + 1, 3);
}

TEST_F(ExaminationDisplays, ThePodRuleDisqualifiesTheShownCarAndLogsIt) {
    addCars(2);
    LogCapture log;
    RacePODDisplay& d = started<RacePODDisplay>();
    organization_.postEvent(24, 1, 0);
    tick(d);
    EXPECT_EQ(d.state, 0) << "another car";
    organization_.postEvent(24, 0, 0);
    tick(d);
    EXPECT_EQ(d.state, 1);
    EXPECT_EQ(eventCount(organization_, 24, 0), 1) << "left for the others";
    EXPECT_NE(log.text().find("hud: car 0 disqualified (the Pod rule)\n"), std::string::npos);
}

TEST_F(ExaminationDisplays, RulesAreToldOnlyAtALiveStart) {
    auto lineWith = [](const RaceEventDisplay& board, const std::string& start) {
        for (const RaceMessageDisplay& line : board.lines)
            if (line.duration > 0.0f && std::string(line.text).rfind(start, 0) == 0) return &line;
        return static_cast<const RaceMessageDisplay*>(nullptr);
    };
    for (int kind : {0, 1, 2}) {
        RacePODDisplay& pod = started<RacePODDisplay>(kind);
        pod.showStart();
        const RaceMessageDisplay* first = lineWith(pod.eventBoard, "There is a stop area before the jump ramp");
        EXPECT_EQ(first != nullptr, kind == 0) << "start kind " << kind;
        EXPECT_EQ(lineWith(pod.eventBoard, "Pull the handbrake and the Pod sits down") != nullptr, kind == 0);
        if (first) {
            EXPECT_FLOAT_EQ(first->duration, 3.0f);
            EXPECT_EQ(pod.eventBoard.colour, 0x802BCC49u);
            // The first after 2 s, each next one when the one before has had its 3 s.
            const RaceMessageDisplay* second = lineWith(pod.eventBoard, "Stop completely there");
            const RaceMessageDisplay* third = lineWith(pod.eventBoard, "Pull the handbrake");
            ASSERT_NE(second, nullptr);
            ASSERT_NE(third, nullptr);
            EXPECT_FLOAT_EQ(first->elapsed - second->elapsed, 3.0f);
            EXPECT_FLOAT_EQ(second->elapsed - third->elapsed, 3.0f);
            EXPECT_LE(first->elapsed, -2.0f) << "not before its 2 s delay";
        }
    }
    RaceFreeRunDisplay& free = started<RaceFreeRunDisplay>(0);
    free.showStart();
    // 次のコントロールラインから計測開始します and セッション終了は START ボタンです
    EXPECT_NE(lineWith(free.eventBoard, "\xBC\xA1\xA4\xCE"), nullptr);
    EXPECT_NE(lineWith(free.eventBoard, "\xA5\xBB\xA5\xC3"), nullptr);
    const std::string before = free.title.text;
    const float duration = free.title.duration;
    free.showFinish();
    EXPECT_EQ(free.title.text, before) << "no finish picture";
    EXPECT_EQ(free.title.duration, duration);
}

TEST_F(ExaminationDisplays, TwoDisqualifiedPodsEndTheRaceOnceAStart) {
    addCars(1);
    LogCapture log;
    RacePOD2PDisplay& d = make<RacePOD2PDisplay>();
    organization_.queue.clear();
    d.start(&organization_, 1, 0);
    auto tickBoth = [&] {
        for (int v = 0; v < 2; ++v) {
            d.currentView = v;
            d.setShownCar(v);
            d.setFollowedCar(v);
            d.setViewKind(0);
        }
        d.update(1.0f / 60.0f);
    };
    organization_.postEvent(10, 0, 0);
    for (int i = 0; i < 600; ++i) tickBoth();
    EXPECT_TRUE(d.views[0].messages.held) << "the message stays";
    EXPECT_TRUE(d.views[0].messages.started);
    EXPECT_EQ(eventCount(organization_, 20, 32), 0) << "no music change when held";
    EXPECT_EQ(eventCount(organization_, 1, 0), 0) << "one player out: the race goes on";
    organization_.postEvent(10, 1, 0);
    for (int i = 0; i < 600; ++i) tickBoth();
    EXPECT_EQ(eventCount(organization_, 1, 0), 1);
    EXPECT_EQ(d.ended, 1);
    size_t lines = 0;
    for (size_t at = log.text().find("hud: both Pods disqualified: the race ends\n"); at != std::string::npos;
         at = log.text().find("hud: both Pods disqualified", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
    d.start(&organization_, 1, 0);
    EXPECT_EQ(d.ended, 0) << "a retried race can end the same way again";
}

TEST_F(ExaminationDisplays, TheSplitDisplayHandsEachCallToBothViewsOrTheCurrentOne) {
    addCars(1);
    RaceSplitDisplay& d = make<RaceSplitDisplay>();
    EXPECT_EQ(d.views[0].viewIndex, 0);
    EXPECT_EQ(d.views[1].viewIndex, 1);
    d.start(&organization_, 1, 0);
    d.currentView = 1;
    d.setShownCar(1);
    d.setFollowedCar(1);
    d.setViewKind(1);
    EXPECT_EQ(d.views[1].shownCar, 1);
    EXPECT_EQ(d.views[0].shownCar, 0) << "only the current view";
    EXPECT_EQ(d.views[1].viewKind, 1);
    EXPECT_EQ(d.mirrorObject(), &d.views[1].mirror);
    d.setMapLayer(0);
    d.setLiveInfoShown(0);
    for (int v = 0; v < 2; ++v) {
        EXPECT_EQ(d.views[v].layers & 1, 0) << "view " << v;
        EXPECT_EQ(d.views[v].liveInfoShown, 0);
    }
    d.views[0].liveInfoShown = 1;
    d.currentView = 0;
    EXPECT_EQ(d.isLiveInfoShown(), 1);
    RaceOrganization other;
    d.setRace(&other);
    EXPECT_EQ(d.views[0].race, &other);
    EXPECT_EQ(d.views[1].race, &other);
    EXPECT_EQ(d.currentView, 0) << "nothing past the two views is touched";
}

// The veil: the pale colour at half the fade's alpha over the whole frame, or, while a race
// draws in the window's shape, over the screen's visible bounds (a unit beyond the frame at 4:3,
// 106 2/3 further out on each side at 16:9); the text in its own colour at the fade's alpha.
TEST_F(ExaminationDisplays, TheVeilCoversTheFrameAtHalfTheFadesAlpha) {
    FrameBuffer frame;
    frame.width = 640;
    frame.height = 448;
    struct Case {
        float ratio;  // 0: no race geometry
        float x0, y0, x1, y1;
    } cases[] = {{0.0f, 0, 0, 640, 448}, {4.0f / 3.0f, -1, -1, 642, 450}, {16.0f / 9.0f, -107, -1, 749, 450}};
    for (const Case& c : cases) {
        widescreen_window::race(c.ratio);
        TimeTrialExaminationMessages m;
        m.veilFade = 0.75f;  // trunc(0.75 x 128) / 2 = 48
        drawsSince();
        m.drawMessage(&frame);
        std::vector<HudDraw> strips = kindOf(drawsSince(), RVG_STRIP);
        ASSERT_EQ(strips.size(), 1u);
        EXPECT_EQ(stripColour(strips[0]), 0x30FFA0A0u);
        const std::vector<float> xy = stripXY(strips[0]);
        ASSERT_EQ(xy.size(), 8u);
        EXPECT_EQ(xy[0], c.x0) << c.ratio;
        EXPECT_EQ(xy[1], c.y0) << c.ratio;
        EXPECT_EQ(xy[6], c.x1) << c.ratio;
        EXPECT_EQ(xy[7], c.y1) << c.ratio;
    }
    widescreen_window::race(0.0f);
}

}  // namespace
