// The time trial's, pod race's and free run's displays and the split-screen displays: the
// disqualified message's sequence with its timing, the decide button, the held message of the
// two-player pod race, the rules told at a live start, and which view each call reaches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "game/hud/display/race_examination_displays.h"
#include "game/hud/display/race_split_display.h"
#include "game/hud/menus/race_menu_button.h"
#include "game/hud/objects/race_meters.h"
#include "game/hud/results/race_results.h"
#include "game/menu/prize_file_fixture.h"
#include "game/race/setup/race_input.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"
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

// The messages' base does nothing at any step or draw, and a time trial's messages have no result
// of their own; beginning starts a message afresh and stopping ends it.
TEST_F(ExaminationDisplays, OnlyTheMessagesOwnStepsAndDrawingsDoAnything) {
    FrameBuffer frame;
    frame.width = 640;
    frame.height = 448;
    ExaminationDisplayer plain;
    TimeTrialExaminationMessages timeTrial;
    timeTrial.veilFade = 0.5f;
    for (ExaminationDisplayer* d : {&plain, static_cast<ExaminationDisplayer*>(&timeTrial)}) {
        d->finished = 1;
        d->begin();
        EXPECT_EQ(d->started, 1);
        EXPECT_EQ(d->finished, 0);
        drawsSince();
        d->resultStep(nullptr);
        d->drawResult(&frame);
        if (d == &plain) {
            d->messageStep(nullptr);
            d->tick();
            d->drawMessage(&frame);
        }
        EXPECT_TRUE(drawsSince().empty());
        d->stop();
        EXPECT_EQ(d->started, 0);
    }
    EXPECT_EQ(timeTrial.counter, -1);
    EXPECT_EQ(timeTrial.veilFade, 0.5f);
}

// The bases of the display's objects, meters, menu buttons and result boards draw nothing and
// keep only their own state: a plain object (the mirror's placement) is only a rectangle, a meter
// keeps the top of its scale, a board notes that the player finished.
TEST_F(ExaminationDisplays, TheBasesOfObjectsMetersButtonsAndBoardsDrawNothing) {
    FrameBuffer frame;
    frame.width = 640;
    frame.height = 448;
    drawsSince();
    RaceDisplayObjectBase plain;
    plain.visible = 1;
    plain.update();
    plain.draw(&frame);
    RaceMeterBase meter;
    meter.visible = 1;
    RaceMeterBase& asMeter = meter;
    asMeter.setTop(250.0f);
    asMeter.drawNeedle();
    EXPECT_EQ(meter.top, 250.0f);
    struct Button : RaceMenuButton {
        void refresh() override { ++refreshes; }
        int refreshes = 0;
    } button;
    RaceMenuButton& asButton = button;
    asButton.tick();
    EXPECT_EQ(button.refreshes, 0);
    EXPECT_EQ(button.focused, 0);
    EXPECT_EQ(button.shown, 1);
    RaceResultBase board;
    RaceResultBase& asBoard = board;
    asBoard.draw(&frame, &organization_);
    EXPECT_EQ(board.finished, 0);
    asBoard.playerFinished(&organization_);
    EXPECT_EQ(board.finished, 1);
    EXPECT_TRUE(drawsSince().empty());
}

