// The race music list loaded at start from a data folder of our own, with its log lines and
// warnings, and music played by source: race tracks found in their other form, intros tried
// first, the same song left playing, and sources that play nothing.
#include <gtest/gtest.h>

#include <string>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "game/sound/bgm_stream.h"
#include "game/sound/music_list.h"
#include "game/sound/music_sources.h"
#include "loads_fixture.h"
#include "log_capture.h"
#include "files/settings/settings.h"
#include "tools/music_files/music_file_fixtures.h"

namespace mf = music_fixture;
using namespace kzqx_sound;

namespace {

// `frames` counts left and right pairs, so the sample list is twice as long, each sample 100. 4800
// frames at 48000 Hz last 0.1 s, hence the length of 0:00 in the log lines expected below.
std::string sourcesWav(uint32_t rate, int frames) {
    const mf::Bytes b = mf::wav16(rate, 2, std::vector<int16_t>(size_t(frames) * 2, 100));
    return std::string(b.begin(), b.end());
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int sourcesCount(const LogCapture& log, const std::string& part) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.find(part) != std::string::npos;
    return n;
}

// The flag is part of the shared sound state, so it is read under that state's lock.
bool sourcesFeederRunning() {
    std::lock_guard lock(spu2::get_state().lock);
    return spu2::get_state().music_feeder_running;
}

}  // namespace

class MusicSourcesTest : public LoadsTest {
public:
    // Each test starts from a reset, untimed sound state. Volume settings 0 to 2 go to 100 because
    // some expected log lines quote "volume 100%".
    void SetUp() override {
        LoadsTest::SetUp();
        spu2::set_timed(false, nullptr);
        spu2::reset();
        for (int i = 0; i < 3; ++i) settings_set_volume(i, 100);
    }
    // Some tests end with a song still playing, so the music stops before the base fixture is
    // taken down.
    void TearDown() override {
        stopMusic();
        LoadsTest::TearDown();
    }
};

// An ads.txt that is there but empty counts as unreadable. The folder has no ads.inf either, so
// the fallback ends in an empty list too.
TEST_F(MusicSourcesTest, AnEmptyListFallsBackToTheConsoleList) {
    put("bgm/ads.txt", "");
    start_files();
    LogCapture log;
    EXPECT_TRUE(bgm_list_load().empty());
    EXPECT_TRUE(log.contains("PC: bgm/ads.txt could not be read: bgm/ads.inf is used")) << log.text();
}

TEST_F(MusicSourcesTest, TheListIsLoadedWithItsFilesFoundAndItsWarnings) {
    put("bgm/ads.txt", "[group 2]\ntrack one.ads\ntrack gone.wav\n[group 8]\ntrack two.wav\n");
    put("bgm/one.wav", sourcesWav(32000, 3200));
    put("bgm/two.wav", sourcesWav(48000, 480));
    start_files();
    LogCapture log;
    spu2::MadsTable table;
    ASSERT_TRUE(table.attach(bgm_list_load()));
    // One summary and one warning, for gone.wav. Finding one.wav in place of one.ads logs no line
    // of its own, and the missing track still counts among the 3.
    EXPECT_EQ(sourcesCount(log, "PC: "), 2) << log.text();
    EXPECT_TRUE(log.contains("PC: the music list from bgm/ads.txt: 3 tracks in 2 groups (warnings below)")) << log.text();
    EXPECT_TRUE(log.contains("PC: bgm/ads.txt line 3: bgm/gone.wav is not there (nor gone.ads): the track plays nothing"))
        << log.text();
    spu2::MadsTrack track;
    ASSERT_TRUE(table.track(0, &track));
    EXPECT_STREQ(track.file, "one.wav");  // the converted file, found through the other form
    EXPECT_EQ(track.rate, 32000u);
    // The length is in frames: 3200, not the 6400 samples of both channels.
    EXPECT_EQ(track.length, 3200u);
}

TEST_F(MusicSourcesTest, ManyWarningsAreLoggedUpToForty) {
    std::string text = "[group 2]\ntrack a.wav\n";
    for (int i = 0; i < 44; ++i) text += "rate x\n";  // with the missing a.wav: 45 warnings
    put("bgm/ads.txt", text);
    start_files();
    LogCapture log;
    bgm_list_load();
    // The prefix ends in "line ", so the closing "5 more warnings" message is not counted: 45
    // warnings make 40 lines and a remainder of 5.
    EXPECT_EQ(sourcesCount(log, "PC: bgm/ads.txt line "), 40);
    EXPECT_TRUE(log.contains("PC: bgm/ads.txt: 5 more warnings")) << log.text();
}

TEST_F(MusicSourcesTest, NameHelpersOfTheMusicCode) {
    char name[16] = "song.ads";
    // The size passed decides, not the real array: "song.ads" needs 9 bytes, so a size of 8 is
    // refused and the name stays as it was.
    EXPECT_FALSE(bgm_name_other_form(name, 8));
    EXPECT_STREQ(name, "song.ads");
    EXPECT_TRUE(bgm_name_other_form(name, 9));  // the name's length and its zero byte
    EXPECT_STREQ(name, "song.wav");
    char mp3[16] = "song.mp3";
    EXPECT_FALSE(bgm_name_other_form(mp3, sizeof mp3));
    start_files();
    EXPECT_TRUE(music_file_usable("missing.wav"));  // a relative name is always usable
    uint32_t size = 0;
    EXPECT_FALSE(bgm_file_size("missing.wav", &size));
}

