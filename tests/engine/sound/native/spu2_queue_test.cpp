// The timed batch queue: batches applied at their tick's frame, held, late or early, the latency
// estimate and switching timed mode off.
#include <cmath>

#include "engine/sound/native/spu2_fixture.h"

using namespace spu2;

namespace {

double g_now = 0.0;
double test_clock() {
    return g_now;
}

constexpr uint16_t kQueueStart = kRecordKeyOn | kRecordWriteAddress | kRecordWritePitch | kRecordVmixL | kRecordVmixR;

RegisterImage key_on_image(int voice) {
    RegisterImage image{};
    for (int c = 0; c < 2; ++c) image.cores[c].mmix = c == 0 ? 0xFF0 : 0xFFC;
    image.voices[voice] = VoiceRecord{kQueueStart, 0x1000, 0x3FFF, 0x3FFF, 0x1000, 0x000F, 0x1FC0};
    return image;
}

int first_sound(const std::vector<float>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i] != 0.0f) return int(i / 2);
    }
    return -1;
}

}  // namespace

class Spu2QueueTest : public Spu2Test {
protected:
    void SetUp() override {
        Spu2Test::SetUp();
        // A loud looping sample at 0x1000.
        upload_constant_blocks(0x1000, {5, 6}, {4, 3});
        g_now = 10.0;
        set_timed(true, test_clock);
        std::lock_guard lock(get_state().lock);
        get_state().block_size = 0;  // kept across resets: each case starts from no render
    }
    void TearDown() override { set_timed(false, nullptr); }

    std::vector<float> render_block(int n, double time) {
        std::vector<float> out(2 * size_t(n));
        render(out.data(), n, time);
        return out;
    }
    // The same sound rendered untimed with the image applied by hand after `at` frames.
    std::vector<float> reference(const RegisterImage& image, int at, int n) {
        set_timed(false, nullptr);
        reset();
        upload_constant_blocks(0x1000, {5, 6}, {4, 3});
        std::vector<float> out(2 * size_t(n));
        std::lock_guard lock(get_state().lock);
        registers()->clamping_off = 1;
        mix(out.data(), at);
        apply_batch(&image, nullptr);
        mix(out.data() + 2 * at, n - at);
        return out;
    }
};

TEST_F(Spu2QueueTest, BatchIsAppliedAtItsTimePlusTheLatency) {
    // One batch with no delay: latency = block size (0 before the first render) + 48 frames.
    const RegisterImage image = key_on_image(3);
    queue_batch(&image, nullptr, 0, g_now);
    LatencyStats stats;
    latency_stats(&stats);
    EXPECT_DOUBLE_EQ(stats.latency_ms, 1.0);
    EXPECT_EQ(stats.waiting, 1);
    // The block starting at the batch's own time: the batch lands 48 frames in.
    const auto timed = render_block(256, g_now);
    EXPECT_EQ(first_sound(timed), first_sound(reference(image, 48, 256)));
    EXPECT_EQ(timed, reference(image, 48, 256));
}

TEST_F(Spu2QueueTest, LateBatchIsAppliedAtTheNextBlockAndCounted) {
    render_block(256, g_now);  // sets the clock offset
    LatencyStats before;
    latency_stats(&before);
    const RegisterImage image = key_on_image(4);
    // Committed promptly but for a tick 10 ms back: due (latency 256 + 48 frames) before the
    // next block starts.
    g_now = 9.99;
    queue_batch(&image, nullptr, 0, g_now);
    const auto out = render_block(256, 10.0 + 256 / 48000.0);
    LatencyStats after;
    latency_stats(&after);
    EXPECT_EQ(after.late, before.late + 1);
    EXPECT_EQ(after.waiting, 0);
    EXPECT_GE(first_sound(out), 0);
    EXPECT_LT(first_sound(out), 8);  // applied at frame 0, sounding within the interpolation delay
}

TEST_F(Spu2QueueTest, RepeatedKeyOnWaitsATickAfterTheLastOne) {
    const RegisterImage image = key_on_image(5);
    queue_batch(&image, nullptr, 0, g_now);
    queue_batch(&image, nullptr, 0, g_now + 1 / 48000.0);  // a frame later: too soon for the voice
    const uint32_t held_before = get_state().held;
    const uint64_t start = get_state().frames_rendered;
    LatencyStats stats;
    latency_stats(&stats);
    const uint64_t first = start + uint64_t(std::lround(stats.latency_ms * 48.0));
    std::vector<float> out(2 * 2048);
    render(out.data(), 2048, g_now);
    // The first lands latency frames in (its stamp that frame + 1); the second waits 800 more.
    EXPECT_EQ(get_state().held, held_before + 1);
    EXPECT_EQ(get_state().keyon_stamps[0][5], first + 800 + 1);
}

