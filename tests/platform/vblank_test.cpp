// The timer thread's passes driven by a test clock: blank numbering, causes 2 and 3, the ring
// of blank times and the wake-up targets.
#include "kernel_fixture.h"

namespace {

// Causes in the order their handlers ran. It is global because the handler is a plain function and
// is passed nothing but the cause.
std::vector<int> g_causes;

int record_cause(int cause) {
    g_causes.push_back(cause);
    return 0;
}

class VblankTest : public KernelTest {
protected:
    // The base set-up comes first, then the handlers, and the timer begins at 0, so its first
    // target is one period later.
    void SetUp() override {
        KernelTest::SetUp();
        g_causes.clear();
        for (int cause : {2, 3}) {
            sched_add_intc_handler(cause, nullptr, nullptr, record_cause, 1);
            sched_enable_intc(cause, true);
        }
        vblank_timer_begin(timer, 0);
    }

    // The timer thread's loop with a punctual wake-up at every target.
    void run_until(double end) {
        for (;;) {
            double target = vblank_timer_target(timer);
            if (target > end) break;
            // The clock never goes back, even when a target already lies behind it.
            now = std::max(target, now.load());
            vblank_timer_pass(timer, now);
        }
        // Leaves the clock between blanks if asked: an end of 3.5 periods makes passes at 1, 2 and
        // 3 and stops at 3.5.
        now = end;
    }

    vblank_timer timer;
};

TEST_F(VblankTest, SixtySecondsGive3596Or3597Blanks) {
    run_until(60);
    // 60 s over 1001/60000 s is 3596.4 blanks.
    EXPECT_TRUE(vblank_tick_count() == 3596 || vblank_tick_count() == 3597) << vblank_tick_count();
    ASSERT_EQ(g_causes.size(), 2 * vblank_tick_count());
    // Each blank raises cause 2 and then cause 3, so even places hold 2.
    for (size_t i = 0; i < g_causes.size(); ++i) ASSERT_EQ(g_causes[i], i % 2 == 0 ? 2 : 3) << i;
    EXPECT_NEAR(vblank_last_tick_time(), double(vblank_tick_count()) * vblank_period(), 1e-9);
}

TEST_F(VblankTest, LateTimerRaisesOneBlankAndRestartsFromThen) {
    run_until(0.02);
    ASSERT_EQ(vblank_tick_count(), 1u);
    // At 0.07 s the blanks due at about 0.033, 0.050 and 0.067 s have all passed, yet a single one
    // is raised.
    now = 0.02 + 0.05;  // held up for 50 ms
    vblank_timer_pass(timer, now);
    EXPECT_EQ(vblank_tick_count(), 2u);
    EXPECT_EQ(g_causes, (std::vector<int>{2, 3, 2, 3}));
    EXPECT_DOUBLE_EQ(vblank_last_tick_time(), 2 * vblank_period());  // the scheduled time
    EXPECT_DOUBLE_EQ(vblank_timer_target(timer), 0.07 + vblank_period());
}

TEST_F(VblankTest, BlankAtATime) {
    // A value no blank can have, so the 0 expected below must have been written by the call.
    double time = -1;
    EXPECT_EQ(vblank_tick_at(5, &time), 0u);
    EXPECT_EQ(time, 0.0);
    double p = vblank_period();
    run_until(10.5 * p);
    EXPECT_EQ(vblank_tick_at(3.5 * p, &time), 3u);  // between two blanks: the earlier
    EXPECT_DOUBLE_EQ(time, 3 * p);
    EXPECT_EQ(vblank_tick_at(0.5 * p, &time), 0u);  // before the first, fewer than 32 so far
    EXPECT_EQ(time, 0.0);
    run_until(100.5 * p);
    EXPECT_EQ(vblank_tick_at(100.01 * p, &time), 100u);
    EXPECT_EQ(vblank_tick_at(70.01 * p, &time), 70u);
    // With 100 blanks raised and 32 kept, the oldest is 100 - 31 = 69.
    EXPECT_EQ(vblank_tick_at(10 * p, &time), 69u);  // older than the ring: the oldest kept
    EXPECT_NEAR(time, 69 * p, 1e-9);
}

TEST_F(VblankTest, EarlierDelayOrAlarmWakesTheTimerAtItsOwnDeadline) {
    EXPECT_DOUBLE_EQ(vblank_timer_target(timer), vblank_period());
    sched_set_alarm(50, [](int, uint16_t, void*) {}, nullptr);
    // 50 alarm counts are about 3.2 ms, well before the first blank at 16.7 ms; the 1000 us delay
    // below is earlier still.
    EXPECT_DOUBLE_EQ(vblank_timer_target(timer), 50 / 15734.264);
    run([] { sched_delay_thread(1000); });
    EXPECT_DOUBLE_EQ(vblank_timer_target(timer), 0.001);
}

TEST_F(VblankTest, DisabledCauseLosesBlanksWithoutReplay) {
    sched_enable_intc(2, false);
    run_until(3.5 * vblank_period());
    EXPECT_EQ(g_causes, (std::vector<int>{3, 3, 3}));
    sched_enable_intc(2, true);
    run_until(4.5 * vblank_period());
    // One 2 for the fourth blank and none for the three missed. The count below includes them all
    // the same.
    EXPECT_EQ(g_causes, (std::vector<int>{3, 3, 3, 2, 3}));
    EXPECT_EQ(vblank_tick_count(), 4u);
}

TEST_F(VblankTest, SleepUntilAPassedTimeReturnsAtOnce) {
    now = 2;
    run([&] {
        sleep_until(1);
        note("returned");
    });
    EXPECT_EQ(trace(), (Trace{"returned"}));
}

TEST_F(VblankTest, SleepUntilDelaysThenSpinsTheLastPart) {
    run([&] {
        sleep_until(0.01);
        note("at " + std::to_string(clock_seconds()));
    });
    EXPECT_TRUE(trace().empty());
    // The delay ends 0.8 ms short of the target, and the thread spins through the rest.
    EXPECT_NEAR(sched_earliest_delay(), 0.0092, 2e-6);  // 1 + 9199.99.. us, truncated
    // Past the delay's end but before the target, so the woken thread has to spin.
    now = 0.0095;
    sched_wake_delayed(now);
    while (trace().empty()) now = now + 0.0001;  // the thread spins on the clock
    idle();
    // Skips the three characters of "at ".
    double at = std::stod(trace()[0].substr(3));
    EXPECT_GE(at, 0.01);
}

}  // namespace
