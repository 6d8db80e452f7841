// The PCM side stream: buffering, rate conversion, underrun rules, fade-in and played time.
#include <cmath>
#include <numbers>

#include "engine/sound/native/spu2_fixture.h"

using namespace spu2;

// Drives the side stream on its own by calling pcm_stream_mix directly, so no voice adds to the
// samples. The stream and the output delay live in the shared processor state, so both are put
// back after each case.
class Spu2PcmTest : public Spu2Test {
protected:
    void TearDown() override {
        pcm_stream_close();
        set_output_delay(0);
    }
    // Core 1's master volume after reset (0x3FFF doubled) times the music volume clamped to 32767.
    static float gain() { return float(0x7FFE) / 32768.0f * (32767.0f / 32768.0f); }
    // Returns n stereo frames, interleaved: frame i is at out[2 * i] and out[2 * i + 1]. The
    // buffer starts at zero, so a stream that adds nothing reads back as silence. The mix runs
    // with the state lock held.
    std::vector<float> mix_stream(int n) {
        std::vector<float> out(2 * size_t(n), 0.0f);
        std::lock_guard lock(get_state().lock);
        pcm_stream_mix(out.data(), n);
        return out;
    }
    uint64_t consumed() {
        std::lock_guard lock(get_state().lock);
        return get_state().pcm.consumed;
    }
};

// A played time of -1 means there is no time to report, which differs from 0, the start of the
// stream.
TEST_F(Spu2PcmTest, ClosedStreamTakesNothing) {
    const int16_t s[4] = {1, 2, 3, 4};
    EXPECT_EQ(pcm_stream_push(s, 2), 0);
    EXPECT_EQ(pcm_stream_waiting(), 0);
    EXPECT_EQ(pcm_stream_played_us(), -1);
}

// At 48 kHz each output frame falls exactly on an input frame, so interpolation must give back the
// pushed sample, scaled by the gain alone.
TEST_F(Spu2PcmTest, StreamAt48kHzReproducesItsSamples) {
    pcm_stream_open(48000, 2);
    std::vector<int16_t> s(2 * 64);
    for (int i = 0; i < 64; ++i) s[2 * i] = int16_t(i * 300), s[2 * i + 1] = int16_t(-i * 200);
    ASSERT_EQ(pcm_stream_push(s.data(), 64), 64);
    EXPECT_TRUE(mix_stream(8) == std::vector<float>(16, 0.0f));  // not started yet
    pcm_stream_start();
    const auto out = mix_stream(40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_FLOAT_EQ(out[2 * i], float(s[2 * i]) / 32768.0f * gain()) << i;
        EXPECT_FLOAT_EQ(out[2 * i + 1], float(s[2 * i + 1]) / 32768.0f * gain()) << i;
    }
    // 64 pushed less 40 mixed. The 8 silent frames asked for before the start took nothing from
    // the ring.
    EXPECT_EQ(pcm_stream_waiting(), 24);
}

TEST_F(Spu2PcmTest, MonoPushFillsBothChannels) {
    pcm_stream_open(48000, 1);
    int16_t s[10];
    for (int i = 0; i < 10; ++i) s[i] = int16_t(1000 * (i + 1));
    ASSERT_EQ(pcm_stream_push(s, 10), 10);
    pcm_stream_start();
    const auto out = mix_stream(5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[2 * i], out[2 * i + 1]);
    // out[4] is the left sample of frame 2, the third one pushed.
    EXPECT_FLOAT_EQ(out[4], 3000.0f / 32768.0f * gain());
}

TEST_F(Spu2PcmTest, StreamAt44100AdvancesByTheRateRatio) {
    pcm_stream_open(44100, 2);
    std::vector<float> s(2 * 1000, 0.25f);
    ASSERT_EQ(pcm_stream_push_float(s.data(), 1000), 1000);
    pcm_stream_start();
    mix_stream(100);
    // The position reaches 91.875. Whole frames are counted as consumed, and the remaining 0.875
    // is not rounded up.
    EXPECT_EQ(consumed(), 91u);  // 100 x 0.91875
}