TEST_F(Spu2QueueTest, OlderTimeStampIsTreatedAsThePreviousOne) {
    const RegisterImage image = key_on_image(6);
    queue_batch(&image, nullptr, 0, g_now);
    queue_batch(&image, nullptr, 0, g_now - 5.0);
    std::lock_guard lock(get_state().lock);
    ASSERT_EQ(get_state().queue.size(), 2u);
    EXPECT_EQ(get_state().queue[1].time, g_now);
}

TEST_F(Spu2QueueTest, FullQueueAppliesTheOldestAtOnce) {
    LatencyStats before;
    latency_stats(&before);
    const RegisterImage image = key_on_image(7);
    for (int i = 0; i < 65; ++i) queue_batch(&image, nullptr, 0, g_now);
    LatencyStats after;
    latency_stats(&after);
    EXPECT_EQ(after.waiting, 64);
    EXPECT_EQ(after.applied_early, before.applied_early + 1);
    EXPECT_TRUE(voice_sounding(0, 7));
}

TEST_F(Spu2QueueTest, SwitchingOffAppliesTheQueueAndClampsAgain) {
    EXPECT_EQ(registers()->clamping_off, 1);
    const RegisterImage image = key_on_image(8);
    queue_batch(&image, nullptr, 0, g_now);
    EXPECT_FALSE(voice_sounding(0, 8));
    set_timed(false, nullptr);
    EXPECT_TRUE(voice_sounding(0, 8));
    EXPECT_EQ(registers()->clamping_off, 0);
    LatencyStats stats;
    latency_stats(&stats);
    EXPECT_EQ(stats.waiting, 0);
}

TEST_F(Spu2QueueTest, LatencyFollowsTheRecordedDelays) {
    // Latency in frames after each commit: a rise is taken at once, a fall by 2 % of the gap.
    struct Step {
        double delay_frames;
        double latency_frames;
    };
    const Step steps[] = {
        {48, 96},                     // one delay: its own value + 48
        {10, 96 - (96 - 58) * 0.02},  // smallest of two: 10 + 48
        {4000, 96 - (96 - 58) * 0.02 - (96 - (96 - 58) * 0.02 - 58) * 0.02},  // a stall is not recorded
    };
    const RegisterImage image = key_on_image(9);
    for (const Step& step : steps) {
        queue_batch(&image, nullptr, 0, g_now - step.delay_frames / 48000.0);
        LatencyStats stats;
        latency_stats(&stats);
        EXPECT_NEAR(stats.latency_ms * 48.0, step.latency_frames, 1e-3) << step.delay_frames;
        g_now += 1.0;
    }
    EXPECT_EQ(get_state().delay_count, 2);
}

TEST_F(Spu2QueueTest, FourthLargestDelaySetsTheTarget) {
    const RegisterImage image = key_on_image(9);
    for (double d : {100.0, 400.0, 300.0, 200.0, 500.0}) {
        queue_batch(&image, nullptr, 0, g_now - d / 48000.0);
        g_now += 1.0;
    }
    // Up to the fourth the smallest counts (100); with five, the fourth largest (200) is the
    // measure: 200 + 48.
    LatencyStats stats;
    latency_stats(&stats);
    EXPECT_NEAR(stats.latency_ms * 48.0, 248, 1e-2);
}

TEST_F(Spu2QueueTest, RenderS16ScalesAndClampsTheTimedMix) {
    std::vector<int16_t> out(2 * 300, 1);
    render_s16(out.data(), 300);
    for (int16_t v : out) EXPECT_EQ(v, 0);
}

TEST(Spu2NoMemory, TimedQueueAndRenderRunSilentWithoutSoundMemory) {
    shutdown();
    fail_next_allocation_for_test();
    reset();
    EXPECT_FALSE(available());
    set_timed(true, test_clock);
    const RegisterImage image = key_on_image(2);
    queue_batch(&image, nullptr, 0, g_now);
    std::vector<float> out(2 * 512, 1.0f);
    render(out.data(), 512, g_now);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    set_timed(false, nullptr);
    reset();  // tries again for sound memory
    EXPECT_TRUE(available());
}
