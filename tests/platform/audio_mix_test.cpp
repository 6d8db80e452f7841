// The mix chain: resampler against an analytic sine, DC blocker, limiter, pause ramps and the
// WAV dump with its limits. Signals enter through the sound processor's PCM side stream.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "pc/audio/audio_mix.h"
#include "pc/audio/audio_resampler.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

bool g_pause = false;
bool pause_query() {
    return g_pause;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A source of a sine at 48 kHz for the resampler: frame n of the whole stream is sin(w n).
struct SineSource {
    double w;
    long long next = 0;
    static void fill(float* out, int frames, double, void* context) {
        auto* s = static_cast<SineSource*>(context);
        for (int i = 0; i < frames; ++i, ++s->next) {
            out[2 * i] = float(std::sin(s->w * double(s->next)));
            out[2 * i + 1] = -out[2 * i];
        }
    }
};

}  // namespace

class AudioMixTest : public testing::Test {
protected:
    void SetUp() override {
        spu2::reset();
        audio_mix_reset_for_test();
        audio_set_pause_query(pause_query);
        g_pause = false;
        audio_output_volume = 1.0f;
        spu2::pcm_stream_open(48000, 2);
        spu2::pcm_stream_start();
        folder = make_temp_folder("audio-mix");
    }
    void TearDown() override {
        audio_mix_reset_for_test();
        audio_dump_set_limit_for_test(0);
        set_env("KZ8PC_AUDIO_DUMP", nullptr);
        spu2::pcm_stream_close();
        audio_set_pause_query(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Pushes a constant stereo value for n frames (plus the two the stream keeps back).
    static void push_constant(float value, int n) {
        std::vector<float> s(2 * size_t(n + 2), value);
        ASSERT_EQ(spu2::pcm_stream_push_float(s.data(), n + 2), n + 2);
    }
    // What the stream's value becomes before the DC blocker: core 1's master volume after reset,
    // the music volume clamped to 32767, then the fixed gain.
    static float front_gain() { return float(0x7FFE) / 32768.0f * (32767.0f / 32768.0f) * 0.63f; }
    std::vector<float> mix(int n) {
        std::vector<float> out(2 * size_t(n));
        audio_render_mix(out.data(), n, 0.0);
        return out;
    }
    std::string folder;
};

TEST_F(AudioMixTest, ResamplerTo44100FollowsTheAnalyticSine) {
    AudioResampler r;
    audio_resampler_reset(r, 44100);
    EXPECT_DOUBLE_EQ(r.step, 48000.0 / 44100.0);
    const double w = 2 * std::numbers::pi * 1000.0 / 48000.0;
    SineSource source{w};
    std::vector<float> out(2 * 4410);
    audio_resampler_run(r, out.data(), 441, 0.0, SineSource::fill, &source);
    EXPECT_EQ(source.next, 480);  // 441 output frames take 480 input frames
    audio_resampler_run(r, out.data() + 2 * 441, 4410 - 441, 0.0, SineSource::fill, &source);
    // Output frame k lies at input position k x step - 3: the history holds three frames back.
    double worst = 0;
    for (int k = 8; k < 4410; ++k) {
        const double expected = std::sin(w * (k * r.step - 3.0));
        worst = std::max(worst, std::abs(double(out[2 * k]) - expected));
        ASSERT_EQ(out[2 * k + 1], -out[2 * k]);
    }
    EXPECT_LT(worst, 1e-3);
}

TEST_F(AudioMixTest, ResamplerSplitsLongCallsAndPassesThrough48k) {
    AudioResampler r;
    audio_resampler_reset(r, 44100);
    EXPECT_EQ(int((kAudioMaxBlock - 2) / r.step), 15050);
    SineSource source{0.01};
    std::vector<float> out(2 * 40000);
    audio_resampler_run(r, out.data(), 40000, 0.0, SineSource::fill, &source);  // within the input buffer
    EXPECT_NEAR(double(source.next), 40000 * r.step, 2.0);

    audio_resampler_reset(r, 48000);
    SineSource direct{0.01};
    audio_resampler_run(r, out.data(), 1000, 0.0, SineSource::fill, &direct);
    for (int k = 0; k < 1000; ++k) EXPECT_EQ(out[2 * k], float(std::sin(0.01 * k)));
}

TEST_F(AudioMixTest, ConstantInputDecaysThroughTheDcBlocker) {
    push_constant(0.5f, 4000);
    const auto out = mix(4000);
    const float x = 0.5f * front_gain();
    EXPECT_FLOAT_EQ(out[0], x);
    for (int n : {1, 100, 2000, 3999}) EXPECT_NEAR(out[2 * n], x * std::pow(0.9995, n), 1e-5) << n;
}

// The resampler may ask for one frame at a time: each is rendered and the sound's time moves on.
TEST_F(AudioMixTest, SingleFramesAreRenderedOneByOne) {
    push_constant(0.5f, 10);
    const uint64_t rendered = spu2::get_state().frames_rendered;
    const float x = 0.5f * front_gain();
    for (int n = 0; n < 3; ++n) {
        float out[2] = {-9.0f, -9.0f};
        audio_render_mix(out, 1, 0.0);
        EXPECT_NEAR(out[0], x * std::pow(0.9995, n), 1e-6) << n;
        EXPECT_NEAR(out[1], x * std::pow(0.9995, n), 1e-6) << n;
    }
    EXPECT_EQ(spu2::get_state().frames_rendered, rendered + 3);
}

TEST_F(AudioMixTest, LimiterHoldsPeaksAtFullScaleAndRecoversSlowly) {
    // A full-scale square well above 1.0 after the gain.
    std::vector<float> s(2 * 2002);
    for (int i = 0; i < 2002; ++i) s[2 * i] = s[2 * i + 1] = (i / 100) % 2 ? -2.0f : 2.0f;
    ASSERT_EQ(spu2::pcm_stream_push_float(s.data(), 2002), 2002);
    const uint32_t limited = audio_limited_frames();
    const auto out = mix(2000);
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
    for (float v : out) ASSERT_LE(std::fabs(v), 1.0f + 1e-6f);
    EXPECT_GT(audio_limited_frames(), limited + 1000);
}

// After a loud passage the limiter's gain returns toward 1 by 0.000208 of the remaining
// distance a frame: 90 % of the way back after about 11069 frames (230 ms). The expected gain
// comes from the DC blocker and the limiter's rules evaluated in doubles.
TEST_F(AudioMixTest, LimiterReleasesAtItsRate) {
    constexpr int kLoud = 200, kQuiet = 20000, kFrames = kLoud + kQuiet;
    // Squares at half the rate (which the DC blocker passes): loud, then well below full scale.
    std::vector<float> s(2 * size_t(kFrames + 2));
    for (int i = 0; i < kFrames + 2; ++i) {
        const float a = i < kLoud ? 3.0f : 0.5f;
        s[2 * size_t(i)] = s[2 * size_t(i) + 1] = i % 2 ? -a : a;
    }
    ASSERT_EQ(spu2::pcm_stream_push_float(s.data(), kFrames + 2), kFrames + 2);
    const auto out = mix(kFrames);

    std::vector<double> y(kFrames), gain(kFrames);
    double previous = 0.0, dc = 0.0, g = 1.0;
    for (int i = 0; i < kFrames; ++i) {
        const double x = double(s[2 * size_t(i)]) * double(front_gain());
        dc = x - previous + 0.9995 * dc;
        previous = x;
        const double target = std::fabs(dc) > 1.0 ? 1.0 / std::fabs(dc) : 1.0;
        g = g > target ? target : g + (target - g) * 0.000208;
        y[size_t(i)] = dc;
        gain[size_t(i)] = g;
    }
    const double held = gain[kLoud - 1];
    ASSERT_LT(held, 0.6);  // the loud part was turned down by about half
    for (int n : {kLoud - 1, kLoud, kLoud + 1, kLoud + 1000, kLoud + 11069, kFrames - 1}) {
        EXPECT_NEAR(out[2 * size_t(n)] / y[size_t(n)], gain[size_t(n)], 2e-4) << n;
    }
    // The recovery's pace: 90 % of the lost gain regained after 11069 frames.
    EXPECT_NEAR((gain[kLoud + 11068] - held) / (1.0 - held), 0.9, 1e-3);
    EXPECT_NEAR((double(out[2 * (kLoud + 11068)]) / y[kLoud + 11068] - held) / (1.0 - held), 0.9, 1e-3);
}

TEST_F(AudioMixTest, PauseFadesOutStopsTheProcessorAndFadesBackIn) {
    push_constant(0.5f, 2000);
    const auto before = mix(10);
    g_pause = true;
    const auto fade = mix(240);
    EXPECT_LT(fade[2 * 239], fade[0] * 0.01f);
    EXPECT_LE(fade[2 * 239], 1e-6f);
    const uint64_t rendered = spu2::get_state().frames_rendered;
    const auto silent = mix(100);
    for (float v : silent) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(spu2::get_state().frames_rendered, rendered);  // the sound's time stood still
    g_pause = false;
    const auto back = mix(240);
    EXPECT_LT(back[0], back[2 * 239]);
    EXPECT_GT(back[2 * 239] / back[2 * 238], 1.0f);
    (void)before;
}

TEST_F(AudioMixTest, DumpHoldsTheLimitedFramesWithCorrectSizes) {
    const std::string path = folder + "mix.wav";
    set_env("KZ8PC_AUDIO_DUMP", path.c_str());
    LogCapture log;
    audio_dump_open();
    ASSERT_TRUE(audio_dump_active());
    EXPECT_TRUE(log.contains("audio: dumping the mix to " + path));
    push_constant(0.25f, 50000);
    std::vector<float> out;
    for (int i = 0; i < 5; ++i) {
        const auto part = mix(10000);
        out.insert(out.end(), part.begin(), part.end());
        // The header is brought up to date once more than 47999 frames came since the last time.
        EXPECT_EQ(u32_at(read_file(path), 40), i < 4 ? 0u : 4u * 50000) << i;
    }
    auto bytes = read_file(path);
    audio_dump_close();
    bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 44u + 4 * 50000);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(bytes, 4), 36u + 4 * 50000);
    EXPECT_EQ(u32_at(bytes, 24), 48000u);
    EXPECT_EQ(u32_at(bytes, 40), 4u * 50000);
    // The whole header, field by field as a 16-bit stereo 48 kHz PCM WAV file has it.
    std::vector<uint8_t> header;
    auto text = [&](const char* t) { header.insert(header.end(), t, t + 4); };
    auto le = [&](uint32_t v, int size) {
        for (int i = 0; i < size; ++i) header.push_back(uint8_t(v >> (8 * i)));
    };
    text("RIFF"), le(36 + 4 * 50000, 4), text("WAVE"), text("fmt "), le(16, 4), le(1, 2), le(2, 2), le(48000, 4),
        le(192000, 4), le(4, 2), le(16, 2), text("data"), le(4 * 50000, 4);
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 44), header);
    for (int k : {0, 1, 777, 49999}) {
        const int16_t left = int16_t(bytes[44 + 4 * k] | bytes[45 + 4 * k] << 8);
        EXPECT_EQ(left, int16_t(std::lround(out[2 * k] * 32767.0))) << k;
    }
}

