// The streamed music front over a data folder of our own: game files played and described in
// the log, cut to their end, refused with their lines, the volume from the settings and the
// game's gain with its log rules, and the status published by the update.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "game/sound/bgm_stream.h"
#include "loads_fixture.h"
#include "log_capture.h"
#include "files/settings/settings.h"
#include "pc/menus/settings_menu.h"
#include "tools/music_files/music_file_fixtures.h"

namespace mf = music_fixture;
using namespace kzqx_sound;

namespace {

std::string frontText(const mf::Bytes& b) { return std::string(b.begin(), b.end()); }

mf::Bytes frontWav(uint32_t rate, int channels, int frames) {
    std::vector<int16_t> samples(size_t(frames) * size_t(channels), 1000);
    return mf::wav16(rate, uint32_t(channels), samples);
}

template <class F> bool frontWaitUntil(F done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

// Silent MPEG-1 Layer III frames, 44.1 kHz stereo at 128 kbit/s: 417 bytes and 1152 frames each.
mf::Bytes silentMp3(int frames) {
    mf::Bytes mp3;
    for (int i = 0; i < frames; ++i) {
        const uint8_t head[4] = {0xFF, 0xFB, 0x90, 0x00};
        mp3.insert(mp3.end(), head, head + 4);
        mp3.resize(mp3.size() + 413, 0);
    }
    return mp3;
}

}  // namespace

class BgmFrontTest : public LoadsTest {
public:
    void SetUp() override {
        LoadsTest::SetUp();
        spu2::set_timed(false, nullptr);
        spu2::reset();
        for (int i = 0; i < 3; ++i) settings_set_volume(i, 100);
        bgm_stream_set_volume_kind(kBgmFull);
        bgm_stream_set_game_gain(1.0f);
    }
    void TearDown() override {
        bgm_stream_stop();
        LoadsTest::TearDown();
    }
};

TEST_F(BgmFrontTest, GameFilesPlayAndAreDescribed) {
    put("bgm/song.wav", frontText(frontWav(44100, 2, 44100 * 3 + 10)));
    put("bgm/tune.ads", frontText(mf::ads(mf::AdsFields{}, mf::Bytes(0x2000, 0))));
    start_files();
    const struct {
        const char* path;
        bool loop;
        const char* line;
    } cases[] = {
        {"data/bgm/song.wav", true, "omkbgm: data/bgm/song.wav: 0:03, 44.1 kHz stereo 16-bit WAV, volume 100%, looping"},
        {"data/bgm/tune.ads", false, "omkbgm: data/bgm/tune.ads: 0:00, 48.0 kHz stereo ADS, volume 100%"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_TRUE(bgm_stream_play(0, 0xFFFFFF, c.loop, c.path)) << c.path;
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
}

TEST_F(BgmFrontTest, FadedStartsSayWhereTheyStartAndHowLongTheyFade) {
    put("bgm/song.wav", frontText(frontWav(48000, 1, 48000)));
    start_files();
    LogCapture log;
    EXPECT_TRUE(bgm_stream_play_faded(0, 0xFFFFFF, false, "data/bgm/song.wav", 0.25f, 5.0f));
    EXPECT_TRUE(log.contains("omkbgm: data/bgm/song.wav: 0:01, 48.0 kHz mono 16-bit WAV, volume 100%, from 25% "
                             "faded in over 5 s"))
        << log.text();
    std::lock_guard lock(spu2::get_state().lock);
    EXPECT_EQ(spu2::get_state().pcm.fade_in, 5u * 48000);
    EXPECT_EQ(spu2::get_state().music_start_frame, 12000u);  // a quarter of the 48000 frames
}

TEST_F(BgmFrontTest, AFileShorterThanItsRangePlaysToItsEnd) {
    put("bgm/short.wav", frontText(frontWav(48000, 2, 300)));
    start_files();
    ASSERT_TRUE(bgm_stream_play(0, 100, false, "data/bgm/short.wav"));  // 200 KiB asked, 1244 bytes there
    ASSERT_TRUE(frontWaitUntil([] {
        std::lock_guard lock(spu2::get_state().lock);
        return spu2::get_state().pcm.draining;
    }));
    std::vector<float> out(2 * 400);
    spu2::mix_music_stream(out.data(), 400);
    bgm_stream_update();
    uint32_t frames = 0, loops = 9;
    int ended = 0;
    const double seconds = bgm_stream_status(&frames, &loops, &ended);
    EXPECT_EQ(frames, 300u);
    EXPECT_EQ(loops, 0u);
    EXPECT_EQ(ended, 1);
    EXPECT_DOUBLE_EQ(seconds, 300.0 * 1000000 / 48000 / 1e6);
}

TEST_F(BgmFrontTest, SourcesThatCannotPlayAreRefusedWithTheirLines) {
    put("bgm/text.wav", std::string(300, 'x'));
    start_files();
    const struct {
        uint32_t offset;
        const char* path;
        const char* line;
    } cases[] = {
        {0, "data/bgm/none.wav", "omkbgm: data/bgm/none.wav not found"},
        {0, "data/bgm/text.wav", "omkbgm: data/bgm/text.wav is not a .wav, an .mp3 or an .ads the game plays"},
        {123, nullptr, "omkbgm: the stream at lsn 123 is not an .ads"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(bgm_stream_play(c.offset, 10, false, c.path));
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        EXPECT_FALSE(spu2::voice_sounding(1, 22));
    }
    EXPECT_LT(bgm_stream_status(nullptr, nullptr, nullptr), 0.0);  // no status since the start
}

TEST_F(BgmFrontTest, VolumeFollowsTheSettingAndTheGameGain) {
    settings_set_volume(1, 80);
    LogCapture log;
    bgm_stream_set_volume_kind(kBgmRace);
    bgm_stream_set_game_gain(0.5f);
    EXPECT_EQ(spu2::get_state().music_volume, 13107);
    EXPECT_TRUE(log.contains("omkbgm: volume 40% (race music)")) << log.text();

    // Steps under 5 % after a logged value stay out of the log, unless the value is 0 or the
    // gain is whole.
    const struct {
        float gain;
        int setting;
        bool logged;
        const char* line;
    } steps[] = {
        {0.52f, 80, false, "omkbgm: volume 42%"},
        {0.57f, 80, true, "omkbgm: volume 46% (race music)"},
        {0.0f, 80, true, "omkbgm: volume 0% (race music)"},
        {1.0f, 80, true, "omkbgm: volume 80% (race music)"},
        {1.0f, 79, true, "omkbgm: volume 79% (race music)"},
    };
    for (const auto& s : steps) {
        log.clear();
        settings_set_volume(1, s.setting);
        bgm_stream_set_game_gain(s.gain);
        bgm_stream_update();
        EXPECT_EQ(log.contains(s.line), s.logged) << s.gain << " " << s.setting << ": " << log.text();
    }
}

// An .mp3 game file goes to Media Foundation's reader on the feeder's thread and through the
// music stream. Where Media Foundation cannot read it (no Windows; a Wine without its MP3
// decoder) the failure is logged and nothing plays; without Media Foundation at all the file is
// refused with the front's own line.
TEST_F(BgmFrontTest, Mp3FilesAreDecodedOrRefusedWithTheirReasons) {
    put("bgm/song.mp3", frontText(silentMp3(100)));
    start_files();
    LogCapture log;
    const bool started = bgm_stream_play(0, 0xFFFFFF, false, "data/bgm/song.mp3");
    if (!started) {
        EXPECT_TRUE(log.contains("omkbgm: data/bgm/song.mp3 is not a .wav, an .mp3 or an .ads the game plays"))
            << log.text();
        RecordProperty("mp3", "no Media Foundation");
        return;
    }
    EXPECT_TRUE(log.contains("omkbgm: data/bgm/song.mp3: 0:02, 44.1 kHz stereo MP3, volume 100%")) << log.text();
    // Either decoded frames reach the side stream, or the reader says why it cannot.
    bool decoded = false;
    EXPECT_TRUE(frontWaitUntil([&] {
        decoded = spu2::pcm_stream_waiting() > 0;
        return decoded || log.contains("movie: data/bgm/song.mp3: ");
    })) << log.text();
    if (decoded) {
        spu2::MusicStatus status{};
        spu2::music_status(&status);
        EXPECT_EQ(status.ended, 0);
        // Silence decodes to silence.
        const spu2::state& s = spu2::get_state();
        std::lock_guard lock(spu2::get_state().lock);
        EXPECT_EQ(s.pcm.channels, 2);
        EXPECT_EQ(s.pcm.rate, 44100);
        EXPECT_EQ(s.pcm.ring[0], 0.0f);
    } else {
        EXPECT_TRUE(log.contains("movie: data/bgm/song.mp3: Media Foundation cannot open it (0x") ||
                    log.contains("movie: data/bgm/song.mp3: its audio does not decode (0x"))
            << log.text();
    }
    RecordProperty("mp3", decoded ? "decoded" : "refused by Media Foundation");
    for (const std::string& line : log.lines()) {
        if (line.rfind("movie: ", 0) == 0) RecordProperty("mp3_reason", line);
    }
}

// An .mp3 that Media Foundation decodes (Windows; Wine with its MP3 decoder, which the
// game_sound_mp3_test run turns on) is delivered whole in its channels, looped from its start
// when asked, and started part-way at the frame its start fraction gives. Nothing is mixed, so
// the side stream holds every frame delivered.
TEST_F(BgmFrontTest, Mp3FilesLoopAndStartPartWay) {
    put("bgm/short.mp3", frontText(silentMp3(20)));  // 23040 frames
    put("bgm/long.mp3", frontText(silentMp3(60)));   // 69120 frames
    start_files();
    // The source's end as the feeder saw it (the status tells it only once the mix took the frames).
    auto ended = [] {
        std::lock_guard lock(spu2::get_state().lock);
        return spu2::get_state().music_ended;
    };
    struct Case {
        const char* name;
        const char* path;
        bool loop;
        float from;
        int least, most;  // the frames delivered: at the end, or (looped) once past the piece
    };
    const Case cases[] = {
        {"once", "data/bgm/short.mp3", false, 0.0f, 23040 - 2400, 23040 + 2400},
        {"looped", "data/bgm/short.mp3", true, 0.0f, 2 * 23040, 2 * 1152 * 20 * 4},
        {"from half way", "data/bgm/long.mp3", false, 0.5f, 34560 - 2400, 34560 + 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const bool started = c.from > 0.0f ? bgm_stream_play_faded(0, 0xFFFFFF, c.loop, c.path, c.from, 0.0f)
                                           : bgm_stream_play(0, 0xFFFFFF, c.loop, c.path);
        bool refused = !started;
        ASSERT_TRUE(frontWaitUntil([&] {
            refused = refused || log.contains("movie: data/bgm/");
            return refused || (c.loop ? spu2::pcm_stream_waiting() >= c.least : ended());
        })) << log.text();
        if (refused) {
            bgm_stream_stop();
            GTEST_SKIP() << "Media Foundation does not decode MP3 here: " << log.text();
        }
        EXPECT_GE(spu2::pcm_stream_waiting(), c.least) << log.text();
        EXPECT_LE(spu2::pcm_stream_waiting(), c.most) << log.text();
        {
            std::lock_guard lock(spu2::get_state().lock);
            EXPECT_EQ(spu2::get_state().pcm.channels, 2);
        }
        if (c.loop) {
            EXPECT_FALSE(ended()) << "a looped piece goes on";
        }
        bgm_stream_stop();
    }
}

// The settings menu's music rows act on the music being mixed at once: the level follows the
// row's percent (100 % the file as it is).
#ifndef _WIN32  // on Windows the game window's own, linked with the sound code
int window_mode() { return 0; }
double gpu_refresh_rate() { return 60.0; }
void gpu_back_buffer_size(int* width, int* height) { *width = *height = 0; }
#endif

TEST_F(BgmFrontTest, TheMenuMusicRowScalesTheMixedMusic) {
    put("bgm/song.wav", frontText(frontWav(48000, 2, 48000)));  // every sample 1000
    start_files();
    bgm_stream_set_volume_kind(kBgmMenu);
    ASSERT_TRUE(bgm_stream_play(0, 0xFFFFFF, false, "data/bgm/song.wav"));
    ASSERT_TRUE(frontWaitUntil([] { return spu2::pcm_stream_waiting() >= 8000; }));
    // The left channel's level over a run of mixed frames.
    auto level = [] {
        std::vector<float> mix(2 * 512, 0.0f);
        spu2::mix_music_stream(mix.data(), 512);
        float sum = 0.0f;
        for (int i = 256; i < 512; ++i) sum += mix[2 * size_t(i)];
        return sum / 256.0f;
    };
    level();  // past any fade-in
    const float full = level();
    ASSERT_GT(full, 0.0f);

    int row = -1;
    for (int r = 0; r < settings_menu_row_count() && row < 0; ++r)
        if (std::strcmp(settings_menu_row(r).label, "MENU MUSIC") == 0) row = r;
    ASSERT_GE(row, 0);
    settings_menu_toggle();
    settings_menu_select(row);
    const struct {
        int lefts;
        float factor;  // the row's percent / 100
    } steps[] = {{2, 0.90f}, {3, 0.75f}, {15, 0.0f}};
    for (const auto& s : steps) {
        for (int i = 0; i < s.lefts; ++i) settings_menu_key(37, false);  // LEFT: 5 % down
        bgm_stream_update();  // the sound thread's tick
        EXPECT_NEAR(level(), full * s.factor, full * 0.002f) << s.factor;
    }
    settings_menu_key(13, false);  // ENTER: back to 100 %
    bgm_stream_update();
    EXPECT_EQ(settings_volume(0), 100);
    EXPECT_NEAR(level(), full, full * 0.002f);
    settings_menu_close();
}

// The race's pause holds its music: nothing is mixed and nothing taken from the stream until it
// resumes, and it goes on from where it stopped.
TEST_F(BgmFrontTest, PausedMusicIsSilentAndResumesWhereItStopped) {
    put("bgm/song.wav", frontText(frontWav(48000, 2, 48000)));  // every sample 1000
    start_files();
    ASSERT_TRUE(bgm_stream_play(0, 0xFFFFFF, false, "data/bgm/song.wav"));
    ASSERT_TRUE(frontWaitUntil([] { return spu2::pcm_stream_waiting() >= 8000; }));
    auto mixed = [] {
        std::vector<float> mix(2 * 512, 0.0f);
        spu2::mix_music_stream(mix.data(), 512);
        float peak = 0.0f;
        for (float v : mix) peak = std::max(peak, std::fabs(v));
        return peak;
    };
    mixed();
    ASSERT_GT(mixed(), 0.0f);
    bgm_stream_pause();
    const auto played = spu2::pcm_stream_played_us();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mixed(), 0.0f) << "paused";
    EXPECT_EQ(spu2::pcm_stream_played_us(), played) << "nothing played while paused";
    bgm_stream_resume();
    EXPECT_GT(mixed(), 0.0f);
    EXPECT_GT(spu2::pcm_stream_played_us(), played);
}
