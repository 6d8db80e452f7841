// The race music: which music each music event plays, and the beats it follows over a song with
// a made-up beat table.
#include <gtest/gtest.h>

#include <memory>

#include "game/race/setup/race_bgm.h"
#include "game/race/setup/race_organization.h"
#include "race_doubles.h"
#include "../dynamics/game_fp_mode.h"

namespace {

class RaceBgmTest : public ::testing::Test {
protected:
    // Both song rows share one table in which only track 0 has beats. Picking index 1 instead of 0
    // lets a test tell the picked song from the first one.
    void SetUp() override {
        raceDoubles().reset();
        table.sampleRate = 1000;
        table.loopLength = 4000;
        table.counts[0] = 3;
        table.beats[0] = kBeats;
        raceDoubles().raceSongs = {MusicSongRow{1, &table}, MusicSongRow{2, &table}};
        raceDoubles().demoSongs = {MusicSongRow{3, nullptr}};
        raceDoubles().pickedSong = 1;
        raceDoubles().streamIdentity = 9;
        bgm.organization = &organization;
        organization.bgm = &bgm;
    }
    // The organization holds a raw pointer to `bgm`, which is destroyed first because it is
    // declared later, so the link is cut here. The doubles' song rows point at `table`, so they
    // are reset while it still exists.
    void TearDown() override {
        organization.bgm = nullptr;
        raceDoubles().reset();
    }
    // Runs exactly one update at the given stream time, so a `beatPassed` read afterwards tells
    // about that update alone.
    float at(float seconds) {
        raceDoubles().streamSeconds = seconds;
        bgm.update();
        return bgm.beatTime(0);
    }
    // Beat positions in samples: at the table's 1000 samples a second they fall at 0.5, 1.5 and
    // 2.5 s, and the 4000-sample loop lasts 4 s.
    static constexpr uint32_t kBeats[3] = {500, 1500, 2500};
    SongBeatTable table;
    RaceOrganization organization;
    RaceBGMPS2 bgm;
};

TEST_F(RaceBgmTest, BeatsOverALoopedSong) {
    GameFpMode mode;
    // The beats are followed this far ahead of the stream. At stream time 0.2 the next beat is 0.5
    // - 0.2333 = 0.2667 s away, not 0.3.
    const float lead = 0.033333335f;
    bgm.play(20, 0);
    ASSERT_EQ(raceDoubles().calls, (std::vector<std::string>{"play 20 1 1.0 0"}));
    ASSERT_EQ(bgm.song(), &raceDoubles().raceSongs[1]);
    // A new stream: every track restarts at its first beat.
    EXPECT_FLOAT_EQ(bgm.beatTime(0), 0.5f - lead);
    // The restart itself counts as a passed beat, though no beat position has been crossed yet.
    EXPECT_EQ(bgm.beatPassed(0), 1);
    EXPECT_EQ(bgm.beatTime(1), 0.0f);  // a track without beats keeps its reset value

    EXPECT_FLOAT_EQ(at(0.2f), 0.5f - (0.2f + lead));
    EXPECT_EQ(bgm.beatPassed(0), 0);
    EXPECT_FLOAT_EQ(at(0.6f), 1.5f - (0.6f + lead));
    EXPECT_EQ(bgm.beatPassed(0), 1);
    EXPECT_FLOAT_EQ(at(1.6f), 2.5f - (1.6f + lead));
    EXPECT_EQ(bgm.beatPassed(0), 1);
    // Past the last beat: the first beat of the next loop.
    EXPECT_FLOAT_EQ(at(2.6f), 0.5f + 4.0f - (2.6f + lead));
    // The third beat, at 2.5 s, was crossed since the update at 1.6 s. The next is 0.5 s into the
    // second loop, at 4.5 s, so 1.8667 s remain.
    EXPECT_EQ(bgm.beatPassed(0), 1);
    EXPECT_FLOAT_EQ(at(3.0f), 0.5f + 4.0f - (3.0f + lead));
    EXPECT_EQ(bgm.beatPassed(0), 0);
    // The stream moved on to another song: back to the first beat.
    raceDoubles().streamIdentity = 10;
    // The time alone doesn't cause the restart: the changed identity does, and it reports a passed
    // beat again as the first stream did.
    EXPECT_FLOAT_EQ(at(0.1f), 0.5f - (0.1f + lead));
    EXPECT_EQ(bgm.beatPassed(0), 1);

    bgm.stop();
    // The stream time still moves here, but a stopped music has no beat to count down to.
    EXPECT_EQ(at(0.3f), kNoBeat);
    EXPECT_EQ(bgm.beatPassed(0), 0);
}

TEST_F(RaceBgmTest, MusicEventsByRaceKind) {
    struct Case {
        const char* name;
        int mode, unranked, noDisplay;
        bool raceMusicOn;
        int source;
        std::vector<std::string> calls;
    } cases[] = {
        {"race songs", 0, 0, 0, true, 20, {"play 20 1 1.0 0"}},
        {"race music off: silent but running", 0, 0, 0, false, 20, {"play 20 1 0.0 0"}},
        {"countdown music", 0, 0, 0, true, 27, {"play 27 -1 1.0 0"}},
        {"stop", 0, 0, 0, true, -1, {"stop"}},
        {"own demo music", 2, 0, 0, true, 20, {"stop", "play 34 0 1.0 0"}},
        {"no countdown music in a demo", 2, 0, 0, true, 27, {"stop"}},
        {"unranked demo plays race songs", 2, 1, 0, true, 20, {"play 20 1 1.0 0"}},
        {"recording run", 0, 0, 1, true, 20, {}},
    };
    // Every case gets a fresh music object, so nothing started in one case carries over to the
    // next.
    for (const Case& c : cases) {
        raceDoubles().calls.clear();
        raceDoubles().raceMusicOn = c.raceMusicOn;
        organization.raceMode = c.mode;
        organization.unranked = c.unranked;
        organization.noDisplay = c.noDisplay;
        RaceBGMPS2 music;
        music.organization = &organization;
        music.play(c.source, 0);
        music.stop();
        std::vector<std::string> expected = c.calls;
        // The closing `stop` is recorded even when the case itself only stopped the music. A run
        // without display records neither the play nor the stop.
        if (!c.noDisplay) expected.push_back("stop");
        EXPECT_EQ(raceDoubles().calls, expected) << c.name;
    }
}

TEST_F(RaceBgmTest, EndedSongGoesOnAndTheDefaultObjectPlaysNothing) {
    bgm.play(20, 0);
    raceDoubles().calls.clear();
    raceDoubles().pickedSong = 0;
    // With the stream ended, one update must start event 20 again by itself, now with the newly
    // picked song 0 instead of 1.
    raceDoubles().streamEnded = 1;
    raceDoubles().streamIdentity = 11;
    bgm.update();
    ASSERT_FALSE(raceDoubles().calls.empty());
    EXPECT_EQ(raceDoubles().calls.front(), "play 20 0 1.0 0");
    raceDoubles().streamEnded = 0;

    EXPECT_EQ(&raceBgm(&organization), &bgm);
    EXPECT_EQ(raceBgm(nullptr).beatTime(0), kNoBeat);
    RaceOrganization none;
    // An organization with no music linked gets the shared default object, so callers can use the
    // reference without a null check.
    RaceBGMBase& quiet = raceBgm(&none);
    EXPECT_EQ(&quiet, &raceBgmDefault());
    // Whatever a race without music asks of it, no music is started, paused or stopped.
    raceDoubles().calls.clear();
    quiet.play(20, 0);
    quiet.update();
    quiet.pause();
    quiet.resume();
    quiet.stop();
    EXPECT_TRUE(raceDoubles().calls.empty());
    EXPECT_EQ(quiet.beatTime(1), kNoBeat);
    EXPECT_EQ(quiet.beatPassed(0), 0);
}

}  // namespace
