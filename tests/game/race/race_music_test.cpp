// The race's music services over the game's music code and a data folder of our own: the race
// songs' rows carry the list's beats as sample positions, the play list learns the race songs'
// names and picks among them, and a song played by source reaches the streamed music.
#include <gtest/gtest.h>

#include <string>

#include "engine/sound/native/spu2.h"
#include "game/race/race_music.h"
#include "game/race/race_services.h"
#include "game/save/music_play_list.h"
#include "game/sound/music_sources.h"
#include "loads_fixture.h"
#include "log_capture.h"
#include "platform/settings.h"
#include "tools/music_files/music_file_fixtures.h"

namespace {

std::string raceMusicWav(uint32_t rate, int frames) {
    const music_fixture::Bytes b = music_fixture::wav16(rate, 2, std::vector<int16_t>(size_t(frames) * 2, 100));
    return std::string(b.begin(), b.end());
}

}  // namespace

class RaceMusicTest : public LoadsTest {
public:
    void SetUp() override {
        LoadsTest::SetUp();
        spu2::set_timed(false, nullptr);
        spu2::reset();
        for (int i = 0; i < 3; ++i) settings_set_volume(i, 100);
        put("bgm/ads.txt",
            "[group 0]\ntrack start.wav\n"
            "[group 2]\ntrack a.ads\nmarkers 0 0.05 0.075\nmarkers 5 0.01\n"
            "track b.wav\n");
        put("bgm/start.wav", raceMusicWav(48000, 480));
        put("bgm/a.wav", raceMusicWav(32000, 3200));  // found through its other form
        put("bgm/b.wav", raceMusicWav(48000, 4800));
        start_files();
        kzqx_sound::musicSourcesStart();
        kzqx_sound::raceMusicListLoad();
        raceMusicPublish();
    }
    void TearDown() override {
        stopMusic();
        kzqx_sound::musicSourcesStop();
        LoadsTest::TearDown();
    }
};

TEST_F(RaceMusicTest, RaceSongRowsCarryTheListsBeats) {
    int count = 0;
    const MusicSongRow* rows = musicSourceSongs(20, &count);
    ASSERT_EQ(count, 2);
    ASSERT_NE(rows, nullptr);
    const SongBeatTable* a = rows[0].beats;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sampleRate, 32000u);  // the markers' time base is the file's rate
    EXPECT_EQ(a->loopLength, 3200u);
    ASSERT_EQ(a->counts[0], 2u);
    EXPECT_EQ(a->beats[0][0], 1600u);  // 0.05 s at 32 kHz
    EXPECT_EQ(a->beats[0][1], 2400u);
    ASSERT_EQ(a->counts[5], 1u);
    EXPECT_EQ(a->beats[5][0], 320u);
    EXPECT_EQ(a->counts[1], 0u);
    ASSERT_NE(rows[1].beats, nullptr);
    EXPECT_EQ(rows[1].beats->counts[0], 0u);

    musicSourceSongs(18, &count);
    EXPECT_EQ(count, 1);
    struct {
        int source;
    } none[] = {{3}, {21}, {35}, {-1}};  // a sequenced set, an empty group, no such sources
    for (const auto& c : none) {
        count = 7;
        EXPECT_EQ(musicSourceSongs(c.source, &count), nullptr) << c.source;
        EXPECT_EQ(count, 0) << c.source;
    }
}

TEST_F(RaceMusicTest, ThePlayListPicksAmongTheRaceSongs) {
    ASSERT_EQ(musicBgmSongs().size(), 2u);
    EXPECT_EQ(musicBgmSongs()[0], "a.wav");
    MusicPlayList list;
    list.rebuild();
    ASSERT_EQ(list.data.count, 2u);
    bool picked[2] = {};
    for (int i = 0; i < 8; ++i) {
        const int song = race_play_list_pick(list);
        ASSERT_GE(song, 0);
        ASSERT_LT(song, 2);
        picked[song] = true;
    }
    EXPECT_TRUE(picked[0] && picked[1]);  // a round of the list plays each song
    MusicPlayList empty;
    EXPECT_EQ(race_play_list_pick(empty), -1);
}

TEST_F(RaceMusicTest, SongsPlayBySourceAndReportTheirStream) {
    LogCapture log;
    playMusic(20, 1, 1.0f, 1);
    EXPECT_TRUE(log.contains("bgm/b.wav: 0:00, 48.0 kHz stereo 16-bit WAV, volume 100%, looping")) << log.text();
    bgm_stream_set_volume_kind(2);
    settings_set_volume(1, 80);
    bgm_stream_set_game_gain(0.5f);
    EXPECT_TRUE(log.contains("omkbgm: volume 40% (race music)")) << log.text();
    float seconds = 1.0f;
    uint32_t identity = 9;
    int ended = 1;
    bgm_stream_status(&seconds, &identity, &ended);
    EXPECT_LE(seconds, 0.0f);  // no status published yet after the start
    EXPECT_EQ(identity, 0u);
    EXPECT_EQ(ended, 0);
    log.clear();
    playMusic(18, -1, 1.0f, 0);
    // A track starts with its own gain: the race music's 80 % alone.
    EXPECT_TRUE(log.contains("bgm/start.wav: 0:00, 48.0 kHz stereo 16-bit WAV, volume 80%")) << log.text();
    EXPECT_FALSE(log.contains("looping")) << log.text();
    stopMusic();
    EXPECT_EQ(kzqx_sound::currentMusicKind(), 0);
}
