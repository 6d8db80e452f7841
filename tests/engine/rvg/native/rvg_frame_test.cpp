/*
 * Sends recorded frames through the executor and checks which thread ran them, which commands came
 * out and in which floating-point mode. A frame is begun, filled, ended and then kicked; an
 * observer registered with the executor copies what is walked. The tests call rvg_executor_wait
 * before reading those copies, except where the kick itself is expected to have run the frame or a
 * held frame is being watched. The executor outlives each test, so a test that switches its thread
 * off starts it again before ending. The later tests call the timing sums, the cycle clock and the
 * small utilities directly, without frames.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_frame_stats.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/record/rvg_util.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

// Bounds both waits in the observer, so a hand-off that never happens ends in a failed check
// instead of a hung run. It also means that a held frame goes on by itself after this time.
constexpr auto kBound = std::chrono::seconds(30);

// What the executor did with each frame: the thread it ran on and the commands it walked.
struct SeenFrame {
    std::thread::id thread;
    std::vector<RvgCommand> commands;
    // Parallel to commands: 0 for the frame's own list, one more for each sub-call entered.
    std::vector<int> depths;
    std::vector<float> design;  // the "design" values, which tests use to tell frames apart
    // Starts at a value no test expects, so a mode that was never read cannot pass for the
    // renderer's 0.
    uint32_t fp_mode = 0xFFFFFFFFu;
};

// The callbacks run on whichever thread executes the frame while the test reads from its own, so
// one mutex guards all the state. A frame is gathered in current_ and reaches frames_ only when it
// closes, so frames() never returns one that is half walked.
class Observer : public RvgExecObserver {
public:
    void frameOpen() override {
        std::unique_lock<std::mutex> lock(mutex_);
        // The thread id and the floating-point mode belong to the calling thread, so both have to
        // be read here, inside the callback.
        current_ = SeenFrame{std::this_thread::get_id(), {}, {}, {}, rvg_fp_current()};
        ++opened_;
        changed_.notify_all();
        // Waiting releases the mutex, so the test can still call frames() or hold(false) while the
        // frame is parked. The count was raised and announced just before, which lets waitOpened
        // return during a hold.
        changed_.wait_for(lock, kBound, [this] { return !hold_; });
    }
    void command(const RvgCommand& c, int depth) override {
        std::lock_guard<std::mutex> lock(mutex_);
        current_.commands.push_back(c);
        current_.depths.push_back(depth);
        if (c.kind == RVG_DESIGN) {
            float v;
            std::memcpy(&v, c.payload, 4);
            current_.design.push_back(v);
        }
    }
    void frameClose() override {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(current_);
        changed_.notify_all();
    }

    void hold(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = on;
        changed_.notify_all();
    }
    // Counts since the observer was made, not since the last call: the second frame of a test is
    // waited for with 2. Gives false when the bound runs out.
    bool waitOpened(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return opened_ >= n; });
    }
    std::vector<SeenFrame> frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    int opened() {
        std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    int opened_ = 0;
    SeenFrame current_;
    std::vector<SeenFrame> frames_;
};

// GoogleTest builds a new fixture object for each test, so the observer's counts start at zero
// every time, while the executor is shared by the whole suite.
class FrameHandOff : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        set_env("KZ8PC_EXEC_THREAD", nullptr);
        rvg_native_init();
    }
    void SetUp() override {
        rvg_executor_wait();
        rvg_exec_set_observer(&observer);
        ASSERT_TRUE(rvg_executor_running());
    }
    void TearDown() override {
        // Released before the wait, or a frame still parked in frameOpen would keep the wait going
        // until the bound. The observer is taken away only after the executor is idle, because it
        // is destroyed with the fixture.
        observer.hold(false);
        rvg_executor_wait();
        rvg_exec_set_observer(nullptr);
    }
    static void recordFrame(float id) {
        rvg_frame_begin();
        rvg_record_design(id, id);
        rvg_frame_end();
    }
    Observer observer;
};

TEST_F(FrameHandOff, GameRecordsTheNextFrameWhileTheExecutorRunsOne) {
    observer.hold(true);
    recordFrame(1.0f);
    rvg_frame_kick();
    ASSERT_TRUE(observer.waitOpened(1));

    // The executor is inside frame 1; frame 2 is recorded and ended meanwhile.
    rvg_frame_begin();
    // A hundred commands against the single one of frame 1, so a mix-up of the two lists would
    // show in the sizes checked below.
    for (int i = 0; i < 100; ++i) rvg_record_design(2.0f, 2.0f);
    rvg_frame_end();
    EXPECT_TRUE(observer.frames().empty()) << "frame 1 is still executing";

    observer.hold(false);
    rvg_frame_kick();  // waits for frame 1, then hands frame 2 over
    rvg_executor_wait();
    auto frames = observer.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NE(frames[0].thread, std::this_thread::get_id());
    EXPECT_NE(frames[1].thread, std::this_thread::get_id());
    EXPECT_EQ(frames[0].design, std::vector<float>{1.0f});
    EXPECT_EQ(frames[1].design.size(), 100u);
    EXPECT_TRUE(rvg_executing_list().offsets.empty()) << "the executed list is emptied";
}

// Ending a frame does not queue it: the second one ended before the kick replaces the first, so
// only the design value 2 is seen.
TEST_F(FrameHandOff, OnlyTheLastEndedFrameIsKicked) {
    recordFrame(1.0f);
    recordFrame(2.0f);
    rvg_frame_kick();
    rvg_executor_wait();
    rvg_frame_kick();  // nothing ready: only waits
    rvg_executor_wait();
    auto frames = observer.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].design, std::vector<float>{2.0f});
}

TEST_F(FrameHandOff, AReadbackTheGameWaitsForExecutesAtTheKick) {
    static uint8_t pixels[64];
    rvg_frame_begin();
    rvg_record_readback(0x100, 1, 0, 0, 0, 4, 4, pixels, nullptr, 0, 0);
    rvg_frame_end();
    rvg_frame_kick();
    // Read without waiting for the executor: the kick must already have run the frame on this
    // thread.
    auto frames = observer.frames();
    ASSERT_EQ(frames.size(), 1u) << "executed before the kick returned";
    EXPECT_EQ(frames[0].thread, std::this_thread::get_id());

    // An asynchronous readback without a callback does not hold the game.
    observer.hold(true);
    rvg_frame_begin();
    rvg_readback_async_next();
    rvg_record_readback(0x100, 1, 0, 0, 0, 4, 4, pixels, nullptr, 0, 0);
    rvg_frame_end();
    rvg_frame_kick();
    // The frame must have opened before the next check means anything; it is then parked ahead of
    // its first command, so the finished count stays at 1.
    ASSERT_TRUE(observer.waitOpened(2));
    EXPECT_EQ(observer.frames().size(), 1u);
    observer.hold(false);
    rvg_executor_wait();
    ASSERT_EQ(observer.frames().size(), 2u);
    EXPECT_NE(observer.frames()[1].thread, std::this_thread::get_id());

    // With a callback it does.
    rvg_frame_begin();
    rvg_readback_async_next();
    // The callback does nothing; its presence alone makes the kick run the frame on this thread,
    // although the readback is marked asynchronous.
    rvg_record_readback(0x100, 1, 0, 0, 0, 4, 4, pixels, [](uint32_t, uint32_t) {}, 0, 0);
    rvg_frame_end();
    rvg_frame_kick();
    ASSERT_EQ(observer.frames().size(), 3u);
    EXPECT_EQ(observer.frames()[2].thread, std::this_thread::get_id());
}

TEST_F(FrameHandOff, FramesRunInTheRenderersFloatingPointModeAndTheGameKeepsItsOwn) {
    const uint32_t game_mode = 0x6000u | 0x8000u;  // round toward zero, flush to zero
    // Used here for its return value, the mode in force before the test, which is put back once
    // both kicks are done.
    uint32_t before = rvg_fp_enter();
    rvg_fp_restore(game_mode);
    recordFrame(1.0f);
    rvg_frame_kick();
    EXPECT_EQ(rvg_fp_current(), game_mode);
    rvg_frame_begin();
    // A readback that is not asynchronous brings the frame onto this thread, so the renderer's
    // mode is entered here and has to be undone before the kick returns.
    rvg_record_readback(0x100, 1, 0, 0, 0, 4, 4, nullptr, nullptr, 0, 0);
    rvg_frame_end();
    rvg_frame_kick();  // runs here, on the game thread
    EXPECT_EQ(rvg_fp_current(), game_mode);
    rvg_fp_restore(before);
    rvg_executor_wait();
    auto frames = observer.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].fp_mode, 0u);
    EXPECT_EQ(frames[1].fp_mode, 0u);
    EXPECT_EQ(frames[1].thread, std::this_thread::get_id());
}

TEST_F(FrameHandOff, WithoutTheExecutorThreadEveryFrameRunsAtTheKick) {
    LogCapture log;
    set_env("KZ8PC_EXEC_THREAD", "0");
    // The variable is read at each start, so calling this again is how a running program changes
    // between the two ways of executing.
    rvg_executor_start();
    set_env("KZ8PC_EXEC_THREAD", nullptr);
    EXPECT_TRUE(log.contains("rvg: no executor thread (KZ8PC_EXEC_THREAD=0): a frame executes at the kick"));
    EXPECT_FALSE(rvg_executor_running());

    for (int i = 1; i <= 3; ++i) {
        recordFrame(float(i));
        rvg_frame_kick();
        // No wait comes before this: frame i must be finished when its kick returns, so the count
        // equals i on every pass.
        auto frames = observer.frames();
        ASSERT_EQ(frames.size(), size_t(i));
        EXPECT_EQ(frames.back().thread, std::this_thread::get_id());
        EXPECT_EQ(frames.back().design, std::vector<float>{float(i)});
    }
    rvg_executor_wait();  // returns at once

    // Any other value keeps the thread.
    for (const char* value : {"1", "yes", ""}) {
        set_env("KZ8PC_EXEC_THREAD", value);
        rvg_executor_start();
        EXPECT_TRUE(rvg_executor_running()) << value;
    }
    set_env("KZ8PC_EXEC_THREAD", nullptr);
    EXPECT_TRUE(log.contains("rvg: the executor thread runs each frame's list while the game thread goes on"));
}

TEST_F(FrameHandOff, SwitchingTheExecutorOffWaitsForTheFrameItRuns) {
    observer.hold(true);
    recordFrame(9.0f);
    rvg_frame_kick();
    ASSERT_TRUE(observer.waitOpened(1));

    // The frame is let go only once the switch has returned, or after a bound long enough for a
    // switch that waits to be seen waiting.
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    // A switch that waits is still blocked when the 300 ms run out; the frame is then let go and
    // the switch returns with 1 frame finished. A switch that does not wait returns while the
    // frame is parked and finds 0.
    std::thread releaser([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return returned; });
        observer.hold(false);
    });
    set_env("KZ8PC_EXEC_THREAD", "0");
    rvg_executor_start();
    // Taken before returned is set; read later, it could count a frame that the releaser had let
    // go in the meantime and hide a switch that did not wait.
    size_t finished_at_return = observer.frames().size();
    {
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
    }
    changed.notify_all();
    releaser.join();
    set_env("KZ8PC_EXEC_THREAD", nullptr);
    EXPECT_EQ(finished_at_return, 1u) << "the executor was switched off while it ran a frame";
    EXPECT_FALSE(rvg_executor_running());
    // Starts the thread again with the variable cleared, since SetUp of the next test requires it
    // to be running.
    rvg_executor_start();
    EXPECT_TRUE(rvg_executor_running());
}

// Adding 0x100 twice gives one marker, removing 0x200 cancels its entry, and removing 0x999, which
// was never added, changes nothing. That leaves 0x100 and 0x300, in the order they were first
// added.
TEST_F(FrameHandOff, ReleasedBlocksBecomeOneMarkerEach) {
    rvg_frame_begin();
    rvg_pending_target_add(0x100);
    rvg_pending_target_add(0x200);
    rvg_pending_target_add(0x100);
    rvg_pending_target_add(0x300);
    rvg_pending_target_remove(0x200);  // allocated again in the same frame
    rvg_pending_target_remove(0x999);
    // The markers go to the frame even while a sub-list is open.
    rvg_sublist_begin(0xAB);
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();

    auto frames = observer.frames();
    ASSERT_EQ(frames.size(), 1u);
    std::vector<uint32_t> blocks;
    for (const auto& c : frames[0].commands) {
        // Checked before the copy, because the payload is read as an RvgTargetPayload only for
        // this kind of command.
        ASSERT_EQ(c.kind, RVG_TARGET);
        RvgTargetPayload t;
        std::memcpy(&t, c.payload, sizeof(t));
        EXPECT_EQ(t.width, -1);
        EXPECT_EQ(t.height, -1);
        EXPECT_EQ(t.buffer_width, 0u);
        EXPECT_EQ(t.scale_x, 0.0f);
        blocks.push_back(t.block);
    }
    EXPECT_EQ(blocks, (std::vector<uint32_t>{0x100, 0x300}));

    // The list starts empty again next frame.
    recordFrame(1.0f);
    rvg_frame_kick();
    rvg_executor_wait();
    // The one command is the design record, so no marker from the frame before was sent again.
    EXPECT_EQ(observer.frames()[1].commands.size(), 1u);
}

// The frame's first call is seen at depth 0, then the sub-list's design and its call to itself at
// depths 1 to 4. The call seen at depth 4 is not followed, which gives four 5s. The call to 0x7777
// is seen at depth 0 and enters nothing, and the walk goes on to the 6.
TEST_F(FrameHandOff, SubCallsRunInPlaceAndStopFourDeep) {
    rvg_frame_begin();
    rvg_sublist_begin(0x10);
    rvg_record_design(5.0f, 5.0f);
    rvg_record_subcall(0x10);  // calls itself
    rvg_sublist_end();
    rvg_record_subcall(0x10);
    rvg_record_subcall(0x7777);  // never recorded
    rvg_record_design(6.0f, 6.0f);
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();
    auto frames = observer.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].design, (std::vector<float>{5, 5, 5, 5, 6}));
    EXPECT_EQ(frames[0].depths, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 4, 4, 0, 0}));
}

TEST_F(FrameHandOff, TheWindowRatioStandsInForAnUnsetDisplayRatio) {
    struct RatioObserver : Observer {
        float ratio = -1;
        uint8_t span = 9;
        void frameClose() override {
            // Asked for inside the callback, while the frame is still the executing one; the base
            // class then files the frame as usual.
            ratio = rvg_executing_display_ratio();
            span = rvg_executing_span();
            Observer::frameClose();
        }
    } seen;
    rvg_exec_set_observer(&seen);
    rvg_window_ratio_set(16.0f / 9.0f);
    recordFrame(1);
    rvg_frame_kick();
    rvg_executor_wait();
    EXPECT_FLOAT_EQ(seen.ratio, 16.0f / 9.0f);
    EXPECT_EQ(seen.span, 0);

    rvg_frame_begin();
    // A ratio set on the frame itself wins over the window's, which is still 16:9 here.
    rvg_frame_display_set(3.0f, 1);
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();
    EXPECT_FLOAT_EQ(seen.ratio, 3.0f);
    EXPECT_EQ(seen.span, 1);
    rvg_window_ratio_set(0.0f);
}

TEST(FrameTiming, StatsIntervalAndCycleClock) {
    struct Case {
        const char* value;
        int interval;
    } cases[] = {{nullptr, 600}, {"", 600}, {"0", 600}, {"-5", 600}, {"abc", 600}, {"12x", 600}, {"1", 1}, {"120", 120}};
    // Only a whole positive number is taken: "12x" is not cut down to 12 but falls back to 600, as
    // zero and negative values do.
    for (const auto& c : cases) EXPECT_EQ(rvg_stats_interval(c.value), c.interval) << (c.value ? c.value : "unset");

    // Counter at 1000 counts a second.
    RvgCycleClock clock;
    EXPECT_LT(clock.toMs(500, 1000, 10000, 1000.0), 0.0) << "the first call only notes the clocks";
    // 199 ms after the first call. A refused call leaves the noted clocks alone: the last call
    // still measures from 1000 and 10000, which gives its 1,000,000 cycles.
    EXPECT_LT(clock.toMs(500, 1199, 20000, 1000.0), 0.0) << "before 200 ms";
    EXPECT_LT(clock.toMs(500, 2000, 10000, 1000.0), 0.0) << "the time-stamp counter did not move";
    // 1000 ms for 1,000,000 cycles: 500 cycles are 0.5 ms.
    EXPECT_DOUBLE_EQ(clock.toMs(500, 2000, 1010000, 1000.0), 0.5);
}

TEST(FrameTiming, ExecutedFramesCountOnceAndTheStatsLineComesEveryNFrames) {
    set_env("KZ8PC_RVG_STATS", "2");
    RvgFrameStats stats;
    LogCapture log;
    // Over the two frames, the intervals 16 and 18 give 17.00 and the execute times 10 and 6 give
    // 8.00. The single present of 2 is spread over both frames, hence 1.00. The GPU time of -1
    // means no measurement and is left out, so that mean stays at 4.00.
    stats.kicked(16.0, false);
    stats.recorded(1.0, false);
    stats.presented(2.0);
    stats.addGpu(4.0);
    stats.executed(10.0, -1.0, 3.0, false);
    stats.count(0.0, false);
    stats.count(0.0, false);
    EXPECT_EQ(stats.counted(), 1) << "an executed frame counts once";
    stats.kicked(18.0, false);
    stats.recorded(3.0, false);
    stats.executed(6.0, 4.0, 1.0, false);
    stats.count(2.0, true);
    set_env("KZ8PC_RVG_STATS", nullptr);
    EXPECT_TRUE(log.contains("rvg time (ms, mean / max over 2 frames): frame 17.00 / 18.00, record 2.00 / 3.00, "
                             "execute 8.00 / 10.00, present 1.00 / 2.00, GPU 4.00 / 4.00"))
        << log.text();
    EXPECT_EQ(stats.counted(), 0) << "the sums start again";
}

// A race's two warm-up frames behind its loading picture between shown frames: the line holds
// the shown frames alone, without the warm-up's seconds nor the interval that spans them.
TEST(FrameTiming, WarmUpFramesAreLeftOutOfTheStatsLine) {
    // Three shown frames fill the interval, yet only two intervals count: (16 + 20) / 2 is 18, the
    // 5010 being dropped although its own frame is shown. The record times are divided by three:
    // (1 + 3 + 5) / 3 is 3.
    set_env("KZ8PC_RVG_STATS", "3");
    RvgFrameStats stats;
    LogCapture log;
    struct Frame {
        double interval, record, execute;
        bool warm_up;
    } frames[] = {
        {16.0, 1.0, 10.0, false},       // a menu frame
        {5000.0, 40.0, 18000.0, true},  // the interval spans the loading
        {90.0, 2.0, 5000.0, true},
        {5010.0, 3.0, 6.0, false},  // the first shown frame: its interval spans the second warm-up frame
        {20.0, 5.0, 8.0, false},
    };
    for (const Frame& f : frames) {
        stats.recorded(f.record, f.warm_up);
        stats.kicked(f.interval, f.warm_up);
        stats.executed(f.execute, -1.0, 0.0, f.warm_up);
        // Called for warm-up frames too; if they were counted, the line would already come at the
        // third frame, which the check below would catch.
        stats.count(0.0, true);
        if (f.warm_up) {
            EXPECT_FALSE(log.contains("rvg time")) << "no line at a warm-up frame";
        }
    }
    set_env("KZ8PC_RVG_STATS", nullptr);
    // Shown frames: intervals 16 and 20, records 1, 3, 5, executes 10, 6, 8.
    EXPECT_TRUE(log.contains("rvg time (ms, mean / max over 3 frames): frame 18.00 / 20.00, record 3.00 / 5.00, "
                             "execute 8.00 / 10.00, present 0.00 / 0.00, GPU 0.00 / 0.00"))
        << log.text();
}

TEST(RendererUtilities, LogOnceAndAtomics) {
    LogCapture log;
    rvg_log_once("rvg-test-key", "rvg: first %d", 1);
    // The key alone decides, so this call prints nothing although its text would differ.
    rvg_log_once("rvg-test-key", "rvg: first %d", 2);
    rvg_log_once_text("rvg-test-other", "rvg: other");
    rvg_log_once_text("rvg-test-other", "rvg: other");
    auto lines = log.lines();
    int first = 0, other = 0;
    for (const auto& line : lines) {
        first += line.find("rvg: first") != std::string::npos;
        other += line.find("rvg: other") != std::string::npos;
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(other, 1);
    EXPECT_TRUE(log.contains("rvg: first 1"));

    // One more carries into the upper half, so an addition or a read of only 32 bits would give 0.
    // The addition returns the value from before it.
    volatile uint64_t counter = 0xFFFFFFFFull;
    EXPECT_EQ(rvg_atomic_add64(&counter, 1), 0xFFFFFFFFull);
    EXPECT_EQ(rvg_atomic_read64(&counter), 0x100000000ull);
    EXPECT_NE(rvg_cycle_counter(), 0u);
}

TEST(RendererUtilities, RendererFloatingPointModeIsNearestWithDenormalsKept) {
    uint32_t before = rvg_fp_current();
    uint32_t game = rvg_fp_enter();
    EXPECT_EQ(game, before);
    EXPECT_EQ(rvg_fp_current(), 0u);
    rvg_fp_restore(0x6000u | 0x8000u);  // the game's own: round toward zero, flush to zero
    uint32_t saved = rvg_fp_enter();
    EXPECT_EQ(saved, 0x6000u | 0x8000u);
    // Below the smallest normal float, about 1.18e-38, so flush to zero would turn the product
    // into 0. The volatile makes the multiplication happen at run time, under the mode being
    // tested.
    volatile float tiny = 1e-39f;
    EXPECT_NE(tiny * 1.0f, 0.0f) << "denormals kept inside the renderer";
    // The mode belongs to the thread, which goes on to run whatever tests follow, so it is put
    // back.
    rvg_fp_restore(before);
    EXPECT_EQ(rvg_fp_current(), before);
}

}  // namespace
