// The race's pause handling: the start button pauses a race that has a pause controller, the
// controller's answers end, resume or rerun the race, the display's layout steps while paused,
// and the arcade race is left through its pause menu by pad presses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/gl/frame_buffer.h"
#include "game/race/kinds/race_arcade.h"
#include "log_capture.h"
#include "race_display_fixture.h"
#include "race_pause_fixture.h"

namespace {

class AnswerPause : public PauseBase {
public:
    void reset() override { ++resets; }
    int handle(Control&, RaceOrganization*) override {
        const int n = handled++;
        return answers.empty() ? answer : answers[std::min<size_t>(size_t(n), answers.size() - 1)];
    }
    int answer = 0, resets = 0, handled = 0;
    std::vector<int> answers;  // in turn, the last one kept
};

// The active race stepped frame by frame while the run loop sleeps; each frame first gives the
// player's input the buttons the script holds, as the port table would.
struct FrameScript {
    RaceSinglePlayer* race = nullptr;
    std::function<uint32_t(int frame)> held;
    int frame = 0;
    int starts = 0;
};
FrameScript* gScript = nullptr;
GameObject* gActiveRace = nullptr;

int runScriptedFrames() {
    FrameScript& s = *gScript;
    // An object the race makes active before its start (the car icon maker) runs its frames
    // as the object runner would, a tick and a draw each, without taking the script's frames.
    if (gActiveRace && gActiveRace != s.race) {
        FrameBuffer frame;
        for (int i = 0; i < 10 && gActiveRace && gActiveRace != s.race; ++i) {
            gActiveRace->tick();
            if (gActiveRace) gActiveRace->draw(&frame);
        }
        return 0;
    }
    for (int i = 0; i < 20000 && !s.race->endRequest; ++i) {
        if (auto* p = static_cast<ScriptedPort*>(s.race->playerInput.port)) p->held = s.held(s.frame);
        s.race->playerInput.refresh();
        if (gActiveRace) gActiveRace->tick();
        ++s.frame;
    }
    return 0;
}

class RacePauseHandling : public RaceDisplayFixture {
protected:
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        useModes({{"RACE_MODE_SINGLE", 1, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}}});
        RaceHost& h = raceHost();
        h.loadCourse = [](RaceOrganization&) { return true; };
        h.currentThread = [] { return 3; };
        h.sleepThread = runScriptedFrames;
        h.wakeupThread = [](int) { return 0; };
        h.setActiveObject = [](GameObject* o) { gActiveRace = o; };
        h.transitionStart = [](int, int) { gActiveRace = nullptr; };
        h.fieldWait = [](int) {};
        RaceMenuFiles::addPage("menu/US/pause1.pmb", pausePageDescription("pause_race", false));
    }
    void TearDown() override {
        gScript = nullptr;
        gActiveRace = nullptr;
        raceHostReset();
        RaceDisplayFixture::TearDown();
    }
    template <class Race>
    Race& makeRace() {
        Race& race = make<Race>();
        race.organization = &organization_;
        race.conductor = &conductor_;
        race.playerInput.port = &port_;
        return race;
    }
    // One tick of the race with these buttons held, after a tick with none.
    void press(RaceSinglePlayer& race, uint32_t held) {
        for (uint32_t h : {0u, held}) {
            port_.held = h;
            race.playerInput.refresh();
            race.tick();
        }
    }

    RaceMenuFiles files_;
    ScriptedPort port_;
};

TEST_F(RacePauseHandling, OnlyARaceWithAPauseControllerAndADisplayPauses) {
    struct Case {
        const char* what;
        bool withPause;
        int noDisplay;
        int paused;
    };
    const Case cases[] = {
        {"with a pause controller", true, 0, 1},
        {"without one", false, 0, 0},
        {"without a display", true, 1, 0},
    };
    for (const Case& c : cases) {
        RaceSinglePlayer& race = makeRace<RaceSinglePlayer>();
        organization_.noDisplay = c.noDisplay;
        race.start(kRaceLive);
        AnswerPause pause;
        race.setPause(c.withPause ? &pause : nullptr);
        EXPECT_EQ(race.pause, c.withPause && !c.noDisplay ? &pause : nullptr) << c.what;
        EXPECT_EQ(pause.resets, c.withPause && !c.noDisplay ? 1 : 0) << c.what << ": started when set";
        organization_.queue.clear();
        press(race, kControlStart);
        EXPECT_EQ(race.paused, c.paused) << c.what;
        // The music pauses with the race only.
        intptr_t music = 0;
        const bool musicPaused = organization_.takeAndRemoveEvent(20, &music) && music == -2;
        EXPECT_EQ(musicPaused, c.paused == 1) << c.what;
        race.finish();
        organization_.noDisplay = 0;
    }
}

