// The music system over a data folder of our own: start and stop of the sound thread (nothing
// of it left running), ticks from the frame step and from the vertical-blank-end handler, the
// sequenced menu music keyed on and committed with the tick's time, the volume follow, and the
// cached console clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "game/sound/ee_voices.h"
#include "game/sound/music_sources.h"
#include "game/sound/sequencer.h"
#include "game/sound/sound_thread.h"
#include "game/sound/sound_tick.h"
#include "kernel/console_clock.h"
#include "loads_fixture.h"
#include "log_capture.h"
#include "files/settings/settings.h"
#include "music_builder/music_builder.h"

namespace mb = music_builder;

namespace {

std::string text(const mb::Bytes& b) {
    return std::string(b.begin(), b.end());
}

uint64_t g_threadBlanks = 0;
uint64_t fake_blanks() {
    return g_threadBlanks;
}

double zero_clock() {
    return 0.0;
}

int allocatedVoices() {
    int n = 0;
    for (int i = 0; i < kzqx_sound::kEeVoices; ++i) n += kzqx_sound::eeVoices().voice(i).state == 1;
    return n;
}

}  // namespace

class SoundThreadTest : public LoadsTest {
public:
    void SetUp() override {
        LoadsTest::SetUp();
        spu2::set_timed(false, nullptr);
        spu2::reset();
        spu2::set_timed(true, zero_clock);  // batches wait in the queue with their times
        kzqx_sound::soundTickResetForTest();
        g_threadBlanks = 100;
        kzqx_sound::soundTickSetSourcesForTest(fake_blanks, nullptr);
        settings_set_volume(0, 100);
    }
    void TearDown() override {
        run([] { stopMusicSystem(); });  // also when a test failed half-way
        // A system left running would make the next test's start a no-op.
        EXPECT_FALSE(musicSystemRunning()) << "the music system did not stop";
        kzqx_sound::soundTickSetSourcesForTest(nullptr, nullptr);
        spu2::set_timed(false, nullptr);
        LoadsTest::TearDown();
    }

    // The menus' music: "home01" plays song 0, a long note on track 0.
    void putMusic() {
        mb::Song song;
        song.tracks = {mb::Track().delta(0).note(60, 127, 100000).delta(100000).end()};
        put("music/music.seq", text(mb::seqFile({song})));
        put("music/music.ins", text(mb::instBank({{}}, {{128, 16384, {0}}}, 0, mb::Bytes(64, 0))));
        put("music/music.inf", text(mb::infFile({{{{"home01", 0}}}})));
    }

    // A tick from the frame step, run on a game thread; the sound thread runs it before the
    // frame step goes on, being more urgent.
    void frameTick(double time) {
        run([time] { sound_tick_signal(time, false); });
    }
};

