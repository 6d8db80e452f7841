// Music files started through the sound processor: WAV and 16-bit .ads files through the
// feeder and the side stream, ADPCM .ads files on the streamed voice pair with its rings, its
// position a run at a time, its volume and its end, and the files that are refused.
#include <chrono>
#include <cmath>
#include <deque>
#include <thread>

#include "engine/sound/native/spu2_fixture.h"
#include "engine/sound/spu2_ads.h"
#include "support/log_capture.h"
#include "tools/music_files/music_file_fixtures.h"

using namespace spu2;
namespace mf = music_fixture;

namespace {

struct StreamFile {
    mf::Bytes bytes;
    std::mutex lock;
    std::vector<std::pair<uint32_t, uint32_t>> reads;  // offset, count
    static int read(void* context, uint32_t offset, void* buffer, uint32_t count) {
        auto* f = static_cast<StreamFile*>(context);
        std::lock_guard guard(f->lock);
        f->reads.emplace_back(offset, count);
        if (offset >= f->bytes.size()) return 0;
        const uint32_t n = std::min<uint32_t>(count, uint32_t(f->bytes.size() - offset));
        std::memcpy(buffer, f->bytes.data() + offset, n);
        return int(n);
    }
    std::vector<std::pair<uint32_t, uint32_t>> body_reads() {
        std::lock_guard guard(lock);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& r : reads) {
            if (r.first >= 40) out.push_back(r);
        }
        return out;
    }
};

template <class F> bool stream_wait_until(F done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

std::vector<float> stream_mix_music(int frames) {
    std::vector<float> out(2 * size_t(frames), 0.0f);
    mix_music_stream(out.data(), frames);
    return out;
}

// Core 1's master volume and the music volume, as the side stream applies them.
float stream_gain() { return float(int16_t(0x3FFF * 2)) / 32768.0f * 32767.0f / 32768.0f; }

// Sample i of a test signal, distinct for every frame and channel.
int16_t stream_sample(int i, int channel) { return int16_t((i * 7 + 1) * (channel ? -1 : 1)); }

mf::Bytes stream_wav(uint32_t rate, int channels, int frames) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) samples.push_back(stream_sample(i, c));
    }
    return mf::wav16(rate, uint32_t(channels), samples);
}

// A stereo ADPCM .ads of a sine, interleave 0x800, body bytes given (a multiple of 32).
mf::Bytes stream_adpcm_ads(uint32_t body_bytes, uint32_t channels = 2) {
    const size_t per_channel = body_bytes / channels, samples = per_channel / 16 * 28;
    std::vector<mf::Bytes> runs;
    for (uint32_t c = 0; c < channels; ++c) {
        std::vector<int16_t> s(samples);
        for (size_t i = 0; i < samples; ++i) s[i] = int16_t(8000 * std::sin(0.03 * double(i) * (c + 1)));
        runs.push_back(adpcm_encode(s.data(), s.size()));
    }
    mf::AdsFields f;
    f.channels = channels;
    return mf::ads(f, mf::ads_interleave(runs, 0x800));
}

void stream_mix_voices(int frames) {
    std::vector<float> out(2 * size_t(frames));
    std::lock_guard guard(get_state().lock);
    mix(out.data(), frames);
}

}  // namespace

class BgmStreamTest : public Spu2Test {
protected:
    void TearDown() override { ads_stream_stop(); }
    StreamFile& keep(mf::Bytes bytes) {
        files.emplace_back();
        files.back().bytes = std::move(bytes);
        return files.back();
    }
    std::deque<StreamFile> files;
};

