// The race's music services over the game's music code and a data folder of our own: the race
// songs' rows carry the list's beats as sample positions, the play list learns the race songs'
// names and picks among them, and a song played by source reaches the streamed music.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/osd/song_osd.h"
#include "engine/sound/spu2.h"
#include "game/race/music/race_music.h"
#include "game/race/music/race_song_changer.h"
#include "game/race/setup/race_services.h"
#include "game/save/music_play_list.h"
#include "game/sound/music_sources.h"
#include "loads_fixture.h"
#include "log_capture.h"
#include "files/settings/settings.h"
#include "tools/music_files/music_file_fixtures.h"

// The song list display as the song changer drives it: what it was told, and a step to give.
struct ShownSong {
    std::string title, artist;
    int place, count;
};
struct SongDisplay {
    std::vector<ShownSong> shown;
    int resets = 0;
    int step = 0;
};
SongDisplay gDisplay;

void song_osd_reset() { ++gDisplay.resets; }
void song_osd_set_song(const char* title, const char* artist, int place, int count) {
    gDisplay.shown.push_back({title ? title : "(none)", artist ? artist : "(none)", place, count});
}
int song_osd_take_step() {
    const int step = gDisplay.step;
    gDisplay.step = 0;
    return step;
}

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
            "[group 2]\ntrack a.ads\ntitle Alpha\nartist Ann\nmarkers 0 0.05 0.075\nmarkers 5 0.01\n"
            "track b.wav\ntitle Beta\nartist Bob\n");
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

// A play list over our own song names: every song on, played in the given order (a song with
// order -1 has no place), the songs marked off left out.
class SongChangerTest : public RaceMusicTest {
public:
    void SetUp() override {
        RaceMusicTest::SetUp();
        gDisplay = SongDisplay{};
        song_history_reset(this);
    }
    void TearDown() override {
        song_history_forget(this);
        setMusicBgmSongs({});
        RaceMusicTest::TearDown();
    }
    void makeList(const std::vector<std::string>& names, const std::vector<int>& order, const std::vector<bool>& on) {
        setMusicBgmSongs(names);
        list.rebuild();
        for (uint32_t i = 0; i < list.data.count; ++i) {
            list.song(i)->order = int16_t(order[i]);
            list.song(i)->on = on[i] ? 1 : 0;
        }
    }
    MusicPlayList list;
};

TEST_F(SongChangerTest, StepsBackWalkTheHistoryThenThePlayOrderAndForwardAgain) {
    // Play order: song 1, 3, 5, 0, 2, 4.
    makeList({"s0.wav", "s1.wav", "s2.wav", "s3.wav", "s4.wav", "s5.wav"}, {3, 0, 4, 1, 5, 2}, std::vector<bool>(6, true));
    song_history_push(0);
    song_history_push(1);
    song_history_push(2);
    EXPECT_EQ(song_history_forward(), -1);
    EXPECT_EQ(song_history_back(list, 2), 1);
    EXPECT_EQ(song_history_back(list, 1), 0);
    // The history's start: the song before song 0 in play order (place 2: song 5) goes in front.
    EXPECT_EQ(song_history_back(list, 0), 5);
    // Forward walks the history again before any new song.
    EXPECT_EQ(song_history_forward(), 0);
    EXPECT_EQ(song_history_forward(), 1);
    EXPECT_EQ(song_history_forward(), 2);
    EXPECT_EQ(song_history_forward(), -1);
    // A new song after steps back drops what was ahead.
    EXPECT_EQ(song_history_back(list, 2), 1);
    song_history_push(4);
    EXPECT_EQ(song_history_forward(), -1);
    EXPECT_EQ(song_history_back(list, 4), 1);
    EXPECT_EQ(song_history_back(list, 1), 0);
    EXPECT_EQ(song_history_back(list, 0), 5);
    // Backwards in play order from song 1 (place 0) wraps to the last place: song 4.
    song_history_reset(this);
    EXPECT_EQ(song_history_back(list, 1), 4);
    EXPECT_EQ(song_history_forward(), -1);  // the found song is the current one
}