// Each layer switch of a split display reaches both views' layer bit (0 map, 1 times, 2 monitors,
// 3 signs, 4 meters), for the split-screen battle's and the two-player pod race's display alike;
// the live information asked is the current view's.
TEST_F(ExaminationDisplays, EachLayerSwitchReachesBothViewsOfASplitDisplay) {
    addCars(1);
    struct Layer {
        void (RaceSplitDisplayBase::*set)(int);
        uint8_t bit;
    };
    const Layer layers[] = {{&RaceSplitDisplayBase::setMapLayer, 1},     {&RaceSplitDisplayBase::setTimesLayer, 2},
                            {&RaceSplitDisplayBase::setMonitorsLayer, 4}, {&RaceSplitDisplayBase::setSignsLayer, 8},
                            {&RaceSplitDisplayBase::setMetersLayer, 16}};
    RaceSplitDisplay& battle = make<RaceSplitDisplay>();
    RacePOD2PDisplay& pods = make<RacePOD2PDisplay>();
    for (int kind = 0; kind < 2; ++kind) {
        RaceSplitDisplayBase& d = kind == 0 ? static_cast<RaceSplitDisplayBase&>(battle) : pods;
        auto layersOf = [&](int v) { return kind == 0 ? battle.views[v].layers : pods.views[v].layers; };
        for (const Layer& l : layers) {
            (d.*l.set)(0);
            for (int v = 0; v < 2; ++v) EXPECT_EQ(layersOf(v), 31 & ~l.bit) << "kind " << kind << " view " << v;
            (d.*l.set)(1);
            for (int v = 0; v < 2; ++v) EXPECT_EQ(layersOf(v), 31) << "kind " << kind << " view " << v;
        }
    }
    pods.views[0].liveInfoShown = 0;
    pods.views[1].liveInfoShown = 1;
    const RaceSplitDisplayBase& shown = pods;
    for (int v = 0; v < 2; ++v) {
        pods.currentView = v;
        EXPECT_EQ(shown.isLiveInfoShown(), v) << "view " << v;
    }
}

// A split display asked to draw as one display draws view 0's display, then view 1's, each with
// its own message, and the same runs as the two views' own draws; drawing the current view draws
// that view's alone.
TEST_F(ExaminationDisplays, ASplitDisplaysDrawIsBothViewsInTurn) {
    addCars(1);
    FrameBuffer frame;
    frame.width = 640;
    frame.height = 448;
    RacePOD2PDisplay& pods = make<RacePOD2PDisplay>();
    pods.start(&organization_, 1, 0);
    const char* texts[2] = {"VIEW A", "VIEW B"};
    for (int v = 0; v < 2; ++v) {
        pods.currentView = v;
        pods.setShownCar(0);
        pods.setFollowedCar(0);
        pods.setViewKind(0);
        TimeTrialExaminationMessages& m = pods.views[v].messages;
        m.started = 1;
        m.text = texts[v];
        m.textFade = 1.0f;
    }
    auto drawnTexts = [&](auto draw) {
        clearRuns();
        draw();
        std::vector<std::string> out;
        for (const TextRun& r : runs())
            if (r.text == texts[0] || r.text == texts[1]) out.push_back(r.text);
        return out;
    };
    RaceDisplayBase& asOne = pods;
    const std::vector<std::string> split = drawnTexts([&] { asOne.draw(&frame); });
    const std::vector<std::string> apart = drawnTexts([&] {
        pods.views[0].draw(&frame);
        pods.views[1].draw(&frame);
    });
    ASSERT_FALSE(split.empty());
    EXPECT_EQ(split, apart);
    EXPECT_EQ(split.front(), texts[0]);
    EXPECT_EQ(split.back(), texts[1]);
    pods.currentView = 1;
    const std::vector<std::string> current = drawnTexts([&] { pods.drawCurrent(&frame); });
    ASSERT_FALSE(current.empty());
    for (const std::string& t : current) EXPECT_EQ(t, texts[1]);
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

// The time trial's message stands at the middle of a 640 x 448 frame, where the licence test's
// stands at (320, 224).
TEST_F(ExaminationDisplays, TheMessageStandsAtTheFramesMiddle) {
    FrameBuffer frame;
    frame.width = 640;
    frame.height = 448;
    TimeTrialExaminationMessages timeTrial;
    timeTrial.showText(kDisqualified);
    timeTrial.textFade = 1.0f;
    LicenseExaminationMessages licence;
    licence.setup(-1, 0, 0, kDisqualified, 0);
    licence.textFade = 1.0f;
    clearRuns();
    timeTrial.drawMessage(&frame);
    licence.drawMessage(&frame);
    const std::vector<TextRun> r = runs();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FLOAT_EQ(r[0].x, r[1].x);
    EXPECT_FLOAT_EQ(r[0].y, r[1].y);
}

}  // namespace