TEST_F(MusicSourcesTest, RaceTracksPlayByGroupAndSong) {
    put("bgm/ads.txt", "[group 2]\ntrack a.ads\ntrack b.wav\ntrack c.wav\n[group 16]\ntrack gone.wav\n");
    put("bgm/a.wav", sourcesWav(48000, 4800));
    put("bgm/b.wav", sourcesWav(48000, 4800));
    put("bgm/i_b.wav", sourcesWav(48000, 480));
    put("bgm/c.wav", sourcesWav(48000, 4800));
    start_files();
    raceMusicListLoad();
    // A group's source number is the group plus 18: group 2 is source 20 and group 16 is source
    // 34. Group 16 starts at track 3, after the three tracks of group 2.
    EXPECT_EQ(musicSourceSongs(20).count, 3);
    EXPECT_EQ(musicSourceSongs(34).first, 3);
    // 0x1000 added to the song number asks for the intro. Song 1 has i_b.wav; song 2 has no
    // i_c.wav, so c.wav itself plays, faded in. Song 4 of 3 tracks is 4 mod 3 = 1, b.wav. Source
    // 34 has only a missing file, and source 35 has no group in the list.
    const struct {
        int source, song;
        const char* line;  // null: nothing plays
    } cases[] = {
        {20, 0, "bgm/a.wav: 0:00, 48.0 kHz stereo 16-bit WAV, volume 100%, looping"},
        {20, 0x1000 | 1, "bgm/i_b.wav: 0:00"},  // the intro is there: played without a fade
        {20, 0x1000 | 2, "bgm/c.wav: 0:00, 48.0 kHz stereo 16-bit WAV, volume 100%, from 32% faded in over 5 s, looping"},
        {20, 4, "bgm/b.wav"},  // entries count round the group
        {34, 0, nullptr},
        {35, 0, nullptr},
    };
    // The order matters: nothing stops the music between cases, so source 34 must itself end the
    // b.wav left playing by the case before. A fresh capture keeps each case to its own lines.
    for (const auto& c : cases) {
        LogCapture log;
        playMusic(c.source, c.song, 1.0f, true);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << c.song << ": " << log.text();
            EXPECT_TRUE(sourcesFeederRunning()) << c.song;
        } else {
            EXPECT_EQ(sourcesCount(log, "omkbgm: host:"), 0) << c.source << ": " << log.text();
            EXPECT_FALSE(sourcesFeederRunning()) << c.source;
        }
    }
    EXPECT_EQ(currentMusicKind(), 0);  // source 35 stopped what played
}

TEST_F(MusicSourcesTest, TheSameSongKeepsPlayingUnlessAskedAgainAtRandom) {
    put("bgm/ads.txt", "[group 2]\ntrack a.wav\ntrack b.wav\n");
    put("bgm/a.wav", sourcesWav(48000, 4800));
    put("bgm/b.wav", sourcesWav(48000, 4800));
    start_files();
    raceMusicListLoad();
    LogCapture log;
    playMusicUnlessPlaying(20, 1, 1.0f, true);
    // Same source and song, so no second start is logged, although the volume argument differs.
    playMusicUnlessPlaying(20, 1, 0.5f, true);
    EXPECT_EQ(sourcesCount(log, "omkbgm: host:"), 1) << log.text();
    // Song -1 picks at random and starts a song even if the pick is the one already playing, so
    // the count of 2 holds for either track.
    playMusicUnlessPlaying(20, -1, 1.0f, true);
    EXPECT_EQ(sourcesCount(log, "omkbgm: host:"), 2) << log.text();
    EXPECT_EQ(currentMusicKind(), 1);
    stopMusic();
    EXPECT_EQ(currentMusicKind(), 0);
    EXPECT_FALSE(sourcesFeederRunning());
}

TEST_F(MusicSourcesTest, LongTrackNamesAreNotPlayed) {
    // The name is 441 + 4 = 445 characters; the message quotes its first 48. Group 0 is source 18.
    put("bgm/ads.txt", "[group 0]\ntrack " + std::string(441, 'n') + ".wav\n");
    start_files();
    raceMusicListLoad();
    LogCapture log;
    playMusic(18, 0, 1.0f, false);
    EXPECT_TRUE(log.contains("snd: the ADS track name \"" + std::string(48, 'n') + "...\" is too long: not played"))
        << log.text();
}

// Neither ads.txt nor ads.inf is in the folder. Playing a source is still allowed then: it has 0
// songs and starts no feeder.
TEST_F(MusicSourcesTest, WithoutAnyListThereIsNoRaceMusic) {
    start_files();
    LogCapture log;
    raceMusicListLoad();
    EXPECT_TRUE(log.contains("snd: bgm/ads.inf is not there: no race music")) << log.text();
    EXPECT_EQ(musicSourceSongs(20).count, 0);
    playMusic(20, 0, 1.0f, true);
    EXPECT_FALSE(sourcesFeederRunning());
}
