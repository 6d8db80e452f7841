// The replay's pause: its menu's answers, and the option panel's rows over the demo data's
// pages, with the choices kept in the game status and the mode put on the replay's cameras.
#include <gtest/gtest.h>

#include <vector>

#include "game/camera/race/camera_manager.h"
#include "game/menu/framework/item.h"
#include "game/race/pause/replay_pause.h"
#include "game/save/game_status.h"
#include "demo_pause.h"
#include "race_pause_fixture.h"

namespace {

enum { kTraditional, kAvantgarde, kBroadcast, kCrs };
enum { kManual, kTop, kAuto };

class ReplayPauseTest : public testing::Test {
protected:
    void SetUp() override {
        gameHeapInit();
        RaceMenuFiles::addPage("menu/US/pause2.pmb", kDemoReplayPausePmb);
        RaceMenuFiles::addPage("menu/US/replay_panel1.pmb", kDemoReplayPanelPmb);
        RaceMenuFiles::addPage("menu/US/replay_panel2.pmb", kDemoReplayPanel2Pmb);
        saved_ = gameStatus;
        status_.reset();
        gameStatus = &status_;
        cameraSavedStateLoad();
    }
    void TearDown() override { gameStatus = saved_; }

    int press(ReplayPause& pause, uint32_t held) {
        pad.hold(0);
        pause.handle(pad, nullptr);
        pad.hold(held);
        return pause.handle(pad, nullptr);
    }
    void presses(ReplayPause& pause, const std::vector<uint32_t>& list) {
        for (uint32_t p : list) EXPECT_EQ(press(pause, p), kPauseInput);
    }
    // Opens the panel from the menu ("m_replay" is the third button).
    void openPanel(ReplayPause& pause) {
        if (pause.option.open) press(pause, kControlCancel);
        pause.reset();
        press(pause, kControlDown);
        press(pause, kControlDown);
        ASSERT_EQ(press(pause, kControlDecide), kPauseInput);
        ASSERT_EQ(pause.option.open, 1u);
    }
    uint32_t colourOf(ReplayPause& pause, const char* name) {
        for (kzqx_menu::Item* i : pause.option.items)
            if (i && std::strcmp(i->record.name(), name) == 0) return i->textColour;
        ADD_FAILURE() << name;
        return 0;
    }
    const char* selectedName(ReplayPause& pause) {
        return pause.option.selected ? pause.option.selected->record.name() : "";
    }