TEST_F(AudioMixTest, DumpStopsBeforeItsSizesWouldWrap) {
    const std::string path = folder + "full.wav";
    set_env("KZ8PC_AUDIO_DUMP", path.c_str());
    audio_dump_set_limit_for_test(1000);
    LogCapture log;
    audio_dump_open();
    push_constant(0.25f, 1200);
    mix(600);
    mix(600);
    EXPECT_FALSE(audio_dump_active());
    EXPECT_TRUE(log.contains("audio: the dump " + path + " is full (4 GiB): dumping stops"));
    const auto bytes = read_file(path);
    EXPECT_EQ(bytes.size(), 44u + 4 * 600);
    EXPECT_EQ(u32_at(bytes, 40), 4u * 600);
}

TEST_F(AudioMixTest, DumpCountsOnlyFramesThatWereWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a device that refuses writes";
#else
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    set_env("KZ8PC_AUDIO_DUMP", "/dev/full");
    LogCapture log;
    audio_dump_open();
    push_constant(0.25f, 16000);
    for (int i = 0; i < 4 && audio_dump_active(); ++i) mix(4000);
    EXPECT_FALSE(audio_dump_active());
    EXPECT_LT(audio_dump_frames(), 16000u);
    EXPECT_TRUE(log.contains("audio: writing the dump /dev/full failed: dumping stops"));
#endif
}