namespace {

// タイムオーバー in EUC-JP.
const char kTimeOver[] = "\xA5\xBF\xA5\xA4\xA5\xE0\xA5\xAA\xA1\xBC\xA5\xD0\xA1\xBC";

class LicenseDisplay : public ExaminationDisplays {
protected:
    void SetUp() override {
        ExaminationDisplays::SetUp();
        status_ = std::make_unique<kzqx_game::GameStatus>();
        saved_ = gameStatus;
        gameStatus = status_.get();
        gameStatus->fixed.licenceScreenFlags = 0;
    }
    void TearDown() override {
        gameStatus = saved_;
        ExaminationDisplays::TearDown();
    }
    // Ticks until the race is asked to end (at most a minute's worth); the ticks taken.
    int ticksToEnd(RaceLicenseDisplay& d) {
        int ticks = 0;
        while (eventCount(organization_, 1, 0) == 0 && ticks < 3600) {
            tick(d);
            ++ticks;
        }
        return ticks;
    }
    std::unique_ptr<kzqx_game::GameStatus> status_;
    kzqx_game::GameStatus* saved_ = nullptr;
};

// A medal: the darkening, its music and the game status's bit in a live test, the prize of the
// race's prize rank (1 gold, 2 silver, 3 bronze) with its name, the time; then the run ends after
// the five seconds of the name.
TEST_F(LicenseDisplay, EachPrizeRankShowsItsMedalsPrizeMusicAndName) {
    const struct {
        int kind;
        int medal;  // 0 gold, 1 silver, 2 bronze
        const char* name;
        int music;
        uint32_t bit;
        int hold;  // ticks from the full veil to the prize
    } cases[] = {{1, 0, "GOLD", 29, 0x20000, 180}, {2, 1, "SILVER", 30, 0x40000, 30}, {3, 2, "BRONZE", 31, 0x80000, 30}};
    for (const auto& c : cases) {
        for (int live : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " live " << live);
            gameStatus->fixed.licenceScreenFlags = 0;
            RaceLicenseDisplay& d = started<RaceLicenseDisplay>(live ? 0 : 1);
            d.setLiveInfoShown(live);
            tick(d);
            EXPECT_EQ(d.state, 0) << "no result yet";
            organization_.recordPlace = c.kind;
            organization_.recordTime = 83456;
            tick(d);  // state 1
            tick(d);  // the medal's sequence begins: a wait of 5 ticks, this one counted
            int ticks = 1;
            while (!d.messages.started && ticks < 100) {
                tick(d);
                ++ticks;
            }
            EXPECT_EQ(ticks, 6);
            EXPECT_EQ(d.messages.prize, &d.messages.prizes[c.medal]);
            EXPECT_STREQ(d.messages.prize->name(), c.name);
            EXPECT_FALSE(d.messages.prize->shown) << "hidden until the veil is full";
            // The veil darkens over half a second, then the prize comes after its hold.
            int toVeil = 0;
            while (d.messages.veilFade < 1.0f && toVeil < 100) {
                tick(d);
                ++toVeil;
            }
            EXPECT_NEAR(toVeil, 30, 1);
            int toPrize = 0;
            while (!d.messages.prize->shown && toPrize < 400) {
                tick(d);
                ++toPrize;
            }
            EXPECT_EQ(toPrize, c.hold);
            EXPECT_TRUE(d.messages.prize->animating);
            EXPECT_EQ(eventCount(organization_, 20, c.music), live) << "the medal's music in a live test only";
            EXPECT_EQ(gameStatus->fixed.licenceScreenFlags, live ? c.bit : 0u);
            // The name fades in over half a second, stays five seconds; the last wait then
            // ends the run after five more seconds.
            const int ends = ticksToEnd(d);
            EXPECT_NEAR(ends, 30 + 300 + 300 + 1, 3);
            EXPECT_FALSE(d.messages.prize->shown) << "the prize is stopped";
            EXPECT_EQ(d.state, 0);
            organization_.queue.clear();
            organization_.recordPlace = -2;
        }
    }
}