TEST_F(RacePauseHandling, InADemoTheStartButtonEndsTheRace) {
    RaceSinglePlayer& race = makeRace<RaceSinglePlayer>();
    race.start(kRaceDemo);
    AnswerPause pause;
    race.setPause(&pause);
    port_.held = 0;
    race.playerInput.refresh();
    race.tick();
    port_.held = kControlStart;
    race.playerInput.refresh();
    race.tickBy(1.0f / 60.0f);
    EXPECT_EQ(race.paused, 0);
    EXPECT_EQ(organization_.eventCount(1), 1) << "the race's end event";
    race.finish();
}

TEST_F(RacePauseHandling, ThePauseAnswersSetTheEndCodeOrResume) {
    struct Case {
        int answer;
        int paused;
        int endCode;
        int resumed;
    };
    const Case cases[] = {{0, 1, 0, 0}, {1, 1, 0, 0}, {2, 1, 3, 0}, {3, 0, 0, 1}, {4, 1, 2, 0}, {5, 1, 4, 0}};
    for (const Case& c : cases) {
        RaceSinglePlayer& race = makeRace<RaceSinglePlayer>();
        race.start(kRaceLive);
        AnswerPause pause;
        pause.answer = c.answer;
        race.setPause(&pause);
        press(race, kControlStart);
        ASSERT_EQ(race.paused, 1);
        organization_.queue.clear();
        port_.held = 0;
        race.playerInput.refresh();
        race.tick();
        EXPECT_EQ(pause.handled, 1) << c.answer;
        EXPECT_EQ(race.paused, c.paused) << c.answer;
        EXPECT_EQ(race.endCode, c.endCode) << c.answer;
        EXPECT_EQ(race.aborting, c.endCode ? 1 : 0) << c.answer;
        intptr_t music = 0;
        const bool resumed = organization_.takeAndRemoveEvent(20, &music) && music == -3;
        EXPECT_EQ(resumed, c.resumed == 1) << c.answer;
        race.finish();
    }
}

// The plain pause controller, with no menu of its own, shows nothing over the paused race and
// answers "go on" at the first paused frame: the race and its music resume.
TEST_F(RacePauseHandling, APlainPauseControllerShowsNothingAndLetsTheRaceGoOn) {
    RaceSinglePlayer& race = makeRace<RaceSinglePlayer>();
    race.start(kRaceLive);
    drawsSince();
    race.draw(nullptr);
    const size_t racing = drawsSince().size();
    PauseBase plain;
    race.setPause(&plain);
    press(race, kControlStart);
    ASSERT_EQ(race.paused, 1);
    drawsSince();
    race.draw(nullptr);
    EXPECT_EQ(drawsSince().size(), racing) << "no menu over the race";
    organization_.queue.clear();
    port_.held = 0;
    race.playerInput.refresh();
    race.tick();
    EXPECT_EQ(race.paused, 0);
    EXPECT_EQ(race.endCode, 0);
    intptr_t music = 0;
    EXPECT_TRUE(organization_.takeAndRemoveEvent(20, &music) && music == -3) << "the music resumed";
    race.finish();
}

TEST_F(RacePauseHandling, SelectAloneStepsTheMonitorLayoutWhilePaused) {
    RaceSinglePlayer& race = makeRace<RaceSinglePlayer>();
    race.start(kRaceLive);
    AnswerPause pause;
    race.setPause(&pause);
    press(race, kControlStart);
    ASSERT_EQ(race.paused, 1);
    const uint32_t pair = 0x40 | 0x10;
    auto layout = [&] { return race.raceDisplay.replayMask & pair; };
    ASSERT_EQ(layout(), 0u);
    press(race, kControlSelect | kControlDown);
    EXPECT_EQ(layout(), 0u) << "another button held with select";
    const uint32_t cycle[] = {0x40, 0x50, 0, 0x40};
    for (uint32_t expected : cycle) {
        press(race, kControlSelect);
        EXPECT_EQ(layout(), expected);
    }
    race.raceDisplay.replayMask = (race.raceDisplay.replayMask & ~pair) | 0x10;
    press(race, kControlSelect);
    EXPECT_EQ(layout(), 0u) << "steering alone goes to none";
    race.finish();
}