TEST_F(AudioMixTest, UnwritableDumpIsLoggedAndSkipped) {
    const std::string path = folder + "missing/mix.wav";
    set_env("KZ8PC_AUDIO_DUMP", path.c_str());
    LogCapture log;
    audio_dump_open();
    EXPECT_FALSE(audio_dump_active());
    EXPECT_TRUE(log.contains("audio: cannot write the dump " + path));
}

TEST_F(AudioMixTest, OutputVolumeRampsTowardItsTarget) {
    push_constant(0.5f, 3000);
    audio_output_volume = 0.5f;
    const auto out = mix(3000);
    // volume after n frames: 0.5 + 0.5 x 0.995^n, times the DC-blocked input.
    const float x = 0.5f * front_gain();
    for (int n : {0, 100, 1000}) {
        EXPECT_NEAR(out[2 * n], x * std::pow(0.9995, n) * (0.5 + 0.5 * std::pow(0.995, n + 1)), 1e-5) << n;
    }

    // Back to full: the volume ramps up the same way (landing on 1 once within 0.00001) instead of
    // jumping; the volume is followed frame by frame in doubles.
    double volume = 1.0;
    for (int n = 0; n < 3000; ++n) {
        volume += (0.5 - volume) * 0.005;
        if (std::fabs(0.5 - volume) < 0.00001) volume = 0.5;
    }
    audio_output_volume = 1.0f;
    push_constant(0.5f, 3000);
    const auto up = mix(3000);
    for (int n = 0; n < 3000; ++n) {
        volume += (1.0 - volume) * 0.005;
        if (std::fabs(1.0 - volume) < 0.00001) volume = 1.0;
        if (n == 0 || n == 100 || n == 1000 || n == 2999) {
            const double expected = x * std::pow(0.9995, 3000 + n) * volume;
            EXPECT_NEAR(up[2 * size_t(n)] / expected, 1.0, 1e-3) << n;
        }
    }
    // Once landed on 1 the output is the chain's own, bit for bit: the same input rendered
    // again from the start at full volume all along.
    spu2::reset();
    audio_mix_reset_for_test();
    spu2::pcm_stream_open(48000, 2);
    spu2::pcm_stream_start();
    push_constant(0.5f, 3000);
    mix(3000);
    push_constant(0.5f, 3000);
    const auto full = mix(3000);
    for (size_t i = 2 * 2500; i < full.size(); ++i) ASSERT_EQ(up[i], full[i]) << "frame " << i / 2;
}