TEST_F(Spu2PcmTest, SineThroughRateConversionStaysCloseToTheAnalyticSine) {
    // 1 kHz at 44.1 kHz in, compared with the same sine evaluated at the 48 kHz output times.
    const int in_frames = 4410;
    std::vector<float> s(2 * in_frames);
    for (int i = 0; i < in_frames; ++i) s[2 * i] = s[2 * i + 1] = float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * i / 44100.0));
    pcm_stream_open(44100, 2);
    ASSERT_EQ(pcm_stream_push_float(s.data(), in_frames), in_frames);
    pcm_stream_start();
    // 4000 output frames use 3675 input frames, well within the 4410 pushed, so the comparison
    // never meets an underrun.
    const auto out = mix_stream(4000);
    double worst = 0;
    // Output frame k sits at input position k x 44100 / 48000, that is at time k / 48000.
    for (int k = 2; k < 4000; ++k) {
        const double t = k / 48000.0;
        // Dividing by the gain gives back the input's scale. The comparison starts at k = 2
        // because frame 1 lies between inputs 0 and 1, where a four-point cubic has no earlier
        // neighbour.
        worst = std::max(worst, std::abs(out[2 * k] / gain() - 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * t)));
    }
    EXPECT_LT(worst, 2e-3);  // cubic interpolation of a 44-samples-per-cycle sine
}

TEST_F(Spu2PcmTest, LastTwoFramesWaitForTheEnd) {
    pcm_stream_open(48000, 1);
    const int16_t s[2] = {8000, 9000};
    pcm_stream_push(s, 2);
    pcm_stream_start();
    // The interpolation looks ahead, so with two frames buffered the stream holds them back rather
    // than guess at what follows.
    EXPECT_TRUE(mix_stream(4) == std::vector<float>(8, 0.0f));
    EXPECT_EQ(pcm_stream_waiting(), 2);
    // Ending the stream says nothing more will come, which releases the held frames. The third
    // output frame is then silent and the ring is empty.
    pcm_stream_end();
    const auto out = mix_stream(4);
    EXPECT_FLOAT_EQ(out[0], 8000.0f / 32768.0f * gain());
    EXPECT_FLOAT_EQ(out[2], 9000.0f / 32768.0f * gain());
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(pcm_stream_waiting(), 0);
}

TEST_F(Spu2PcmTest, FullRingTakesWhatFits) {
    pcm_stream_open(1000, 1);  // 2 x 1000 + 4096 frames
    std::vector<int16_t> s(7000, 1);
    // A push that does not fit is cut short and returns the count taken. Nothing is consumed in
    // between, so the next push finds no room.
    EXPECT_EQ(pcm_stream_push(s.data(), 7000), 6096);
    EXPECT_EQ(pcm_stream_push(s.data(), 10), 0);
}

TEST_F(Spu2PcmTest, FadeInRisesOverItsLength) {
    pcm_stream_open(48000, 1);
    {
        std::lock_guard lock(get_state().lock);
        // Set after opening and under the lock, in frames: one second at this rate.
        get_state().pcm.fade_in = 48000;
    }
    std::vector<int16_t> s(60000, 16384);
    ASSERT_EQ(pcm_stream_push(s.data(), 60000), 60000);
    pcm_stream_start();
    const auto out = mix_stream(50000);
    const float full = 0.5f * gain();
    EXPECT_EQ(out[0], 0.0f);
    // The sample 16384 is 0.5 at full level. Halfway through the fade, at frame 24000, half of
    // that is heard, and from frame 48000 the whole.
    EXPECT_NEAR(out[2 * 24000], full * 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(out[2 * 48000], full);
}

TEST_F(Spu2PcmTest, PlayedTimeSubtractsTheOutputDelay) {
    pcm_stream_open(48000, 1);
    std::vector<int16_t> s(4800, 0);
    pcm_stream_push(s.data(), 4800);
    EXPECT_EQ(pcm_stream_played_us(), -1);  // not started
    pcm_stream_start();
    set_output_delay(960);  // 20 ms
    mix_stream(480);        // 10 ms consumed
    // 10 ms consumed less 20 ms of delay would be negative. It is reported as 0, since -1 already
    // means not started.
    EXPECT_EQ(pcm_stream_played_us(), 0);
    mix_stream(1440);  // 40 ms consumed
    // 480 + 1440 = 1920 frames consumed, less 960 still on their way out, leaves 960 frames or
    // 20000 microseconds.
    EXPECT_EQ(pcm_stream_played_us(), 20000);
}