TEST_F(BgmStreamTest, WavFilesPlayThroughTheSideStreamSampleForSample) {
    const struct {
        int channels;
        bool loop;
    } cases[] = {{1, false}, {2, false}, {2, true}};
    for (const auto& c : cases) {
        StreamFile& file = keep(stream_wav(48000, c.channels, 3000));
        ASSERT_EQ(bgm_stream_start_ads(StreamFile::read, &file, c.loop, nullptr), 0);
        const int frames = c.loop ? 7000 : 3000;
        ASSERT_TRUE(stream_wait_until([&] {
            std::lock_guard lock(get_state().lock);
            return get_state().pcm.waiting >= frames + 2 || get_state().pcm.draining;
        }));
        const auto out = stream_mix_music(frames);
        for (int i : {0, 1, 2999, 3000, 3001, 6500}) {
            if (i >= frames) continue;
            const int at = i % 3000;
            EXPECT_NEAR(out[2 * size_t(i)], stream_sample(at, 0) / 32768.0f * stream_gain(), 1e-6) << i;
            EXPECT_NEAR(out[2 * size_t(i) + 1], stream_sample(at, c.channels - 1) / 32768.0f * stream_gain(), 1e-6) << i;
        }
        MusicStatus st;
        music_status(&st);
        EXPECT_EQ(st.loops, c.loop ? 2u : 0u);
        EXPECT_EQ(st.position, c.loop ? 1000u : 3000u);
        EXPECT_EQ(st.ended, c.loop ? 0 : 1);
        ads_stream_stop();
    }
}

TEST_F(BgmStreamTest, StartFractionStartsAtAWholeFrameOfTheData) {
    // 1000 bytes of stereo 16-bit data: 250 frames; half-way is byte 500, frame 125.
    StreamFile& file = keep(stream_wav(48000, 2, 250));
    const StartOptions options{0.5f, 0.0f};
    ASSERT_EQ(bgm_stream_start_ads(StreamFile::read, &file, false, &options), 0);
    ASSERT_TRUE(stream_wait_until([] { return pcm_stream_waiting() >= 12; }));
    const auto out = stream_mix_music(10);
    EXPECT_NEAR(out[0], stream_sample(125, 0) / 32768.0f * stream_gain(), 1e-6);
    MusicStatus st;
    music_status(&st);
    EXPECT_EQ(st.position, 135u);
}

TEST_F(BgmStreamTest, PcmAdsFilesPlayThroughTheSideStream) {
    // Stereo 16-bit .ads, interleave 16: 8 frames a block; 5 blocks.
    mf::Bytes left, right;
    for (int i = 0; i < 40; ++i) {
        mf::put16(left, uint16_t(stream_sample(i, 0)));
        mf::put16(right, uint16_t(stream_sample(i, 1)));
    }
    mf::AdsFields f;
    f.format = 1;
    f.interleave = 16;
    StreamFile& file = keep(mf::ads(f, mf::ads_interleave({left, right}, 16)));
    ASSERT_EQ(bgm_stream_start_ads(StreamFile::read, &file, false, nullptr), 0);
    ASSERT_TRUE(stream_wait_until([] {
        std::lock_guard lock(get_state().lock);
        return get_state().pcm.draining;
    }));
    const auto out = stream_mix_music(40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_NEAR(out[2 * size_t(i)], stream_sample(i, 0) / 32768.0f * stream_gain(), 1e-6) << i;
        EXPECT_NEAR(out[2 * size_t(i) + 1], stream_sample(i, 1) / 32768.0f * stream_gain(), 1e-6) << i;
    }
    EXPECT_FALSE(voice_sounding(1, 22));
}

TEST_F(BgmStreamTest, AdpcmAdsFillsItsRingsARunAtATime) {
    // Three and a half groups of 0x1000: the fourth read takes the last 0x800 bytes, 0x400 a channel.
    StreamFile& file = keep(stream_adpcm_ads(0x3800));
    ASSERT_EQ(bgm_stream_start_ads(StreamFile::read, &file, false, nullptr), 0);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {40, 0x1000}, {40 + 0x1000, 0x1000}, {40 + 0x2000, 0x1000}, {40 + 0x3000, 0x800}};
    EXPECT_EQ(file.body_reads(), expected);
    EXPECT_EQ(ads_stream().ring_fill(), 3u * 0x800 + 0x400);
    EXPECT_EQ(ads_stream().pitch(), 4096);
    EXPECT_TRUE(voice_sounding(1, 22));
    EXPECT_TRUE(voice_sounding(1, 23));
    EXPECT_EQ(voice(1, 22).source, &ads_stream());
}