TEST_F(RacePauseHandling, TheShoulderCombinationHidesTheDisplayOfAPlayedBackRace) {
    struct Case {
        int mode;
        int32_t kind;
        uint32_t before, now;
        int toggles;
    };
    const Case cases[] = {
        {kRaceReplay, 0, 0, 15, 1},     // pressed together
        {kRaceReplay, 0, 7, 15, 1},     // the last of the four pressed
        {kRaceReplay, 0, 15, 15, 0},    // held on, not pressed again
        {kRaceReplay, 0, 0, 31, 0},     // another button with them
        {kRaceReplay, 0x60, 0, 15, 0},  // that port kind has its own four
        {kRaceReplay, 0x60, 0, 54, 1},
        {kRaceLive, 0, 0, 15, 0},       // a live race does not hide its display
    };
    for (const Case& c : cases) {
        RaceSinglePlayer& race = makeRace<RaceSinglePlayer>();
        race.start(c.mode);
        port_.kind = c.kind;
        port_.second = c.before;
        race.playerInput.refresh();
        port_.second = c.now;
        race.playerInput.refresh();
        race.tickBy(1.0f / 60.0f);
        EXPECT_EQ(race.raceDisplay.shownByPlayer, c.toggles ? 0 : 1) << c.mode << " " << c.kind << " " << c.now;
        race.finish();
    }
}

TEST_F(RacePauseHandling, AnswerFiveRunsTheRaceAgain) {
    RaceSinglePlayer& race = makeRace<RaceSinglePlayer>();
    AnswerPause pause;
    pause.answers = {5, 4};
    race.setPause(&pause);
    FrameScript script;
    script.race = &race;
    script.held = [](int frame) { return frame % 4 == 2 ? uint32_t(kControlStart) : 0u; };
    gScript = &script;
    race.run(kRaceLive, 1);
    EXPECT_EQ(pause.handled, 2);
    EXPECT_EQ(pause.resets, 3) << "when set, then at each of the two starts";
    EXPECT_EQ(race.endCode, 2);
}

TEST_F(RacePauseHandling, TheArcadeRaceIsLeftThroughItsPauseMenu) {
    LogCapture log;
    RaceArcade& race = makeRace<RaceArcade>();
    // Start, then down to exit, decide, left to yes, decide: each press held one frame after
    // a few quiet ones.
    const uint32_t presses[] = {kControlStart, kControlDown, kControlDecide, kControlLeft, kControlDecide};
    FrameScript script;
    script.race = &race;
    script.held = [&](int frame) {
        const int n = frame / 5;
        return frame % 5 == 4 && n < 5 ? presses[n] : 0u;
    };
    gScript = &script;
    race.run(kRaceLive, 1);
    EXPECT_EQ(race.endCode, 2);
    EXPECT_EQ(race.pause, &race.racePause);
    EXPECT_LT(script.frame, 40) << "ended right after the answer";
    for (const char* line :
         {"game: race paused", "game: pause menu answered 4 (leave)", "game: race ended with end code 2"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    EXPECT_EQ(race.playerInput.portHeld, 1) << "the pad is held again once the race has ended";
    // The race's display shows the arcade race's own car icons.
    EXPECT_EQ(race.raceDisplay.carIcons, race.carIcons);
}

TEST_F(RacePauseHandling, ThePauseMenuIsDrawnOverTheRaceOnlyWhilePaused) {
    RaceArcade& race = makeRace<RaceArcade>();
    race.start(kRaceLive);
    drawsSince();
    race.draw(nullptr);
    const size_t racing = drawsSince().size();
    press(race, kControlStart);
    ASSERT_EQ(race.paused, 1);
    race.tick();  // the menu comes up
    drawsSince();
    race.draw(nullptr);
    // The panel, the two buttons and the focused one's picture over the race's own draws.
    EXPECT_EQ(drawsSince().size(), racing + 4);
    press(race, kControlCancel);
    ASSERT_EQ(race.paused, 0);
    drawsSince();
    race.draw(nullptr);
    EXPECT_EQ(drawsSince().size(), racing);
    race.finish();
}

}  // namespace