TEST_F(SongChangerTest, AStepBackSkipsSongsOffTheListAndMissingAbsoluteFiles) {
    const struct {
        const char* what;
        std::vector<int> order;
        std::vector<bool> on;
        int playing, want;
    } cases[] = {
        // Before song 0 (place 3): song 5 is off, song 3 a missing absolute file, song 1 a
        // missing file by a relative name: taken.
        {"skips to a relative name", {3, 0, 4, 1, 5, 2}, {true, true, true, true, true, false}, 0, 1},
        {"the song before is on", {3, 0, 4, 1, 5, 2}, {true, true, true, true, true, true}, 0, 5},
        {"only the playing song is usable", {0, 1, 2, 3, 4, 5}, {true, false, false, true, false, false}, 0, 0},
        {"the playing song has no place", {-1, 0, 1, 2, 3, 4}, {true, true, true, true, true, true}, 0, 0},
        {"the playing song's place is beyond the list", {9, 0, 1, 2, 3, 4}, {true, true, true, true, true, true}, 0, 0},
        {"no song plays", {0, 1, 2, 3, 4, 5}, {true, true, true, true, true, true}, -1, -1},
        {"the playing song is not in the list", {0, 1, 2, 3, 4, 5}, {true, true, true, true, true, true}, 9, 9},
    };
    for (const auto& c : cases) {
        song_history_reset(this);
        makeList({"s0.wav", "missing.wav", "s2.wav", "Q:\\gone\\s3.wav", "s4.wav", "s5.wav"}, c.order, c.on);
        EXPECT_EQ(song_history_back(list, c.playing), c.want) << c.what;
    }
    // A list of one song steps back to itself.
    song_history_reset(this);
    makeList({"only.wav"}, {0}, {true});
    EXPECT_EQ(song_history_back(list, 0), 0);
}

TEST_F(SongChangerTest, OnlyTheOwnerForgetsTheHistory) {
    song_history_push(3);
    song_history_push(4);
    const int resets = gDisplay.resets;
    const int other = 0;
    song_history_forget(&other);
    EXPECT_EQ(gDisplay.resets, resets);
    makeList({"s0.wav", "s1.wav", "s2.wav", "s3.wav", "s4.wav"}, {0, 1, 2, 3, 4}, std::vector<bool>(5, true));
    EXPECT_EQ(song_history_back(list, 4), 3);  // the history is still there
    song_history_forget(this);
    EXPECT_EQ(gDisplay.resets, resets + 1);
    EXPECT_EQ(song_history_forward(), -1);
}

TEST_F(SongChangerTest, TheDisplayShowsAChangedSongWithItsPlaceAndGivesThePendingStep) {
    list.rebuild();  // the list's two race songs, Alpha and Beta
    ASSERT_EQ(list.data.count, 2u);
    for (uint32_t i = 0; i < 2; ++i) list.song(i)->on = 1;
    gDisplay.step = 1;
    EXPECT_EQ(song_show_name(list, 1), 1);
    ASSERT_EQ(gDisplay.shown.size(), 1u);
    EXPECT_EQ(gDisplay.shown[0].title, "Beta");
    EXPECT_EQ(gDisplay.shown[0].artist, "Bob");
    EXPECT_EQ(gDisplay.shown[0].place, 2);
    EXPECT_EQ(gDisplay.shown[0].count, 2);
    // The same song again: only the step.
    gDisplay.step = -1;
    EXPECT_EQ(song_show_name(list, 1), -1);
    EXPECT_EQ(song_show_name(list, 1), 0);
    EXPECT_EQ(gDisplay.shown.size(), 1u);
    // With Alpha off the list, Beta is the first of one; Alpha has no place.
    list.song(0)->on = 0;
    song_show_name(list, 0);
    song_show_name(list, 1);
    ASSERT_EQ(gDisplay.shown.size(), 3u);
    EXPECT_EQ(gDisplay.shown[1].title, "Alpha");
    EXPECT_EQ(gDisplay.shown[1].place, 0);
    EXPECT_EQ(gDisplay.shown[1].count, 0);
    EXPECT_EQ(gDisplay.shown[2].place, 1);
    EXPECT_EQ(gDisplay.shown[2].count, 1);
    // No race song, or one beyond the race songs: no song shown.
    song_show_name(list, -1);
    song_show_name(list, 2);
    ASSERT_EQ(gDisplay.shown.size(), 5u);
    for (size_t i : {size_t(3), size_t(4)}) {
        EXPECT_EQ(gDisplay.shown[i].title, "(none)");
        EXPECT_EQ(gDisplay.shown[i].place, 0);
        EXPECT_EQ(gDisplay.shown[i].count, 0);
    }
}