    RaceMenuFiles files;
    ScriptedPad pad;
    kzqx_game::GameStatus status_;
    kzqx_game::GameStatus* saved_ = nullptr;
    GameOptions& options() { return status_.options; }
};

TEST_F(ReplayPauseTest, TheMenuGoesOnLeavesOrOpensThePanel) {
    const struct {
        std::vector<uint32_t> presses;
        int answer;
        bool open;
    } cases[] = {
        {{kControlDecide}, kPauseContinue, false},
        {{kControlCancel}, kPauseContinue, false},
        {{kControlDown, kControlDecide}, kPauseLeave, false},
        {{kControlDown, kControlDown, kControlDecide}, kPauseInput, true},
        {{kControlDown}, kPauseInput, false},
    };
    for (const auto& c : cases) {
        ReplayPause pause;
        pause.reset();
        int answer = -1;
        for (uint32_t p : c.presses) answer = press(pause, p);
        EXPECT_EQ(answer, c.answer) << c.presses.size();
        EXPECT_EQ(pause.option.open != 0, c.open) << c.presses.size();
    }
    // The open panel keeps the replay paused until it is cancelled; then the menu answers again.
    ReplayPause pause;
    openPanel(pause);
    EXPECT_EQ(press(pause, kControlDown), kPauseInput);
    EXPECT_EQ(press(pause, kControlCancel), kPauseInput);
    EXPECT_EQ(pause.option.open, 0u);
    EXPECT_EQ(press(pause, kControlCancel), kPauseContinue);
    // Left alone for 30 seconds the menu times out.
    pause.setTimeout(30);
    pause.reset();
    pad.hold(0);
    int answer = 0, frames = 0;
    while (answer == kPauseIdle && frames < 2000) {
        answer = pause.handle(pad, nullptr);
        ++frames;
    }
    EXPECT_EQ(answer, kPauseTimedOut);
    EXPECT_EQ(frames, 1801);
}

TEST_F(ReplayPauseTest, ChoosingAModePutsItsTargetOnTheCamerasAndKeepsItInTheStatus) {
    CameraManager cameras;
    ReplayPause pause;
    pause.attach(nullptr, &cameras);
    // Avantgarde: the director, its only target auto, and the music switched on.
    options().values[kOptReplayMusic] = 0;
    openPanel(pause);
    EXPECT_STREQ(selectedName(pause), "mode_traditional");
    presses(pause, {kControlRight, kControlDecide});
    EXPECT_EQ(options().camera0, kAvantgarde);
    EXPECT_EQ(options().cameraValues[kAvantgarde], kAuto);
    EXPECT_EQ(cameras.viewMode(0), kAvantgarde);
    EXPECT_EQ(cameras.viewSub(0), kAuto);
    EXPECT_EQ(options().values[kOptReplayMusic], 1);
    // What can be chosen: the mode on, the targets it does not allow shown as such.
    EXPECT_EQ(colourOf(pause, "mode_avantgarde"), colourOf(pause, "target_auto"));
    EXPECT_EQ(colourOf(pause, "target_manual"), colourOf(pause, "target_top"));
    EXPECT_NE(colourOf(pause, "target_manual"), colourOf(pause, "mode_traditional"));
    EXPECT_NE(colourOf(pause, "mode_traditional"), colourOf(pause, "mode_avantgarde"));
    // On the target row nothing lower than auto is allowed: the cursor stays.
    presses(pause, {kControlDown, kControlLeft});
    EXPECT_STREQ(selectedName(pause), "target_auto");
    // In avantgarde the sound row stays on the effects.
    options().values[kOptReplaySe] = 1;
    presses(pause, {kControlDown, kControlDown, kControlDown, kControlLeft, kControlDecide});
    EXPECT_STREQ(selectedName(pause), "sound_se");
    EXPECT_EQ(options().values[kOptReplaySe], 0);
    EXPECT_EQ(options().values[kOptReplayMusic], 1);
    // The sound row shows what is on: the music like the chosen mode, the effects not.
    EXPECT_EQ(colourOf(pause, "sound_bgm"), colourOf(pause, "mode_avantgarde"));
    EXPECT_EQ(colourOf(pause, "sound_se"), colourOf(pause, "mode_traditional"));

    // Broadcast allows all three: its saved target (top) is taken, then moved to manual.
    options().cameraValues[kBroadcast] = kTop;
    openPanel(pause);
    presses(pause, {kControlRight, kControlDecide});
    EXPECT_EQ(cameras.viewMode(0), kBroadcast);
    EXPECT_EQ(cameras.viewSub(0), kTop);
    presses(pause, {kControlDown, kControlLeft, kControlDecide});
    EXPECT_EQ(options().cameraValues[kBroadcast], kManual);
    EXPECT_EQ(cameras.viewSub(0), kManual);

    // Traditional allows only manual: a saved auto is forced to it.
    options().cameraValues[kTraditional] = kAuto;
    openPanel(pause);
    presses(pause, {kControlLeft, kControlLeft, kControlDecide});
    EXPECT_EQ(options().camera0, kTraditional);
    EXPECT_EQ(options().cameraValues[kTraditional], kManual);
    EXPECT_EQ(cameras.viewSub(0), kManual);
}

TEST_F(ReplayPauseTest, TheDisplayItemRowsShareTheirColumn) {
    ReplayPause pause;
    options().values[kOptReplayItems] = 0;
    openPanel(pause);
    // Row A to its last column, down to row B at the same column: the tyres.
    presses(pause, {kControlDown, kControlDown, kControlRight, kControlRight, kControlDown});
    EXPECT_STREQ(selectedName(pause), "item_tire");
    presses(pause, {kControlDecide});
    // Row B's last column, back up: row A's last column, where row B keeps its column.
    presses(pause, {kControlRight, kControlDecide, kControlUp, kControlDecide, kControlDown});
    EXPECT_STREQ(selectedName(pause), "item_accel");
    EXPECT_EQ(options().values[kOptReplayItems], (1 << 5) | (1 << 6) | (1 << 2));
    EXPECT_EQ(colourOf(pause, "item_time"), colourOf(pause, "item_tire"));
    EXPECT_NE(colourOf(pause, "item_time"), colourOf(pause, "item_map"));
}

// A round of every mode, target and display item from the director's mode, and back: the
// settings the replays after it read are those from before the round.
TEST_F(ReplayPauseTest, ARoundOfTheModesAndItemsAndBackLeavesTheSettingsAsTheyWere) {
    CameraManager cameras;
    ReplayPause pause;
    pause.attach(nullptr, &cameras);
    options().values[kOptReplayItems] = 0;
    options().values[kOptReplayMusic] = 1;
    options().values[kOptReplaySe] = 1;
    openPanel(pause);
    presses(pause, {kControlRight, kControlDecide});
    ASSERT_EQ(options().camera0, kAvantgarde);
    const std::vector<int32_t> before(options().cameraValues, options().cameraValues + 4);
    EXPECT_EQ(before, (std::vector<int32_t>{kManual, kAuto, kAuto, kManual}));
    // Broadcast with its saved target, then the top target; every item switched on.
    openPanel(pause);
    presses(pause, {kControlRight, kControlDecide});
    EXPECT_EQ(cameras.viewMode(0), kBroadcast);
    EXPECT_EQ(cameras.viewSub(0), kAuto);
    presses(pause, {kControlDown, kControlLeft, kControlDecide});
    EXPECT_EQ(cameras.viewSub(0), kTop);
    presses(pause, {kControlDown, kControlDecide, kControlRight, kControlDecide, kControlRight, kControlDecide,
                    kControlDown, kControlDecide, kControlRight, kControlDecide, kControlLeft, kControlLeft,
                    kControlDecide, kControlLeft, kControlDecide});
    EXPECT_EQ(options().values[kOptReplayItems], 0x7F);
    // Crs, then traditional: each with its one target.
    const struct {
        std::vector<uint32_t> presses;
        int mode;
    } modes[] = {{{kControlRight, kControlDecide}, kCrs},
                 {{kControlLeft, kControlLeft, kControlLeft, kControlDecide}, kTraditional}};
    for (const auto& m : modes) {
        openPanel(pause);
        presses(pause, m.presses);
        EXPECT_EQ(cameras.viewMode(0), m.mode);
        EXPECT_EQ(cameras.viewSub(0), kManual);
    }
    // Back: the items off in the order they went on, the effects off and on, broadcast's auto
    // target again, then the director's mode.
    openPanel(pause);
    presses(pause, {kControlDown, kControlDown, kControlDecide, kControlRight, kControlDecide, kControlRight,
                    kControlDecide, kControlDown, kControlDecide, kControlRight, kControlDecide, kControlLeft,
                    kControlLeft, kControlDecide, kControlLeft, kControlDecide});
    EXPECT_EQ(options().values[kOptReplayItems], 0);
    presses(pause, {kControlDown, kControlRight, kControlDecide});
    EXPECT_EQ(options().values[kOptReplaySe], 0);
    presses(pause, {kControlDecide, kControlUp, kControlUp, kControlUp, kControlUp, kControlRight, kControlRight,
                    kControlDecide, kControlDown, kControlRight, kControlDecide, kControlUp, kControlLeft, kControlDecide});
    EXPECT_EQ(options().values[kOptReplaySe], 1);
    EXPECT_EQ(options().camera0, kAvantgarde);
    EXPECT_EQ(cameras.viewMode(0), kAvantgarde);
    EXPECT_EQ(cameras.viewSub(0), kAuto);
    EXPECT_EQ(std::vector<int32_t>(options().cameraValues, options().cameraValues + 4), before);
    EXPECT_EQ(options().values[kOptReplayMusic], 1);
}

TEST_F(ReplayPauseTest, ASplitScreenClosesTheModeRowsAndTheCarName) {
    ReplayPause pause(true);
    options().values[kOptReplaySplit] = 0;
    openPanel(pause);
    EXPECT_STREQ(selectedName(pause), "screen_single");
    presses(pause, {kControlRight, kControlDecide});
    EXPECT_EQ(options().values[kOptReplaySplit], 1);
    // Down skips mode and target; up from the items goes back to the screen row.
    presses(pause, {kControlDown});
    EXPECT_STREQ(selectedName(pause), "item_easymeter");
    presses(pause, {kControlRight});
    EXPECT_STREQ(selectedName(pause), "item_time") << "the car name is passed over";
    presses(pause, {kControlUp});
    EXPECT_STREQ(selectedName(pause), "screen_h_split");
    EXPECT_EQ(colourOf(pause, "item_carname"), colourOf(pause, "mode_traditional"));
    EXPECT_EQ(colourOf(pause, "item_carname"), colourOf(pause, "target_manual"));
    EXPECT_NE(colourOf(pause, "item_carname"), colourOf(pause, "item_time"));
}

}  // namespace