TEST_F(BgmStreamTest, AdpcmAdsPositionAdvancesARunAtATimeAndEndsAtItsLength) {
    StreamFile& file = keep(stream_adpcm_ads(0x3800));
    ASSERT_EQ(bgm_stream_start_ads(StreamFile::read, &file, false, nullptr), 0);
    const uint32_t run = 0x800 / 16 * 28, total = 0x3800 / 32 * 28;
    MusicStatus st;
    music_status(&st);
    EXPECT_EQ(st.position, 0u);
    stream_mix_voices(int(2 * run) + 100);
    music_status(&st);
    EXPECT_EQ(st.position, 2 * run);
    EXPECT_EQ(st.played_us, uint64_t(2 * run) * 1000000 / 48000);
    stream_mix_voices(int(total));
    music_status(&st);
    EXPECT_EQ(st.position, total);
    EXPECT_EQ(st.loops, 0u);
    EXPECT_EQ(st.ended, 1);
    EXPECT_FALSE(voice_sounding(1, 22));
    EXPECT_EQ(ads_stream().underruns(), 0u);
}

TEST_F(BgmStreamTest, MonoAdsKeysOnTheLeftVoiceAlone) {
    StreamFile& file = keep(stream_adpcm_ads(0x1000, 1));
    ASSERT_EQ(bgm_stream_start_ads(StreamFile::read, &file, false, nullptr), 0);
    EXPECT_TRUE(voice_sounding(1, 22));
    EXPECT_FALSE(voice_sounding(1, 23));
}

TEST_F(BgmStreamTest, MusicVolumeSetsTheVoicePairsOwnSides) {
    StreamFile& file = keep(stream_adpcm_ads(0x1000));
    ASSERT_EQ(bgm_stream_start_ads(StreamFile::read, &file, true, nullptr), 0);
    const struct {
        int volume;
        uint16_t raw;
    } cases[] = {{0x8000, 0x3FFF}, {0x4000, 0x2000}, {0x2000, 0x1000}, {0, 0}};
    for (const auto& c : cases) {
        set_music_volume(c.volume);
        std::lock_guard guard(get_state().lock);
        EXPECT_EQ(voice(1, 22).volume_left_raw, c.raw) << c.volume;
        EXPECT_EQ(voice(1, 23).volume_right_raw, c.raw) << c.volume;
        EXPECT_EQ(voice(1, 22).volume_right_raw, 0) << c.volume;
    }
    // Asked again, the pair takes the volume the music and the gate give, over what the
    // registers held.
    set_music_volume(0x4000);
    {
        std::lock_guard guard(get_state().lock);
        voice(1, 22).volume_left_raw = voice(1, 23).volume_right_raw = 0x1234;
    }
    stream_voices_volume();
    {
        std::lock_guard guard(get_state().lock);
        EXPECT_EQ(voice(1, 22).volume_left_raw, 0x2000);
        EXPECT_EQ(voice(1, 23).volume_right_raw, 0x2000);
    }
    ads_stream_stop();
    std::lock_guard guard(get_state().lock);
    EXPECT_EQ(voice(1, 22).volume_left_raw, 0);  // the gate closes with the stop
    EXPECT_EQ(voice(1, 22).source, nullptr);
}

TEST_F(BgmStreamTest, PausedVoicesServeSilenceAndResumeAtTheNextBlock) {
    StreamFile& file = keep(stream_adpcm_ads(0x3800));
    ASSERT_EQ(bgm_stream_start_ads(StreamFile::read, &file, false, nullptr), 0);
    stream_mix_voices(1000);
    const uint64_t served = ads_stream().samples_served();
    stream_pause();
    EXPECT_TRUE(voice(1, 22).env_phase == kEnvRelease || voice(1, 22).env_phase == kEnvOff);
    stream_mix_voices(5000);
    EXPECT_EQ(ads_stream().samples_served(), served);  // nothing consumed while paused
    stream_resume();
    EXPECT_TRUE(voice_sounding(1, 22));
    stream_mix_voices(100);
    EXPECT_GT(ads_stream().samples_served(), served);
}