TEST_F(LicenseDisplay, OnlyTheMedalsLastWaitIsCutByTheDecideButton) {
    RaceInput pad;
    pad.mask = pad.previousMask = ~0u;
    RaceLicenseDisplay& d = started<RaceLicenseDisplay>();
    d.playerInput = &pad;
    organization_.recordPlace = 3;
    pad.heldButtons = 0x40;
    int ticks = 0;
    while (!d.messages.finished && ticks < 1000) {
        // The button goes down afresh every other tick.
        pad.heldButtons = ticks % 2 ? 0x40 : 0;
        tick(d);
        ++ticks;
    }
    EXPECT_EQ(eventCount(organization_, 1, 0), 0) << "the build-up is not cut";
    EXPECT_NEAR(ticks, 2 + 5 + 30 + 30 + 30 + 300, 3);
    pad.heldButtons = 0;
    tick(d);
    pad.heldButtons = 0x40;
    tick(d);
    tick(d);
    tick(d);
    EXPECT_EQ(eventCount(organization_, 1, 0), 1) << "the end request";
}

// An abort: the failure music, then "disqualified" without a time after a broken rule, or
// "time over" with the run's time when no rank was reached; the run ends after the message.
TEST_F(LicenseDisplay, AnAbortShowsTheFailureMessageAndEndsTheRun) {
    const struct {
        int kind;
        const char* text;
        int timeShown;
        int32_t time;
    } cases[] = {{-1, kDisqualified, 0, 0}, {0, kTimeOver, 1, 83456}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        RaceLicenseDisplay& d = started<RaceLicenseDisplay>();
        organization_.recordPlace = c.kind;
        organization_.recordTime = 83456;
        tick(d);
        organization_.postEvent(9, 0, 0);
        tick(d);
        EXPECT_EQ(d.state, 3);
        EXPECT_EQ(eventCount(organization_, 9, 0), 0) << "the abort is taken";
        tick(d);
        EXPECT_EQ(eventCount(organization_, 20, 32), 1) << "the failure music";
        int ticks = 1;
        while (!d.messages.started && ticks < 100) {
            tick(d);
            ++ticks;
        }
        EXPECT_EQ(ticks, 61) << "a second's wait, the tick that set it counted";
        EXPECT_STREQ(d.messages.text, c.text);
        EXPECT_EQ(d.messages.timeMessage.shown, c.timeShown);
        EXPECT_EQ(d.messages.timeMessage.time, c.time);
        EXPECT_EQ(d.medalShown, 0);
        // A second in, three held, a second out, then 47 ticks.
        EXPECT_NEAR(ticksToEnd(d), 60 + 180 + 61 + 47 + 1, 3);
        organization_.queue.clear();
    }
}

TEST_F(LicenseDisplay, ItsLayersStayOnAndLapTimesAndFinishesAreForReplays) {
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        RaceLicenseDisplay& d = started<RaceLicenseDisplay>(kind);
        d.setMapLayer(0);
        d.setTimesLayer(0);
        d.setMonitorsLayer(0);
        d.setSignsLayer(0);
        d.setMetersLayer(0);
        EXPECT_EQ(d.layers, 31);
        d.carFinished(&organization_, 0, 0);
        EXPECT_EQ(eventCount(organization_, 20, 19), kind == 1);
        EXPECT_EQ(eventCount(organization_, 8, 0), kind == 1);
        d.showLapTime(83456);
        bool shown = false;
        for (const RaceMessageDisplay& line : d.eventBoard.lines)
            if (line.duration > 0.0f && std::string(line.text) == "1'23.456") shown = true;
        EXPECT_EQ(shown, kind != 0);
    }
}

