// The race of one player with its head-up display: the display is started with the race, is
// ticked with the race's start events and display events, and draws each frame over the scene.
#include <gtest/gtest.h>

#include <vector>

#include "game/gl/font_dict.h"
#include "text_capture.h"
#include "game/hud/race_display_events.h"
#include "game/hud/race_event_sounds.h"
#include "game/race/race_single_player.h"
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

}  // namespace
