// The music feeder over decoded sources: seamless looping with the status wrapping, the end
// played out, start fractions through the seek callback, formats from the info callback, and
// the sources it refuses. Each test stops the feeder, so no thread outlives it.
#include <chrono>
#include <deque>
#include <thread>

#include "engine/sound/native/spu2_fixture.h"

using namespace spu2;

namespace {

struct Piece {
    std::vector<float> samples;  // interleaved
    int channels = 2;
    size_t at = 0;  // frames
    int rewinds = 0;
    uint64_t seeked = 0;
    int32_t info_rate = 0;
    uint64_t info_frames = 0;
    bool info_fails = false;
    int done_calls = 0;
    std::thread::id read_thread, done_thread;

    size_t frames() const { return samples.size() / size_t(channels); }
    static int read(void* c, float* out, int maximum) {
        auto* p = static_cast<Piece*>(c);
        p->read_thread = std::this_thread::get_id();
        const int n = int(std::min<size_t>(size_t(maximum), p->frames() - p->at));
        std::copy_n(p->samples.begin() + std::ptrdiff_t(p->at * size_t(p->channels)), size_t(n) * size_t(p->channels), out);
        p->at += size_t(n);
        return n;
    }
    static int rewind(void* c) {
        auto* p = static_cast<Piece*>(c);
        p->at = 0;
        ++p->rewinds;
        return 1;
    }
    static int seek(void* c, uint64_t frame) {
        auto* p = static_cast<Piece*>(c);
        p->seeked = frame;
        p->at = size_t(frame);
        return 1;
    }
    static int info(void* c, int32_t* rate, int32_t* channels, uint64_t* frames) {
        auto* p = static_cast<Piece*>(c);
        *rate = p->info_rate;
        *channels = p->channels;
        *frames = p->info_frames;
        return p->info_fails ? 0 : 1;
    }
    static void done(void* c) {
        auto* p = static_cast<Piece*>(c);
        ++p->done_calls;
        p->done_thread = std::this_thread::get_id();
    }
    DecodedSource source(int32_t rate) {
        return DecodedSource{this, rate, channels, frames(), read, rewind, nullptr, seek, nullptr};
    }
};

// A stereo ramp: frame i holds (i + 1) / 8192 left and its negative right.
Piece ramp(size_t frames) {
    Piece p;
    for (size_t i = 0; i < frames; ++i) {
        p.samples.push_back(float(i + 1) / 8192.0f);
        p.samples.push_back(-float(i + 1) / 8192.0f);
    }
    return p;
}

template <class F> bool wait_until(F done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

std::vector<float> mix_music(int frames) {
    std::vector<float> out(2 * size_t(frames), 0.0f);
    mix_music_stream(out.data(), frames);
    return out;
}

}  // namespace

class Spu2MusicTest : public Spu2Test {
protected:
    void TearDown() override { ads_stream_stop(); }
    // Pieces live in the fixture, so a test that stops half-way leaves none to the feeder.
    Piece& keep(Piece p) {
        pieces.push_back(std::move(p));
        return pieces.back();
    }
    std::deque<Piece> pieces;
    // Core 1's master volume and the music volume, as the side stream applies them.
    static float gain() { return float(int16_t(0x3FFF * 2)) / 32768.0f * 32767.0f / 32768.0f; }
};

TEST_F(Spu2MusicTest, LoopingPieceFollowsItselfAndTheStatusWraps) {
    Piece& p = keep(ramp(3000));
    DecodedSource src = p.source(48000);
    ASSERT_EQ(bgm_stream_start_pcm(&src, true, nullptr), 0);
    ASSERT_TRUE(wait_until([] { return pcm_stream_waiting() >= 7002; }));
    const auto out = mix_music(7000);
    for (int i : {0, 1, 2999, 3000, 3001, 6500}) {
        EXPECT_NEAR(out[2 * size_t(i)], float(i % 3000 + 1) / 8192.0f * gain(), 1e-6) << i;
        EXPECT_NEAR(out[2 * size_t(i) + 1], -float(i % 3000 + 1) / 8192.0f * gain(), 1e-6) << i;
    }
    EXPECT_GE(p.rewinds, 2);
    MusicStatus st;
    music_status(&st);
    EXPECT_EQ(st.loops, 2u);
    EXPECT_EQ(st.position, 1000u);
    EXPECT_EQ(st.played_us, 1000u * 1000000 / 48000);
    EXPECT_EQ(st.ended, 0);
    ads_stream_stop();  // the position stays readable after the stop
    music_status(&st);
    EXPECT_EQ(st.position, 1000u);
}

TEST_F(Spu2MusicTest, PieceWithoutLoopPlaysOutItsLastFramesAndEnds) {
    Piece& p = keep(ramp(1000));
    DecodedSource src = p.source(48000);
    ASSERT_EQ(bgm_stream_start_pcm(&src, false, nullptr), 0);
    ASSERT_TRUE(wait_until([] {
        std::lock_guard lock(get_state().lock);
        return get_state().pcm.draining;
    }));
    const auto out = mix_music(1200);
    EXPECT_NEAR(out[2 * 999], 1000.0f / 8192.0f * gain(), 1e-6);  // the last frame played
    EXPECT_EQ(out[2 * 1000], 0.0f);
    MusicStatus st;
    music_status(&st);
    EXPECT_EQ(st.position, 1000u);
    EXPECT_EQ(st.ended, 1);
    ads_stream_stop();
}

TEST_F(Spu2MusicTest, StartFractionSeeksWhenTheSourceCan) {
    const struct {
        float fraction;
        uint64_t start;
    } cases[] = {{0.5f, 500}, {0.0f, 0}, {1.0f, 0}, {0.25f, 250}};
    for (const auto& c : cases) {
        Piece& p = keep(ramp(1000));
        DecodedSource src = p.source(48000);
        const StartOptions options{c.fraction, 0.0f};
        ASSERT_EQ(bgm_stream_start_pcm(&src, false, &options), 0);
        ASSERT_TRUE(wait_until([] { return pcm_stream_waiting() >= 100; }));
        mix_music(100);
        MusicStatus st;
        music_status(&st);
        EXPECT_EQ(st.position, c.start + 100) << c.fraction;
        EXPECT_EQ(p.seeked, c.start) << c.fraction;
        ads_stream_stop();
    }
}

TEST_F(Spu2MusicTest, FormatFromTheInfoCallbackWithItsFadeIn) {
    Piece& p = keep(ramp(200000));  // more than the second the feeder keeps ahead: no end yet
    p.info_rate = 32000;
    p.info_frames = uint64_t(1) << 33;  // more frames than 32 bits count
    DecodedSource src = p.source(0);
    src.info = Piece::info;
    const StartOptions options{0.0f, 2.0f};
    ASSERT_EQ(bgm_stream_start_pcm(&src, false, &options), 0);
    ASSERT_TRUE(wait_until([] {
        std::lock_guard lock(get_state().lock);
        return get_state().pcm.open;
    }));
    uint64_t total, fade;
    int32_t rate;
    {
        std::lock_guard lock(get_state().lock);
        total = get_state().music_total;
        rate = get_state().pcm.rate;
        fade = get_state().pcm.fade_in;
    }
    ads_stream_stop();  // before the piece goes
    EXPECT_EQ(total, 0xFFFFFFFFu);
    EXPECT_EQ(rate, 32000);
    EXPECT_EQ(fade, 64000u);  // full gain after two seconds of frames
}

TEST_F(Spu2MusicTest, RefusedSourcesAndAFailingInfoPlayNothing) {
    Piece& p = keep(ramp(10));
    EXPECT_EQ(bgm_stream_start_pcm(nullptr, false, nullptr), -1);
    DecodedSource no_read = p.source(48000);
    no_read.read = nullptr;
    EXPECT_EQ(bgm_stream_start_pcm(&no_read, false, nullptr), -1);
    for (auto [rate, channels] : {std::pair{0, 2}, std::pair{48000, 3}, std::pair{48000, 0}}) {
        DecodedSource bad = p.source(rate);
        bad.channels = channels;
        EXPECT_EQ(bgm_stream_start_pcm(&bad, false, nullptr), -1) << rate << " " << channels;
    }
    p.info_fails = true;
    DecodedSource failing = p.source(0);
    failing.info = Piece::info;
    ASSERT_EQ(bgm_stream_start_pcm(&failing, true, nullptr), 0);
    ads_stream_stop();  // the thread ended at once; the stop still joins it
    EXPECT_FALSE(get_state().pcm.open);
    EXPECT_EQ(p.at, 0u);
}

// A decoder gives back what it holds on the feeder's thread: its done callback runs there once,
// whether the piece was stopped while playing or its info failed, and after the last read.
TEST_F(Spu2MusicTest, TheDoneCallbackRunsOnceOnTheFeedersThreadAsItEnds) {
    for (const bool fails : {false, true}) {
        Piece& p = keep(ramp(4000));
        p.info_rate = 48000;
        p.info_frames = 4000;
        p.info_fails = fails;
        DecodedSource src = p.source(0);
        src.info = Piece::info;
        src.done = Piece::done;
        ASSERT_EQ(bgm_stream_start_pcm(&src, true, nullptr), 0);
        if (!fails) {
            ASSERT_TRUE(wait_until([] { return pcm_stream_waiting() > 0; }));
        }
        ads_stream_stop();
        EXPECT_EQ(p.done_calls, 1) << fails;
        EXPECT_NE(p.done_thread, std::this_thread::get_id()) << fails;
        if (!fails) {
            EXPECT_EQ(p.done_thread, p.read_thread);
        }
        ads_stream_stop();  // a second stop runs nothing again
        EXPECT_EQ(p.done_calls, 1) << fails;
    }
}
