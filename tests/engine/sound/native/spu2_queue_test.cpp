// The timed batch queue: batches applied at their tick's frame, held, late or early, the latency
// estimate and switching timed mode off.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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

    // Timed mode needs both the wish and a clock: otherwise batches apply at once and the mixer
    // clamps.
    struct Case {
        bool on;
        double (*clock)();
    } cases[] = {{false, test_clock}, {true, nullptr}};
    for (const Case& c : cases) {
        set_timed(c.on, c.clock);
        EXPECT_EQ(registers()->clamping_off, 0) << c.on;
        const RegisterImage other = key_on_image(12);
        queue_batch(&other, nullptr, 0, g_now);
        EXPECT_TRUE(voice_sounding(0, 12)) << c.on;
        reset();
        upload_constant_blocks(0x1000, {5, 6}, {4, 3});
    }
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

TEST_F(Spu2QueueTest, FourthLargestOfAFullerHistorySetsTheTarget) {
    // Twelve delays in no order; the target is their fourth largest + the block size (none yet)
    // + 48, reached by rises at once and falls of 2 % of the gap.
    const double delays[] = {700, 120, 950, 40, 610, 1300, 5, 880, 300, 1200, 75, 450};
    std::vector<double> seen;
    double latency = 0.0;
    const RegisterImage image = key_on_image(9);
    for (double d : delays) {
        queue_batch(&image, nullptr, 0, g_now - d / 48000.0);
        g_now += 1.0;
        seen.push_back(d);
        std::vector<double> sorted = seen;
        std::sort(sorted.begin(), sorted.end(), std::greater<double>());
        const double q = sorted.size() >= 4 ? sorted[3] : sorted.back();
        const double target = q + 48;
        latency = target > latency ? target : latency - (latency - target) * 0.02;
        LatencyStats stats;
        latency_stats(&stats);
        EXPECT_NEAR(stats.latency_ms * 48.0, latency, 1e-2) << "after the delay " << d;
    }
}

// A batch due between two frames lands on the nearest, also when it falls within the first
// frame of a block; one due more than a frame before the block lands on its first frame and
// counts as late.
TEST_F(Spu2QueueTest, BatchLandsOnTheNearestFrame) {
    render_block(256, g_now);  // the clock offset: frame count - 10 s
    const double offset = get_state().clock_offset;
    struct Case {
        double due;  // frames after the block's start
        int lands;
        bool late;
    } cases[] = {{0.3, 0, false}, {0.7, 1, false}, {5.4, 5, false}, {5.7, 6, false}, {-0.7, 0, false},
                 {-1.5, 0, true}};
    for (const Case& c : cases) {
        const double start = double(get_state().frames_rendered);
        // Stamped now, so the latency is the 256-frame blocks + 48.
        const double time = (start + c.due - offset - (256 + 48)) / 48000.0;
        g_now = time;
        const RegisterImage image = key_on_image(11);
        queue_batch(&image, nullptr, 0, time);
        const uint32_t late = get_state().late;
        render_block(256, (start - offset) / 48000.0);
        EXPECT_EQ(double(get_state().keyon_stamps[0][11]), start + c.lands + 1) << c.due;
        EXPECT_EQ(get_state().late, late + (c.late ? 1 : 0)) << c.due;
        for (int k = 1; k <= 4; ++k) render_block(256, (start + 256 * k - offset) / 48000.0);  // past the hold
    }
}

// The latency follows the last 240 delays only: four large ones fall out of the history one by
// one as newer ones come, and the measure drops once fewer than four are left.
TEST_F(Spu2QueueTest, DelayHistoryHoldsTheLast240) {
    std::vector<double> delays(4, 1000.0);
    delays.insert(delays.end(), 240, 10.0);
    std::vector<double> ring;
    double latency = 0.0;
    const RegisterImage image = key_on_image(9);
    for (size_t i = 0; i < delays.size(); ++i) {
        queue_batch(&image, nullptr, 0, g_now - delays[i] / 48000.0);
        g_now += 1.0;
        ring.push_back(delays[i]);
        if (ring.size() > 240) ring.erase(ring.begin());
        std::vector<double> sorted = ring;
        std::sort(sorted.begin(), sorted.end(), std::greater<double>());
        const double target = (sorted.size() >= 4 ? sorted[3] : sorted.back()) + 48;  // no block rendered
        latency = target > latency ? target : latency - (latency - target) * 0.02;
        if (i >= 239) {
            LatencyStats stats;
            latency_stats(&stats);
            EXPECT_NEAR(stats.latency_ms * 48.0, latency, 1e-2) << "after " << i + 1 << " delays";
        }
    }
    EXPECT_LT(latency, 1000.0);  // the large ones are gone
}