TEST_F(BgmStreamTest, FilesThatCannotBeStreamedAreRefused) {
    mf::AdsFields huge;
    huge.interleave = 0x200000;  // rings of four runs each would be 8 MiB a channel
    mf::AdsFields pcm_fast;
    pcm_fast.format = 1;
    pcm_fast.rate = 2000000;
    mf::AdsFields pcm_huge;
    pcm_huge.format = 1;
    pcm_huge.interleave = 0x200000;
    mf::AdsFields format2;
    format2.format = 2;
    const struct {
        const char* name;
        mf::Bytes file;
    } cases[] = {
        {"nothing", {}},
        {"text", mf::Bytes(200, 'x')},
        {"huge interleave", mf::ads(huge, mf::Bytes(0x400000, 0))},
        {"format 2", mf::ads(format2, mf::Bytes(0x1000, 0))},
        {"PCM with a huge interleave", mf::ads(pcm_huge, mf::Bytes(0x1000, 0))},
        {"PCM at a rate no music has", mf::ads(pcm_fast, mf::Bytes(0x1000, 0))},
        {"WAV at a rate no music has", stream_wav(2000000, 2, 100)},
        {"WAV without frames", stream_wav(48000, 2, 0)},
    };
    for (const auto& c : cases) {
        StreamFile& file = keep(c.file);
        EXPECT_EQ(bgm_stream_start_ads(StreamFile::read, &file, false, nullptr), -1) << c.name;
        EXPECT_FALSE(voice_sounding(1, 22)) << c.name;
    }
    EXPECT_EQ(bgm_stream_start_ads(nullptr, nullptr, false, nullptr), -1);
}

// A movie's sound pushed in pieces of any size: the head parsed once its 40 bytes are in, the
// voices started once two runs are buffered, each voice reading its channel's blocks in the
// file's order across runs, the last short group spread at the end.
TEST_F(BgmStreamTest, PushedMovieSoundPlaysItsBlocksInOrderOnceTwoRunsAreIn) {
    const mf::Bytes file = stream_adpcm_ads(0x3800);  // three and a half groups of 0x1000
    movie_ads_start();
    EXPECT_FALSE(ads_stream().head_parsed());
    EXPECT_EQ(movie_ads_played_us(), -1);
    EXPECT_EQ(movie_ads_push(file.data(), 20), 20);
    EXPECT_FALSE(ads_stream().head_parsed());
    // The head's last 20 bytes and 10 of the body.
    EXPECT_EQ(movie_ads_push(file.data() + 20, 30), 30);
    EXPECT_TRUE(ads_stream().head_parsed());
    EXPECT_EQ(ads_stream().ring_fill(), 0u);
    size_t at = 50;
    // One whole run of channel 0 is not yet two: the voices wait.
    EXPECT_EQ(movie_ads_push(file.data() + at, 0x1000), 0x1000);
    at += 0x1000;
    EXPECT_EQ(ads_stream().ring_fill(), 0x800u);
    EXPECT_FALSE(voice_sounding(1, 22));
    EXPECT_EQ(movie_ads_push(file.data() + at, int(file.size() - at)), int(file.size() - at));
    EXPECT_EQ(ads_stream().ring_fill(), 3u * 0x800 + 0x400);  // the last half group, 0x400 a channel
    EXPECT_TRUE(voice_sounding(1, 22));
    EXPECT_TRUE(voice_sounding(1, 23));
    movie_ads_end();
    EXPECT_EQ(ads_stream().ring_fill(), 3u * 0x800 + 0x400);
    // A sound cut short: what is left of its last group goes out at the end, 0x300 bytes as
    // 0x180 a channel.
    ads_stream_stop();
    movie_ads_start();
    EXPECT_EQ(movie_ads_push(file.data(), 40 + 0x3300), 40 + 0x3300);
    EXPECT_EQ(ads_stream().ring_fill(), 3u * 0x800);
    movie_ads_end();
    EXPECT_EQ(ads_stream().ring_fill(), 3u * 0x800 + 0x180);

    // Each channel's blocks as the file holds them: whole groups of 0x800 a channel, then 0x400.
    std::vector<uint8_t> expected[2];
    for (uint32_t g = 0; g < 0x3800; g += 0x1000) {
        const uint32_t run = std::min<uint32_t>(0x800, (0x3800 - g) / 2);
        for (int k = 0; k < 2; ++k) {
            const uint8_t* from = file.data() + 40 + g + uint32_t(k) * run;
            expected[k].insert(expected[k].end(), from, from + run);
        }
    }
    ads_stream_stop();
    movie_ads_start();
    ASSERT_EQ(movie_ads_push(file.data(), int(file.size())), int(file.size()));
    movie_ads_end();
    std::vector<uint8_t> heard[2];
    uint8_t block[16];
    for (int k = 0; k < 2; ++k) {
        while (ads_stream().nextBlock(1, 22 + k, block)) heard[k].insert(heard[k].end(), block, block + 16);
    }
    EXPECT_TRUE(heard[0] == expected[0]);
    EXPECT_TRUE(heard[1] == expected[1]);
    EXPECT_EQ(ads_stream().underruns(), 0u);
}