// The medal drawn: the picture darkened at a third of the veil, the medal's name at (320, 336)
// and the time at (320, 112), each black and again 2 pixels right and up in the medal's colour.
// The medal's model goes over the darkened picture once the medal has started, drawn in buffers
// of its own, which are given back; before that, or after it stops, none is drawn.
TEST_F(LicenseDisplay, TheStartedMedalsModelIsDrawnOverThePicture) {
    uint32_t heapSize = 0;
    auto* heap = static_cast<uint8_t*>(game_heap(&heapSize));
    const float light[16] = {0.45f, 0.75f, 0.5f, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<uint8_t> file = prizefixture::prizeFile(0, {std::vector<float>(light, light + 16)}, 24);
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(file.size())));
    ASSERT_NE(block, nullptr);
    file = prizefixture::prizeFile(uint32_t(block - heap), {std::vector<float>(light, light + 16)}, 24);
    std::memcpy(block, file.data(), file.size());
    ASSERT_TRUE(relocatePrizeModel(block, uint32_t(file.size()), "gold.prm"));

    // The picture: a 640 x 224 field of the screen's memory.
    ScreenBuffers& screen = screenBuffers();
    screen.init();
    const FrameBuffer& frame = screen.colour.current();
    frame.drawInto();
    rvgFlushState();
    const uint32_t frameBlock = uint32_t(frame.address) / 64;
    auto heldBlocks = [] {
        int n = 0;
        for (const VramNode* b = vramAllocator().usedList().head; b; b = b->next) ++n;
        return n;
    };
    const int held = heldBlocks();

    LicenseExaminationMessages m;
    m.setup(1, 83456, 0, nullptr, 1);
    LicensePrize& gold = *m.prize;
    gold.model = block;
    gold.modelSize = uint32_t(file.size());
    gold.borrowed = true;
    m.veilFade = 1.0f;
    m.prizeFade = 0.5f;
    // The model's draws, and the draw targets other than the picture.
    auto drawn = [&] {
        const CommandList& list = *rvg_current_list();
        const uint32_t from = list.count();
        m.drawResult(const_cast<FrameBuffer*>(&frame));
        int models = 0, elsewhere = 0;
        uint32_t target = frameBlock;
        for (uint32_t i = from; i < list.count(); ++i) {
            const RvgCommand c = rvg_list_command(list, i);
            if (c.kind == RVG_TARGET) {
                RvgTargetPayload t;
                std::memcpy(&t, c.payload, sizeof t);
                target = t.block;
                if (target != frameBlock) ++elsewhere;
            }
            if (c.kind == RVG_MODEL && target != frameBlock) ++models;
        }
        return std::make_pair(models, elsewhere);
    };
    EXPECT_EQ(drawn(), std::make_pair(0, 0)) << "not started: no model";
    gold.start();
    const auto started = drawn();
    EXPECT_GE(started.first, 2) << "the medal and its shadow";
    EXPECT_GE(started.second, 1);
    EXPECT_EQ(heldBlocks(), held) << "its buffers given back";
    gold.stop();
    EXPECT_EQ(drawn(), std::make_pair(0, 0)) << "stopped: no model";
    gold.model = nullptr;
    gameHeapFree(block);
}