// A time stamp of 0 or more is the tick's own time, however early; a negative one means now.
TEST_F(Spu2QueueTest, NegativeTimeStampMeansNow) {
    const RegisterImage image = key_on_image(6);
    queue_batch(&image, nullptr, 0, 0.25);
    queue_batch(&image, nullptr, 0, -1.0);
    std::lock_guard lock(get_state().lock);
    ASSERT_EQ(get_state().queue.size(), 2u);
    EXPECT_EQ(get_state().queue[0].time, 0.25);
    EXPECT_EQ(get_state().queue[1].time, g_now);
}

TEST_F(Spu2QueueTest, RenderS16ScalesAndClampsTheTimedMix) {
    std::vector<int16_t> out(2 * 300, 1);
    render_s16(out.data(), 300);
    for (int16_t v : out) EXPECT_EQ(v, 0);

    // A known signal through the side stream, at unity master volume (bit 15 of core 1's raw
    // register) and half the music volume: each sample x 0.5 reaches the mix, which leaves as
    // x 32768 clamped to 16 bits. Values whose products are whole numbers, and both limits.
    {
        std::lock_guard lock(get_state().lock);
        registers()->cores[1].master_left_raw = registers()->cores[1].master_right_raw = 0x8000;
    }
    set_music_volume(0x4000);
    pcm_stream_open(48000, 2);
    pcm_stream_start();
    const float values[] = {0.25f, -0.5f, 3.0f / 16384, 32767.0f / 16384, -2.0f, 2.0f, 4.0f, -4.0f, 1.0f};
    constexpr int kFrames = 600;  // pieces of 256, 256 and 88
    std::vector<float> in(2 * size_t(kFrames + 2));
    for (int i = 0; i < kFrames + 2; ++i) {
        in[2 * size_t(i)] = values[i % 9];
        in[2 * size_t(i) + 1] = -values[(i + 4) % 9];
    }
    ASSERT_EQ(pcm_stream_push_float(in.data(), kFrames + 2), kFrames + 2);
    std::vector<int16_t> pcm(2 * size_t(kFrames));
    render_s16(pcm.data(), kFrames);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double v = double(in[i]) * 0.5 * 32768.0;
        const double expected = v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v;
        ASSERT_EQ(double(pcm[i]), expected) << "sample " << i;
    }
    pcm_stream_close();
}

// The offset between the output's frame count and the sound clock follows jitter by 1 % a
// block, and jumps to a new reading at once when the two disagree by more than 2400 frames
// (50 ms) either way; batches land by it.
TEST_F(Spu2QueueTest, ClockOffsetSmoothsJitterAndResynchronisesAfterAJump) {
    constexpr double kBase = -480000.0;  // frame 0 at 10 s on the clock
    // Each block's clock reading, as its deviation in frames from the steady base.
    const double deviations[] = {0, 48, -24, 100, 3000, 3000 + 2390, 3000 - 2410, 0};
    double model = 0.0;
    bool set = false;
    auto reading = [&](double frames_before, double deviation) {
        const double time = (frames_before - kBase - deviation) / 48000.0;
        const double off = frames_before - time * 48000.0;
        if (!set || std::abs(off - model) > 2400.0) {
            model = off;
            set = true;
        } else {
            model += (off - model) * 0.01;
        }
        return time;
    };
    for (double d : deviations) {
        const double frames = double(get_state().frames_rendered);
        const double time = reading(frames, d);
        render_block(256, time);
        EXPECT_NEAR(get_state().clock_offset, model, 1e-6) << "deviation " << d;
    }

    // A batch stamped 100 frames into the next block plays latency frames later by the offset:
    // latency = no delay + the 256-frame blocks + 48.
    const double frames = double(get_state().frames_rendered);
    const double time = reading(frames, 0.0);
    g_now = time + 100 / 48000.0;
    const RegisterImage image = key_on_image(10);
    queue_batch(&image, nullptr, 0, g_now);
    render_block(1024, time);
    const double due = g_now * 48000.0 + model + 256 + 48;
    ASSERT_LT(due, frames + 1024);
    EXPECT_EQ(double(get_state().keyon_stamps[0][10]), std::floor(due + 0.5) + 1);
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

// The longest wait for the sound lock, in milliseconds, given once: the next reading starts again
// from 0. The output's thread waits here while the lock is held for 40 ms.
TEST_F(Spu2QueueTest, TheLongestLockWaitIsTakenOnceInMilliseconds) {
    take_max_wait();
    std::atomic<bool> waiting{false};
    std::thread output;
    {
        std::lock_guard lock(get_state().lock);
        output = std::thread([&] {
            waiting = true;
            render(nullptr, 0, 0.0);
        });
        while (!waiting) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    output.join();
    const double first = take_max_wait();
    EXPECT_GE(first, 20.0);
    EXPECT_LT(first, 10000.0);
    EXPECT_EQ(take_max_wait(), 0.0);
}