TEST_F(SoundThreadTest, StartsOnceRunsTicksAndStopsItsThread) {
    putMusic();
    start_files();
    int first = 1, second = 1;
    run([&] {
        first = startMusicSystem();
        second = startMusicSystem();  // a second start does nothing
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(musicSystemRunning());
    EXPECT_TRUE(kzqx_sound::eeVoices().up());
    for (int i = 0; i < 3; ++i) frameTick(1.0 + i);
    EXPECT_EQ(kzqx_sound::soundThreadTicks(), 3u);
    EXPECT_EQ(sound_tick_time(), -1.0);  // outside a tick
    // Every tick committed one batch, stamped with its own time.
    {
        std::lock_guard lock(spu2::get_state().lock);
        ASSERT_EQ(spu2::get_state().queue.size(), 3u);
        EXPECT_EQ(spu2::get_state().queue.back().time, 3.0);
        // The reverb the music system sets on both cores: mode 4, depths 4095.
        const spu2::CoreRecord& core = spu2::get_state().queue.back().image.cores[1];
        EXPECT_EQ(core.reverb_mode, 4u);
        EXPECT_EQ(core.reverb_depth_left, 4095);
        EXPECT_EQ(core.effect_volume_right, 4095);
        EXPECT_EQ(core.effect_enable, 1);
    }
    run([] { stopMusicSystem(); });
    EXPECT_FALSE(musicSystemRunning());
    EXPECT_FALSE(kzqx_sound::eeVoices().up());
    frameTick(9.0);  // no semaphore: nothing is signalled, nothing runs
    EXPECT_EQ(kzqx_sound::soundThreadTicks(), 3u);
    // Started again after a stop, with a thread of its own.
    run([&] { first = startMusicSystem(); });
    EXPECT_EQ(first, 0);
    frameTick(10.0);
    EXPECT_EQ(kzqx_sound::soundThreadTicks(), 1u);
}

TEST_F(SoundThreadTest, VerticalBlankEndHandsOutTicksOnlyWhenFarBehind) {
    putMusic();
    start_files();
    run([] { startMusicSystem(); });
    sound_tick_pending();  // the first reading sets the base
    g_threadBlanks += 4;
    sched_raise_interrupt(3);
    idle();
    EXPECT_EQ(kzqx_sound::soundThreadTicks(), 0u);
    g_threadBlanks += 1;  // 5 due
    sched_raise_interrupt(3);
    idle();
    EXPECT_EQ(kzqx_sound::soundThreadTicks(), 1u);
    EXPECT_EQ(sound_tick_pending(), 4);
}

TEST_F(SoundThreadTest, MenuMusicPlaysAndFollowsTheVolumeSetting) {
    putMusic();
    start_files();
    int loaded = -1;
    run([&] {
        startMusicSystem();
        loaded = music_sequence_load();
        playSequencedMusic(6, 0, 1.0f);  // home01
    });
    ASSERT_EQ(loaded, 0);
    EXPECT_TRUE(kzqx_sound::sequencer().playing());
    LogCapture log;
    frameTick(1.0);
    EXPECT_EQ(allocatedVoices(), 1);
    EXPECT_FALSE(log.contains("sequenced menu music at"));
    settings_set_volume(0, 40);
    frameTick(2.0);
    EXPECT_TRUE(log.contains("music: sequenced menu music at 40% of the game's"));
    EXPECT_EQ(kzqx_sound::sequencer().sequencedVolume(), int(0.4f * 16384.0f));
    run([] { stopSequencedMusic(); });
    EXPECT_FALSE(kzqx_sound::sequencer().playing());
    frameTick(3.0);
    const int slotVoice = kzqx_sound::sequencer().slot(1).voice;
    EXPECT_EQ(slotVoice, kzqx_sound::kNoVoice);  // released and disowned
    // A source without songs plays nothing.
    run([] { playSequencedMusic(0, 0, 1.0f); });
    EXPECT_FALSE(kzqx_sound::sequencer().playing());
}

// Sequenced music asked for again keeps playing when the song asked is the same entry of
// music.seq, whichever source's list names it; another entry, or a song asked at random, starts
// again (its gain shows the start).
TEST_F(SoundThreadTest, TheSameSequencedSongKeepsPlayingWhicheverListNamesIt) {
    mb::Song song;
    song.tracks = {mb::Track().delta(0).note(60, 127, 100000).delta(100000).end()};
    put("music/music.seq", text(mb::seqFile({song, song})));
    put("music/music.ins", text(mb::instBank({{}}, {{128, 16384, {0}}}, 0, mb::Bytes(64, 0))));
    // home01 (source 6) and main01 (source 10) name song 0, option01 (source 12) song 1.
    put("music/music.inf", text(mb::infFile({{{{"home01", 0}}}, {{{"main01", 0}}}, {{{"option01", 1}}}})));
    start_files();
    int loaded = -1;
    run([&] {
        startMusicSystem();
        loaded = music_sequence_load();
    });
    ASSERT_EQ(loaded, 0);
    struct Step {
        int source, song;
        float gain;
        int volume;  // the sequenced volume after the ask: the gain of the last start
    };
    const Step steps[] = {
        {6, 0, 1.0f, 16383},   // started
        {6, 0, 0.5f, 16383},   // the same: kept
        {10, 0, 0.5f, 16383},  // main01's song 0 is music.seq's song 0 too: kept
        {12, 0, 0.5f, 8192},   // option01's is song 1: started
        {12, -1, 0.25f, 4096}, // at random: started
    };
    for (const Step& st : steps) {
        run([&] { kzqx_sound::playMusicUnlessPlaying(st.source, st.song, st.gain, true); });
        EXPECT_TRUE(kzqx_sound::sequencer().playing()) << st.source << " " << st.song;
        EXPECT_EQ(kzqx_sound::sequencer().sequencedVolume(), st.volume) << st.source << " " << st.song;
    }
    run([] { kzqx_sound::stopMusic(); });
}

// The sequences and samples load (a missing one would be waited for, as on the console), the
// damaged song list leaves the menus silent.
TEST_F(SoundThreadTest, RunsWithoutMenuMusicWhenItsSongListIsDamaged) {
    putMusic();
    put("music/music.inf", "damaged");
    start_files();
    LogCapture log;
    int started = 0, loaded = -1;
    bool through = false;  // a game thread left waiting would hold the music's lock
    run([&] {
        started = startMusicSystem();
        loaded = music_sequence_load();
        playSequencedMusic(6, -1, 1.0f);
        through = true;
    });
    ASSERT_TRUE(through);
    EXPECT_EQ(started, -1);
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(log.contains("snd: music/music.inf is damaged: no menu music"));
    EXPECT_TRUE(musicSystemRunning());  // the voices still need their ticks
    frameTick(1.0);
    EXPECT_EQ(kzqx_sound::soundThreadTicks(), 1u);
    EXPECT_FALSE(kzqx_sound::sequencer().playing());
}

TEST_F(SoundThreadTest, CachedClockFollowsTheConsoleClockEachTick) {
    // The console clock is the test's own and moves between the start and the tick, so each
    // reading the sound thread cached is told exactly.
    static std::atomic<int64_t> seconds{0};
    clock_set_console_source([] { return seconds.load(); });
    struct Restore {
        ~Restore() { clock_set_console_source(nullptr); }
    } restore;
    const int64_t at_start = 800000000;
    const int64_t at_tick = at_start + 3600 * 25 + 7;
    seconds = at_start;
    putMusic();
    start_files();
    run([] { startMusicSystem(); });
    EXPECT_EQ(cachedClockNow(), uint32_t(at_start));  // read once at the start
    seconds = at_tick;
    EXPECT_EQ(cachedClockNow(), uint32_t(at_start));  // and not again before a tick
    frameTick(1.0);
    ASSERT_EQ(kzqx_sound::soundThreadTicks(), 1u);
    EXPECT_EQ(cachedClockNow(), uint32_t(at_tick));
    uint8_t record[8], expected[8];
    cachedClockRecord(record);
    rtc_from_seconds(expected, uint64_t(at_tick), 0);
    EXPECT_EQ(std::memcmp(record, expected, 8), 0);
}