TEST_F(BgmStreamTest, PushedSoundWaitsForRoomAndPlaysAsItIsServed) {
    // A long sound: the rings (0x40000 bytes a channel) take what fits, the rest when blocks
    // have been served; the time heard follows the samples served less the output's delay.
    const mf::Bytes file = mf::ads(mf::AdsFields{}, mf::Bytes(0xA0000, 0));
    movie_ads_start();
    const int first = movie_ads_push(file.data(), int(file.size()));
    EXPECT_EQ(first, 40 + 2 * 0x40000);
    EXPECT_EQ(movie_ads_push(file.data() + first, 0x1000), 0);  // full
    uint8_t block[16];
    for (int i = 0; i < 0x800 / 16; ++i) {
        ASSERT_TRUE(ads_stream().nextBlock(1, 22, block));
        ASSERT_TRUE(ads_stream().nextBlock(1, 23, block));
    }
    EXPECT_EQ(movie_ads_push(file.data() + first, 0x1000), 0x1000);
    set_output_delay(480);
    EXPECT_EQ(movie_ads_played_us(), int64_t(0x800 / 16 * 28) * 1000000 / 48000 - 10000);
    set_output_delay(0);
}

// Pushed data that is not an ADPCM .ads stream is refused once its head is in, with a log line;
// the movie then has no sound.
TEST_F(BgmStreamTest, PushedDataThatIsNotAnAdpcmStreamIsRefused) {
    mf::AdsFields pcm;
    pcm.format = 1;
    mf::AdsFields huge;
    huge.interleave = 0x200000;
    const struct {
        const char* what;
        mf::Bytes bytes;
    } cases[] = {
        {"16-bit samples", mf::ads(pcm, mf::Bytes(0x1000, 0))},
        {"runs too large", mf::ads(huge, mf::Bytes(0x1000, 0))},
        {"not a head", mf::Bytes(0x1000, 0x5A)},
    };
    for (const auto& c : cases) {
        LogCapture log;
        movie_ads_start();
        EXPECT_EQ(movie_ads_push(c.bytes.data(), 39), 39) << c.what;
        EXPECT_EQ(movie_ads_push(c.bytes.data() + 39, 100), -1) << c.what;
        EXPECT_EQ(movie_ads_push(c.bytes.data() + 39, 100), -1) << c.what;
        movie_ads_end();
        EXPECT_FALSE(voice_sounding(1, 22)) << c.what;
        EXPECT_TRUE(log.contains("snd: the movie's sound is not an ADPCM .ads stream")) << c.what;
        ads_stream_stop();
    }
    // Nothing is taken by a stream that was not opened for pushing.
    EXPECT_EQ(movie_ads_push(cases[0].bytes.data(), 10), -1);
}
