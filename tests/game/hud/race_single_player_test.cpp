// The race of one player with its head-up display: the display is started with the race, is
// ticked with the race's start events and display events, and draws each frame over the scene.
#include <gtest/gtest.h>

#include <vector>

#include "game/fonts/font_dict.h"
#include "text_capture.h"
#include "game/hud/objects/race_display_events.h"
#include "game/hud/objects/race_event_sounds.h"
#include "game/race/conductor/replay_sync.h"
#include "game/race/single/race_single_player.h"
#include "support/log_capture.h"
#include "race_display_fixture.h"

namespace {

std::vector<int> gSinglePlayerSounds;
void recordSinglePlayerSound(int id) { gSinglePlayerSounds.push_back(id); }

class RaceSinglePlayerDisplay : public RaceDisplayFixture {
protected:
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        useModes({{"RACE_MODE_SINGLE", 1, {{1, 0, 127, 40, 30, 100, 0, 0, 0}, {7, 0, 127, 320, 120, 0, 0, 2, 0}}}});
        raceHost().loadCourse = [](RaceOrganization&) { return true; };
        gSinglePlayerSounds.clear();
        setHudSoundEffect(recordSinglePlayerSound);
    }
    void TearDown() override {
        setHudSoundEffect(nullptr);
        raceHostReset();
        RaceDisplayFixture::TearDown();
    }
};

TEST_F(RaceSinglePlayerDisplay, TheDisplayStartsTicksAndDrawsWithTheRace) {
    RaceSinglePlayer* race = RaceSinglePlayer::create();
    ASSERT_NE(race, nullptr);
    race->organization = &organization_;
    race->conductor = &conductor_;
    ASSERT_EQ(race->raceMode, 1) << "the single-player mode by its name";
    race->start(kRaceLive);
    EXPECT_EQ(race->raceDisplay.isLiveInfoShown(), 1);
    EXPECT_EQ(race->raceDisplay.startMode, 1);

    // The start signal sounds and shows the start picture; a display event of the tick is
    // read and then removed.
    organization_.postEvent(3, 0, 0);
    RaceDisplayLapDiffEvent gap;
    gap.car = 0;
    gap.value = 1;
    gap.post(organization_.queue);
    race->tickBy(1.0f / 60.0f);
    EXPECT_EQ(gSinglePlayerSounds, (std::vector<int>{kSoundStart}));
    EXPECT_FLOAT_EQ(race->raceDisplay.title.duration, 1.0f);
    EXPECT_STREQ(race->raceDisplay.eventBoard.lines[1].text, "+1 Laps");
    EXPECT_EQ(organization_.eventCount(16), 0);

    // Each drawn frame draws the display over the scene: the position, then the board.
    for (int frame = 0; frame < 2; ++frame) {
        clearRuns();
        race->draw(nullptr);
        ASSERT_GE(int(runs().size()), 3) << frame;
        EXPECT_STREQ(runs()[size_t(0)].text.c_str(), "1st") << frame;
        EXPECT_STREQ(runs()[size_t(3)].text.c_str(), "+1 Laps") << frame;
    }
    race->finish();
    RaceSinglePlayer::destroy(race);
}

// The player's entry (input id 256) drives its car by the race's player input, the pad's; the
// other entries get the shared input that is not in use.
TEST_F(RaceSinglePlayerDisplay, ThePlayersEntryReadsThePlayersInput) {
    addCars(1);
    organization_.entry(0)->information.inputId = 256;
    RaceSinglePlayer* race = RaceSinglePlayer::create();
    ASSERT_NE(race, nullptr);
    race->organization = &organization_;
    race->conductor = &conductor_;
    race->start(kRaceLive);
    EXPECT_EQ(organization_.entry(0)->input, static_cast<RaceEntryInput*>(&race->playerInput));
    ASSERT_NE(organization_.entry(0)->input, nullptr);
    EXPECT_TRUE(organization_.entry(0)->input->inUse());
    ASSERT_NE(organization_.entry(1)->input, nullptr);
    EXPECT_FALSE(organization_.entry(1)->input->inUse());
    race->finish();
    RaceSinglePlayer::destroy(race);
}

// A replay ends when the player's recorded controls run out: the tick after the one that read
// past the recording ends the race (the end event is held until the race takes it), and no
// later tick steps the race on.
TEST_F(RaceSinglePlayerDisplay, AReplayEndsWhenThePlayersRecordingRunsOut) {
    addCars(1);
    organization_.entry(0)->information.inputId = 256;
    RaceSinglePlayer* race = RaceSinglePlayer::create();
    ASSERT_NE(race, nullptr);
    race->organization = &organization_;
    race->conductor = &conductor_;
    // Three frames recorded: their playback gives two, the third read finds the end.
    std::vector<uint8_t> block(4096, 0);
    race->playerInput.manager.attachBlock(block.data(), uint32_t(block.size()));
    race->playerInput.manager.restart();
    RaceControls pressed{};
    pressed.throttle = 4096;
    for (int i = 0; i < 3; ++i) race->playerInput.manager.recorder.record(pressed);
    race->playerInput.manager.recorder.finish();
    race->start(kRaceReplay);
    race->playerInput.manager.restart();
    race->playerInput.clearEnded();
    // Each tick steps the cars, which read the player's input once.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(race->playerInput.ended, 0u) << frame;
        race->tick();
        EXPECT_EQ(race->aborting, 0) << frame;
    }
    ASSERT_NE(race->playerInput.ended, 0u);
    race->tick();
    EXPECT_EQ(race->aborting, 1) << "the tick after the recording ran out ends the replay";
    race->finish();
    RaceSinglePlayer::destroy(race);
}

// The same through the replay check: a race of the player's car recorded for three ticks and
// played back ends with its recording; the check compared every kept frame and says so when the
// next race starts.
TEST_F(RaceSinglePlayerDisplay, AReplayedRaceEndsWithItsRecordingAndTheCheckSummarisesIt) {
    addCars(1);
    organization_.entry(0)->information.inputId = 256;
    replay_sync_override(true);
    LogCapture log;
    std::vector<uint8_t> block(4096, 0);
    auto runRace = [&](int mode, int ticks) {
        RaceSinglePlayer* race = RaceSinglePlayer::create();
        race->organization = &organization_;
        race->conductor = &conductor_;
        race->playerInput.manager.attachBlock(block.data(), uint32_t(block.size()));
        race->start(mode);
        race->playerInput.manager.restart();
        race->playerInput.clearEnded();
        race->initialise();
        int ran = 0;
        while (ran < ticks && !race->aborting) race->tick(), ++ran;
        race->playerInput.manager.recorder.finish();
        race->finish();
        RaceSinglePlayer::destroy(race);
        return ran;
    };
    runRace(kRaceLive, 3);
    // Two frames played, the third read ends the recording, the fourth tick ends the replay.
    EXPECT_EQ(runRace(kRaceReplay, 100), 4);
    runRace(kRaceLive, 1);
    replay_sync_override(false);
    EXPECT_FALSE(log.contains("ran past")) << log.text();
    EXPECT_TRUE(log.contains("PC: replay sync: 4 of the race's 4 frames compared: every car exactly the same")) << log.text();
}

}  // namespace
