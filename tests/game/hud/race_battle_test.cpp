// The races between players: the split-screen battle and its pod race, and the link battle, each
// made by its registered name with its conductor, display row, pause and board; two recorded
// players raced and played back in one split-screen race; the link battle's arrangement of views
// and its grid; and a link battle over the PC's empty bus.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/link/link_bus.h"
#include "console/link/link_node.h"
#include "console/link/link_race.h"
#include "game/race/kinds/race_battle.h"
#include "game/race/kinds/race_link_battle.h"
#include "game/race/pause/replay_pause.h"
#include "game/race/setup/race_battle_information.h"
#include "game/race/setup/saved_race.h"
#include "game/save/game_status.h"
#include "race_display_fixture.h"
#include "race_pause_fixture.h"
#include "settings_fixture.h"
#include "widescreen_window.h"

namespace {

class RaceBattles : public RaceDisplayFixture {
protected:
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        useModes({{"RACE_MODE_SINGLE", 1, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_2P_BATTLE", 2, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}}});
        RaceHost& h = raceHost();
        h.loadCourse = [](RaceOrganization&) { return true; };
        h.currentThread = [] { return 3; };
        h.wakeupThread = [](int) { return 0; };
        h.fieldWait = [](int) {};
        RaceMenuFiles::addPage("menu/US/pause1.pmb", pausePageDescription("pause_race", false));
    }
    void TearDown() override {
        raceHostReset();
        RaceDisplayFixture::TearDown();
    }
    template <class Race>
    Race& over(Race& race) {
        race.organization = &organization_;
        race.conductor = &conductor_;
        return race;
    }

    RaceMenuFiles files_;
};

TEST_F(RaceBattles, EachBattleIsMadeByItsNameWithItsConductorRowPauseAndBoard) {
    struct Case {
        const char* name;
        const char* row;
        bool linkConductor;
    } cases[] = {{"RaceSplitBattle", "RACE_MODE_2P_BATTLE", false},
                 {"RacePOD2P", "RACE_MODE_2P_BATTLE", false},
                 {"RaceLinkBattle", "RACE_MODE_SINGLE", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int mode : {kRaceLive, kRaceReplay}) {
            RaceBase* made = RaceBase::createKind(c.name, nullptr, 0);
            ASSERT_NE(made, nullptr);
            EXPECT_STREQ(made->name(), c.name) << "what a stored race records";
            auto& race = *static_cast<RaceBasic*>(made);
            EXPECT_NE(dynamic_cast<DynamicsConductorBattle2P*>(race.conductor), nullptr);
            EXPECT_EQ(dynamic_cast<DynamicsConductorBattleMP*>(race.conductor) != nullptr, c.linkConductor);
            EXPECT_EQ(race.raceMode, globalRaceModeDatabase.find(c.row));
            ASSERT_NE(race.display, nullptr);
            over(race).start(mode);
            // The link battle races whatever it is asked (its watchers are the link's).
            const bool board = mode == kRaceLive || c.linkConductor;
            if (c.linkConductor || mode == kRaceLive) {
                EXPECT_EQ(race.pause != nullptr, board) << mode;
            } else {
                // The split-screen replay pauses into the two-player replay menu.
                auto* r = dynamic_cast<ReplayPause*>(race.pause);
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->option.twoPlayers, 1u);
            }
            if (c.linkConductor) {
                EXPECT_EQ(dynamic_cast<ResultLinkBattle*>(race.controller) != nullptr, board) << mode;
            } else {
                EXPECT_EQ(dynamic_cast<Result2PBattle*>(race.controller) != nullptr, board) << mode;
            }
            race.finish();
            RaceBase::destroyKind(made, 1);
        }
    }
}

TEST_F(RaceBattles, TheSplitBattlesDisplaysInputsAndViews) {
    RaceSplitBattle& split = make<RaceSplitBattle>();
    EXPECT_EQ(split.display, &split.splitDisplay);
    EXPECT_EQ(split.podDisplay, nullptr);
    EXPECT_EQ(split.raceInput(), &split.players[0]);
    EXPECT_EQ(split.entryInput(256), &split.players[0]);
    EXPECT_EQ(split.entryInput(257), &split.players[1]);
    EXPECT_NE(split.entryInput(258), &split.players[1]);
    EXPECT_EQ(split.players[1].player, 1);
    RacePOD2P& pod = make<RacePOD2P>();
    EXPECT_EQ(pod.display, &pod.pod2pDisplay);
    EXPECT_EQ(pod.podDisplay, &pod.pod2pDisplay);

    // Two cars, each followed by its own view, each view's display pointed at its car.
    addCars(1);
    over(split).start(kRaceLive);
    EXPECT_EQ(split.cameraManager().viewCount(), 2);
    split.tickBy(1.0f / 60.0f);
    EXPECT_EQ(split.cameraManager().set(0).target.subjectCar, 0);
    EXPECT_EQ(split.cameraManager().set(1).target.subjectCar, 1);
    EXPECT_EQ(split.splitDisplay.views[0].followedCar, 0);
    EXPECT_EQ(split.splitDisplay.views[1].followedCar, 1);
    split.finish();
}

// The display toggles are the single-view display's: in the split-screen battle neither the
// shoulder combination of a replay nor Select while paused hides a view or steps its monitors.
TEST_F(RaceBattles, TheSplitScreensViewsIgnoreTheDisplayToggles) {
    addCars(1);
    RaceSplitBattle& split = over(make<RaceSplitBattle>());
    ScriptedPort port;
    split.players[0].port = &port;
    auto views = [&split] {
        std::vector<int> out;
        for (const RaceDisplay& v : split.splitDisplay.views) out.push_back(v.shownByPlayer * 1000 + int(v.replayMask));
        return out;
    };
    split.start(kRaceReplay);
    const std::vector<int> before = views();
    port.second = 0;
    split.players[0].refresh();
    port.second = 15;  // the four shoulder buttons pressed together
    split.players[0].refresh();
    split.tickBy(1.0f / 60.0f);
    EXPECT_EQ(views(), before) << "a replay's shoulder combination";
    split.finish();
    port.second = 0;

    split.start(kRaceLive);
    // The plain controller goes on at the first paused frame, which still reads Select.
    PauseBase plain;
    split.setPause(&plain);
    for (uint32_t held : {0u, uint32_t(kControlStart), uint32_t(kControlSelect)}) {
        port.held = held;
        split.players[0].refresh();
        if (held == kControlSelect) {
            ASSERT_EQ(split.paused, 1);
        }
        split.tick();
    }
    EXPECT_EQ(views(), before) << "Select while paused";
    split.setPause(nullptr);
    split.finish();
}

// Two players race, their controls recorded as the cars read them: player 1 on the throttle,
// player 2 on the brake. A player's full recording is reported with that player's number. The
// replay holds player 1's controls, then player 2's, and plays each back to its own car; it ends
// when either runs out.
TEST_F(RaceBattles, TwoRecordedPlayersRaceAndArePlayedBackEachToItsCar) {
    addCars(1);
    organization_.entry(0)->information.inputId = 256;
    organization_.entry(1)->information.inputId = 257;
    std::vector<uint8_t> blocks[2] = {std::vector<uint8_t>(4096), std::vector<uint8_t>(4096)};
    std::vector<uint8_t> saved(16384, 0);
    const uint32_t headerEnd = 2048;
    {
        RaceSplitBattle& race = over(make<RaceSplitBattle>());
        for (int i = 0; i < 2; ++i) race.players[i].manager.attachBlock(blocks[i].data(), uint32_t(blocks[i].size()));
        race.start(kRaceLive);
        ASSERT_EQ(organization_.entry(1)->input, static_cast<RaceEntryInput*>(&race.players[1]));
        for (RaceInput& p : race.players) {
            EXPECT_EQ(p.playMode, kRaceLive);
            p.manager.restart();
        }
        race.players[0].heldButtons = kRaceThrottle;
        race.players[1].heldButtons = kRaceBrake;
        // Three frames each, then player 2's recording ends (as a full one does); player 1
        // drives on.
        for (int f = 0; f < 3; ++f) race.tickBy(1.0f / 60.0f);
        EXPECT_EQ(race.players[0].manager.recorder.frames, 3u) << "each car read its player's controls once a tick";
        race.players[1].manager.recorder.finish();
        organization_.queue.clear();
        race.tickBy(1.0f / 60.0f);
        intptr_t player = -1;
        ASSERT_TRUE(organization_.takeAndRemoveEvent(22, &player));
        EXPECT_EQ(player, 1);
        EXPECT_FALSE(organization_.takeAndRemoveEvent(22, &player)) << "player 1's is not full";
        for (int f = 0; f < 3; ++f) race.tickBy(1.0f / 60.0f);
        race.players[0].manager.recorder.finish();

        saved_race::writeU32(saved.data() + saved_race::kWritePosition, headerEnd);
        race.writeReplayControls(saved.data());
        EXPECT_EQ(saved_race::readU32(saved.data() + saved_race::kRecordedInputsAt), 2u);
        EXPECT_EQ(saved_race::readU32(saved.data() + saved_race::kWritePosition), headerEnd + race.replayControlsSize());
        race.finish();
    }
    const uint32_t size = saved_race::readU32(saved.data() + saved_race::kWritePosition) - headerEnd;
    std::vector<uint8_t> replayBlocks[2] = {std::vector<uint8_t>(4096), std::vector<uint8_t>(4096)};
    RaceSplitBattle& replay = over(make<RaceSplitBattle>());
    for (int i = 0; i < 2; ++i) replay.players[i].manager.attachBlock(replayBlocks[i].data(), uint32_t(replayBlocks[i].size()));
    replay.readReplayControls(saved.data() + headerEnd, size);
    replay.start(kRaceReplay);
    for (RaceInput& p : replay.players) {
        p.manager.restart();
        p.clearEnded();
    }
    // The cars' reads are the test's: each entry reads its own player's recording.
    replay.conductor = nullptr;
    int played[2] = {};
    for (int f = 0; f < 6 && organization_.eventCount(1) == 0; ++f) {
        for (int i = 0; i < 2; ++i) {
            RaceControls got{};
            organization_.entry(i)->input->read(got);
            if (replay.players[i].ended) continue;
            ++played[i];
            EXPECT_EQ(got.throttle != 0, i == 0) << "player " << i << " frame " << f;
            EXPECT_EQ(got.brake != 0, i == 1) << "player " << i << " frame " << f;
        }
        replay.tickBy(1.0f / 60.0f);
    }
    // Three frames recorded play back as two; the read of the third ends player 2's, and the
    // replay with it.
    EXPECT_EQ(played[1], 2);
    EXPECT_EQ(played[0], 3);
    EXPECT_EQ(replay.players[0].ended, 0u);
    EXPECT_EQ(organization_.eventCount(1), 1);
    replay.finish();
}

// A replay draws only view 0, as the whole frame's scene, unless its split option is on; a race
// draws both views as a split screen's, stacked (4:3) at 1.2 times, each with its mirror's
// rectangle set.
TEST_F(RaceBattles, AReplayWithoutItsSplitOptionDrawsOneViewEachRaceTwo) {
    struct CountingBattle : RaceSplitBattle {
        void drawScene(FrameBuffer*) override { views.push_back("scene " + std::to_string(cameraManager().currentView())); }
        void drawViewScene(FrameBuffer*, int view, float scale) override {
            views.push_back("view " + std::to_string(view) + " of the camera's " + std::to_string(cameraManager().currentView()) +
                            " at " + std::to_string(scale).substr(0, 3) + ", mirror " + std::to_string(int(mirrorRect[0])) +
                            " " + std::to_string(int(mirrorRect[3])));
            mirrorRect[0] = mirrorRect[3] = 0.0f;
        }
        std::vector<std::string> views;
    };
    addCars(1);
    CountingBattle& race = over(make<CountingBattle>());
    for (int mode : {kRaceLive, kRaceReplay}) {
        race.start(mode);
        race.views.clear();
        race.draw(nullptr);
        EXPECT_EQ(race.views, mode == kRaceLive ? (std::vector<std::string>{"view 0 of the camera's 0 at 1.2, mirror 200 64",
                                                                           "view 1 of the camera's 1 at 1.2, mirror 200 64"})
                                                : (std::vector<std::string>{"scene 0"}))
            << mode;
        race.finish();
    }
}

// Side by side in the monitors' split mode, every frame asks the display for a screen on the
// second monitor; once that screen is there the two views go across both monitors. Stacked
// views, side by side on one monitor, and a replay showing one view ask for no second monitor.
TEST_F(RaceBattles, ASideBySideRaceOnTheMonitorsSettingAsksForTheSecondMonitorEachFrame) {
    struct Case {
        const char* setting;
        int screens;
        int mode;
        int marks;    // of three frames
        bool across;  // the views drawn across two monitors
    };
    const Case cases[] = {
        {"monitors", 1, kRaceLive, 3, false},   {"monitors", 2, kRaceLive, 3, true},
        {"vertical", 2, kRaceLive, 0, false},   {"horizontal", 2, kRaceLive, 0, false},
        {"monitors", 2, kRaceReplay, 0, false},
    };
    struct QuietBattle : RaceSplitBattle {
        void drawScene(FrameBuffer*) override {}
        void drawViewScene(FrameBuffer*, int, float) override {}
    };
    settings_fixture f("battle_split_monitor");
    addCars(1);
    for (const Case& c : cases) {
        f.read_settings((std::string("[Graphics]\nSplitScreen=") + c.setting + "\n").c_str());
        widescreen_window::use({1280, 960, c.screens, false});
        QuietBattle& race = over(make<QuietBattle>());
        race.start(c.mode);
        bool across = false;
        for (int frame = 0; frame < 3; ++frame) {
            widescreen_begin_frame();
            race.draw(nullptr);
            across = widescreen_across_monitors();
        }
        EXPECT_EQ(widescreen_window::gScreens.splitMarks, c.marks) << c.setting << ", " << c.screens << ", " << c.mode;
        EXPECT_EQ(across, c.across) << c.setting << ", " << c.screens << ", " << c.mode;
        race.finish();
    }
    f.read_settings(nullptr);
    widescreen_reset();
}

TEST_F(RaceBattles, ALinkBattlesViewArrangementByTypeAndPlace) {
    struct Case {
        int type, p;
        int32_t words[5];
        int followed;
    } cases[] = {
        {1, -1, {0, 0, 0, 0, 0x101}, 0}, {1, 2, {0, 0, 0, 0, 0x102}, 0},  {2, 2, {2, 2, 0, 0, 0x101}, 0},
        {2, 4, {2, 2, 0, 0, 0x102}, 0},  {3, 0, {1, 2, 0, 0, 0x100}, 0},  {3, -1, {0, 0, 0, 0, 0x100}, 0},
        {4, 0, {1, 2, 0, 0, 0x100}, 0},  {5, 3, {2, 2, 0, 0, 0x100}, 1},  {6, 1, {0, 0, 1, 2, 0}, 0},
        {7, 2, {1, 2, 1, 2, 0x100}, 0},  {8, 3, {2, 3, 0, 0, 0x110}, 0},  {9, 4, {2, 2, 1, 2, 0x100}, 0},
        {9, 0, {0, 0, 1, 2, 0x100}, 0},  {9, 3, {1, 2, 1, 2, 0x100}, 0},  {8, 0, {1, 2, 0, 0, 0x110}, 0},
    };
    for (const Case& c : cases) {
        int32_t words[5] = {7, 7, 7, 7, 7};
        int followed = -1;
        RaceLinkBattle::viewArrangement(c.type, c.p, words, &followed);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(words[k], c.words[k]) << "type " << c.type << " p " << c.p << " word " << k;
        EXPECT_EQ(followed, c.followed) << "type " << c.type << " p " << c.p;
    }
    // A place the type has no row for leaves the words as they were.
    int32_t words[5] = {7, 7, 7, 7, 7};
    int followed = -1;
    RaceLinkBattle::viewArrangement(7, 3, words, &followed);
    EXPECT_EQ(words[0], 7);
    EXPECT_EQ(words[4], 7);
}

// On the PC's empty bus the link battle has no own node: it races the own input on the first
// player's channel, opens no exchange, and its link step answers 0, so the race does not
// advance; the connection is never there.
TEST_F(RaceBattles, ALinkBattleOverTheEmptyBusWaitsAndEndsCleanly) {
    addCars(1);
    RaceLinkBattle& race = over(make<RaceLinkBattle>());
    EXPECT_EQ(race.ownNode, -1);
    EXPECT_EQ(race.linkType, 0);
    EXPECT_EQ(race.raceInput(), &race.ownInput);
    EXPECT_EQ(race.isLinkBattle(), 1);
    race.start(kRaceLive);
    EXPECT_EQ(race.resultBoard.playerCar, -1);
    EXPECT_EQ(race.raceDisplay.linkNode, -1) << "the display is told the own node";
    EXPECT_EQ(race.raceDisplay.linkWatcher, 0) << "a racing console";
    EXPECT_EQ(race.linkState, int(RaceLinkBattle::kLinkRunning));
    EXPECT_EQ(race.processEvents(), 0) << "the link step of a console without a node";
    EXPECT_EQ(linkExchangeSuspended(), 0) << "no exchange was opened";
    race.drawViews();
    EXPECT_EQ(race.linkState, int(RaceLinkBattle::kLinkRunning));
    // Paused here or waiting for the others with the link gone: the race ends and the
    // connection error shows until it does.
    for (int state : {int(RaceLinkBattle::kLinkPausedHere), int(RaceLinkBattle::kLinkWaiting)}) {
        organization_.queue.clear();
        race.linkState = state;
        race.drawViews();
        EXPECT_EQ(race.linkState, int(RaceLinkBattle::kLinkLost)) << state;
        EXPECT_EQ(organization_.eventCount(1), 1) << state;
        clearRuns();
        race.drawViews();
        ASSERT_FALSE(runs().empty()) << state;
        // The connection error: five double-byte characters (EUC-JP) in the face sw_20.
        EXPECT_EQ(runs().front().face, "sw_20");
        EXPECT_EQ(runs().front().text.size(), 10u);
        EXPECT_EQ(race.linkState, int(RaceLinkBattle::kLinkLost)) << "shown until the race ends";
    }
    race.abort();
    EXPECT_EQ(race.aborting, 1);
    race.finish();
}

// The race set-up the link battle's wait step agreed is the race's: with 0 every console drives
// its own car; with 3 (the consoles show parts of one picture) the race follows the first
// node's car, this console (no node on the empty bus) taking the first place.
TEST_F(RaceBattles, TheAgreedLinkSetUpChoosesWhoseCarTheRaceFollows) {
    addCars(1);
    for (int setup : {0, 3}) {
        linkSetRaceSetup(setup);
        RaceLinkBattle& race = over(make<RaceLinkBattle>());
        EXPECT_EQ(race.linkType, setup);
        EXPECT_EQ(race.raceInput(), setup == 0 ? static_cast<RaceInput*>(&race.ownInput) : &race.nodeInputs[0]) << setup;
    }
    linkSetRaceSetup(0);
}

// A console that only watches the link battle marks its display as a watcher's and plays the
// race back under the replay's pause menu, without a board; its start button asks no pause of
// the others.
TEST_F(RaceBattles, ALinkBattleWatcherMarksItsDisplay) {
    addCars(1);
    linkSetLive(1);
    RaceLinkBattle& race = over(make<RaceLinkBattle>());
    race.start(kRaceLive);
    EXPECT_EQ(race.raceDisplay.linkWatcher, 1);
    EXPECT_EQ(race.mode, kRaceReplay);
    EXPECT_EQ(race.pause, &race.replayPause);
    EXPECT_EQ(race.controller, nullptr);
    EXPECT_EQ(race.pausePressed, 0);
    race.finish();
    // A racing console: the race's pause menu and the link board.
    linkSetLive(0);
    race.start(kRaceLive);
    EXPECT_EQ(race.pause, &race.racePause);
    EXPECT_EQ(race.controller, static_cast<RaceController*>(&race.resultBoard));
    race.finish();
}

// A port that counts its extra (remote) reads.
class CountingPort : public ScriptedPort {
public:
    void readRemote(Control&) override { ++remoteReads; }
    int remoteReads = 0;
};

// Each node's input drives with that node's controller settings from the link options (none
// without a game status or for a node the link cannot have); the console's own input takes no
// extra read from its port, where a node's input does.
TEST_F(RaceBattles, ALinkBattlesInputsTakeTheirNodesSettingsAndTheOwnSkipsTheRemoteRead) {
    RaceLinkBattle& race = make<RaceLinkBattle>();
    kzqx_game::GameStatus status;
    status.reset();
    kzqx_game::GameStatus* const saved = gameStatus;
    gameStatus = &status;
    for (int node = -1; node <= RaceLinkBattle::kNodes; ++node) {
        RaceLinkBattleNodeInput input;
        input.node = node;
        const bool onTheLink = node >= 0 && node < RaceLinkBattle::kNodes;
        EXPECT_EQ(input.config(), onTheLink ? &status.menuState.linkOptions[node].controller : nullptr) << node;
    }
    race.ownInput.node = 2;
    EXPECT_EQ(race.ownInput.config(), &status.menuState.linkOptions[2].controller);
    gameStatus = nullptr;
    EXPECT_EQ(race.nodeInputs[0].config(), nullptr) << "no game status";
    gameStatus = saved;

    CountingPort own, other;
    race.ownInput.port = &own;
    race.nodeInputs[1].port = &other;
    race.ownInput.refreshRemote();
    race.nodeInputs[1].refreshRemote();
    EXPECT_EQ(own.remoteReads, 0);
    EXPECT_EQ(other.remoteReads, 1);
    race.ownInput.port = nullptr;
    race.nodeInputs[1].port = nullptr;
}

// While paused, the split-screen battle hands its player's control to its pause controller each
// frame; the link battle does not (its link state machine runs the pause).
TEST_F(RaceBattles, OnlyTheSplitScreenBattleAsksItsPauseControllerWhilePaused) {
    class CountingPause : public PauseBase {
    public:
        int handle(Control&, RaceOrganization*) override {
            ++asked;
            return kPauseIdle;
        }
        int asked = 0;
    };
    addCars(1);
    struct Case {
        const char* kind;
        RaceBasic* race;
        int asked;
    };
    const Case cases[] = {{"split screen", &over(make<RaceSplitBattle>()), 3}, {"link", &over(make<RaceLinkBattle>()), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.race->start(kRaceLive);
        CountingPause pause;
        c.race->pause = &pause;
        c.race->paused = 1;
        // The paused frames' operation (a link battle runs it once its link is up).
        for (int i = 0; i < 3; ++i) c.race->pausedTick();
        EXPECT_EQ(pause.asked, c.asked);
        EXPECT_EQ(c.race->paused, 1) << "still paused: the controller answered nothing";
        c.race->paused = 0;
        c.race->pause = nullptr;
        c.race->finish();
    }
}

}  // namespace
