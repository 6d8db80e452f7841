/*
 * Drives racePlayEventSounds and raceDiscardDisplayEvents with hand-posted race events and checks
 * what they play, remember and leave queued. The fixture swaps the HUD's sound effect for a
 * recorder, so each test reads the played ids from a shared vector. State outlives a single call,
 * so tests call once per simulated tick and check both the queue and raceEventSoundState() between
 * calls.
 */
#include "game/hud/objects/race_event_sounds.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/race/setup/race_organization.h"

namespace {

std::vector<int> gEventSoundsPlayed;
void recordEventSound(int id) { gEventSoundsPlayed.push_back(id); }

class RaceEventSounds : public ::testing::Test {
protected:
    void SetUp() override {
        gEventSoundsPlayed.clear();
        // This state is reached through a free function and would otherwise carry a running
        // countdown or history bits into the next test.
        raceEventSoundState() = RaceEventSoundState{};
        setHudSoundEffect(recordEventSound);
    }
    void TearDown() override { setHudSoundEffect(nullptr); }
    RaceOrganization race;
};

TEST_F(RaceEventSounds, TheCountdownBeepsAtEachOfItsLastThreeSecondsAndEndsAtZero) {
    race.postEvent(2, 0, 0);
    std::vector<int> beepsAt;
    // One posted event serves the whole loop. 300, 240 and 0 are whole seconds too, yet stay
    // silent.
    for (int frames = 300; frames >= 0; --frames) {
        race.countdownFrames = frames;
        const size_t before = gEventSoundsPlayed.size();
        racePlayEventSounds(race);
        if (gEventSoundsPlayed.size() != before) beepsAt.push_back(frames);
    }
    EXPECT_EQ(beepsAt, (std::vector<int>{180, 120, 60}));
    EXPECT_EQ(raceEventSoundState().countdownRunning, 0);
    EXPECT_EQ(race.eventCount(2), 0) << "taken once";
    for (int id : gEventSoundsPlayed) EXPECT_EQ(id, kSoundCountdownBeep);

    // Without the count-down event nothing beeps.
    gEventSoundsPlayed.clear();
    // 120 beeped in the loop above, so silence here comes from the countdown no longer running.
    race.countdownFrames = 120;
    racePlayEventSounds(race);
    EXPECT_TRUE(gEventSoundsPlayed.empty());
}

TEST_F(RaceEventSounds, TheStartPlaysOnceAndMarksOnlyItsOwnTick) {
    race.postEvent(3, 0, 0);
    racePlayEventSounds(race);
    EXPECT_EQ(gEventSoundsPlayed, (std::vector<int>{kSoundStart}));
    EXPECT_EQ(raceEventSoundState().startedThisTick, 1);
    racePlayEventSounds(race);
    EXPECT_EQ(raceEventSoundState().startedThisTick, 0);
    EXPECT_EQ(gEventSoundsPlayed.size(), 1u);
}

TEST_F(RaceEventSounds, TheReplayEndedHistoryShiftsEachTickAndCountsATicksEventsOnce) {
    race.postEvent(22, 0, 2);
    race.postEvent(22, 1, 2);
    racePlayEventSounds(race);
    EXPECT_EQ(raceEventSoundState().replayEndedHistory, 1);
    EXPECT_EQ(race.eventCount(22), 0) << "all are taken";
    racePlayEventSounds(race);
    EXPECT_EQ(raceEventSoundState().replayEndedHistory, 2);
    race.postEvent(22, 0, 2);
    racePlayEventSounds(race);
    // The history is a bit pattern, newest tick lowest: 1 shifts to 2, then 2 shifts to 4 and the
    // new event adds 1.
    EXPECT_EQ(raceEventSoundState().replayEndedHistory, 5);
}

TEST_F(RaceEventSounds, DiscardingRemovesTheDisplayEventsButTheSpeedsAndTheRacesOwn) {
    // 11 and 5 are queued twice, so a zero count below proves that duplicates go as well.
    for (int type : {11, 12, 14, 15, 16, 17, 18, 21, 5, 11, 5}) race.postEvent(type, type, 2);
    for (int type : {1, 20, 22}) race.postEvent(type, 0, 0);
    raceDiscardDisplayEvents(race);
    for (int type : {11, 12, 14, 15, 16, 18, 21, 5}) EXPECT_EQ(race.eventCount(type), 0) << type;
    for (int type : {17, 1, 20, 22}) EXPECT_EQ(race.eventCount(type), 1) << type;
}

}  // namespace