TEST_F(LicenseDisplay, TheMedalsNameAndTimeAreDrawnRaisedInItsColour) {
    FrameBuffer frame;
    frame.width = 640;
    frame.height = 448;
    widescreen_window::race(0.0f);
    const struct {
        int kind;
        const char* name;
        uint32_t colour;
    } cases[] = {{1, "GOLD", 0x0000D7FFu},
                 {2, "SILVER", 0x00E0EEE0u},
                 {3, "BRONZE", 0x007A96D0u},
                 {4, "BRONZE", 0x009AFF9Au}};  // past the prize ranks: bronze in pale green
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LicenseExaminationMessages m;
        m.setup(c.kind, 83456, 0, nullptr, 1);
        m.veilFade = 0.75f;
        m.textFade = 0.5f;              // alpha 64
        m.timeMessage.fade = 1.5f;      // kept at 128
        drawsSince();
        clearRuns();
        m.drawResult(&frame);
        std::vector<HudDraw> strips = kindOf(drawsSince(), RVG_STRIP);
        ASSERT_FALSE(strips.empty());
        EXPECT_EQ(stripColour(strips[0]) >> 24, 0x80u) << "black at the console's full alpha";
        const std::vector<TextRun> r = runs();
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0].text, c.name);
        EXPECT_EQ(r[1].text, c.name);
        EXPECT_EQ(r[2].text, "1'23.456");
        EXPECT_EQ(r[3].text, "1'23.456");
        EXPECT_EQ(r[0].colour, 0x40000000u);
        EXPECT_EQ(r[1].colour, 0x40000000u | c.colour);
        EXPECT_EQ(r[2].colour, 0x80000000u);
        EXPECT_EQ(r[3].colour, 0x80000000u | c.colour);
        for (int i : {0, 2}) {
            EXPECT_FLOAT_EQ(r[i + 1].x - r[i].x, 2.0f);
            EXPECT_FLOAT_EQ(r[i + 1].y - r[i].y, -2.0f);
            EXPECT_FLOAT_EQ(r[i].sizeX, 1.25f);
        }
        // Centred: the runs' middles on x = 320, the name 224 below the time.
        for (int i : {0, 2}) {
            const float width = r[i].glyphX.back() - r[i].glyphX.front() + (r[i].glyphX[1] - r[i].glyphX[0]);
            EXPECT_NEAR(r[i].x + width / 2, 320.0f, 1.0f) << r[i].text;
        }
        EXPECT_FLOAT_EQ(r[0].y - r[2].y, 336.0f - 112.0f);
    }
    widescreen_window::race(4.0f / 3.0f, 4.0f / 3.0f);
}

}  // namespace

namespace {

// The message goes over the picture only while the live information is shown.
TEST_F(LicenseDisplay, TheMessageIsDrawnOnlyWithTheLiveInformation) {
    FrameBuffer frame;
    frame.width = 640;
    frame.height = 448;
    for (int live : {1, 0}) {
        RaceLicenseDisplay& d = started<RaceLicenseDisplay>();
        d.messages.setup(-1, 0, 1, kTimeOver, 0);
        d.messages.textFade = 1.0f;
        d.setLiveInfoShown(live);
        clearRuns();
        d.draw(&frame);
        // The message's text in its colour at full strength.
        int texts = 0;
        for (const TextRun& r : runs()) texts += r.colour == 0x8040C0A0u ? 1 : 0;
        EXPECT_EQ(texts > 0, live == 1) << live;
    }
}

// Time over shows the run's time under the message, raised in (160, 192, 64); disqualified none.
TEST_F(LicenseDisplay, TimeOverShowsTheRunsTimeUnderItsMessage) {
    FrameBuffer frame;
    frame.width = 640;
    frame.height = 448;
    for (int shown : {1, 0}) {
        SCOPED_TRACE(shown);
        LicenseExaminationMessages m;
        m.setup(-1, 83456, 0, shown ? kTimeOver : kDisqualified, shown);
        m.textFade = 1.0f;
        m.timeMessage.fade = 1.0f;
        clearRuns();
        m.drawMessage(&frame);
        std::vector<TextRun> times;
        for (const TextRun& r : runs())
            if (r.text == "1'23.456") times.push_back(r);
        ASSERT_EQ(times.size(), shown ? 2u : 0u);
        if (!shown) continue;
        EXPECT_EQ(times[0].colour, 0x80000000u);
        EXPECT_EQ(times[1].colour, 0x8040C0A0u);
        EXPECT_FLOAT_EQ(times[1].x - times[0].x, 2.0f);
        EXPECT_FLOAT_EQ(times[1].y - times[0].y, -2.0f);
    }
}

}  // namespace