TEST(AudioDeviceFrames, EveryFormatTheSharedEngineMayAsk) {
    const float stereo[4] = {0.5f, -0.25f, 2.0f, -1.5f};  // the second frame beyond full scale
    {
        float out[4];
        audio_write_device_frames(stereo, 2, reinterpret_cast<uint8_t*>(out), 2, 32, true);
        EXPECT_EQ(out[0], 0.5f);
        EXPECT_EQ(out[1], -0.25f);
        EXPECT_EQ(out[2], 1.0f);
        EXPECT_EQ(out[3], -1.0f);
    }
    {
        int16_t out[2];
        audio_write_device_frames(stereo, 2, reinterpret_cast<uint8_t*>(out), 1, 16, false);
        EXPECT_EQ(out[0], int16_t(std::lround(0.125 * 32767)));  // mono: the mean
        EXPECT_EQ(out[1], int16_t(std::lround(0.25 * 32767)));   // the mean first, then the clamp
    }
    {
        uint8_t out[2 * 4 * 3];
        audio_write_device_frames(stereo, 2, out, 4, 24, false);
        const int32_t left = int32_t(uint32_t(out[0]) << 8 | uint32_t(out[1]) << 16 | uint32_t(out[2]) << 24) >> 8;
        EXPECT_EQ(left, int32_t(std::lround(0.5 * 8388607)));
        EXPECT_EQ(out[6] | out[7] | out[8] | out[9] | out[10] | out[11], 0);  // channels past two are silent
        // Every byte of a sample: 0.3 of full scale is 2516582 = 0x266666, little-endian.
        const float some[2] = {0.3f, -0.3f};
        audio_write_device_frames(some, 1, out, 2, 24, false);
        EXPECT_EQ((std::vector<uint8_t>(out, out + 6)), (std::vector<uint8_t>{0x66, 0x66, 0x26, 0x9A, 0x99, 0xD9}));
    }
    {
        int32_t out[4];
        audio_write_device_frames(stereo, 2, reinterpret_cast<uint8_t*>(out), 2, 32, false);
        EXPECT_EQ(out[1], int32_t(std::llround(-0.25 * 2147483647.0)));
        EXPECT_EQ(out[2], 2147483647);
        EXPECT_EQ(out[3], -2147483647);
    }
}
