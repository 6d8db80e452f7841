// Semaphores, sleep and wake-up, delays, interrupt handlers, the interrupt lock and alarms.
#include <thread>

#include "kernel_fixture.h"
#include "support/log_capture.h"

namespace {

// The struct starts zeroed and the call's result is dropped, so a count of 0 alone does not prove
// that the semaphore exists.
sched_sema_info sema_of(int id) {
    sched_sema_info info{};
    sched_sema_status(id, &info);
    return info;
}

// A null info pointer asks for the return code alone. The cast makes it unsigned like the state
// codes, so -1 for a missing thread becomes 4294967295.
uint32_t status_code_of(int id) { return uint32_t(sched_thread_status(id, nullptr)); }

// With a start of 0 and a maximum of 1, the first signal fits and the second is refused without
// changing the count. The wait then takes the count back to 0, so the poll gives -1 where a wait
// would block.
TEST_F(KernelTest, SemaphoreCountsUpToItsMaximum) {
    run([&] {
        int sema = sched_create_sema(0, 1);
        EXPECT_EQ(sched_signal_sema(sema, 1), sema);
        EXPECT_EQ(sema_of(sema).count, 1);
        EXPECT_EQ(sched_signal_sema(sema, 1), -1);
        EXPECT_EQ(sched_wait_sema(sema), sema);  // takes the count without blocking
        EXPECT_EQ(sched_poll_sema(sema), -1);
        sched_signal_sema(sema, 1);
        EXPECT_EQ(sched_poll_sema(sema), sema);
        // A maximum of 0 means no limit: 5 plus three signals gives 8, while the initial value
        // stays 5.
        int unlimited = sched_create_sema(5, 0);
        for (int i = 0; i < 3; ++i) sched_signal_sema(unlimited, 1);
        EXPECT_EQ(sema_of(unlimited).count, 8);
        EXPECT_EQ(sema_of(unlimited).initial, 5);
        note("done");
    });
    EXPECT_EQ(trace(), (Trace{"done"}));
}

// Lower numbers are more urgent. The waiters at 20 cannot interrupt the signalling thread at 10,
// so their notes come after its own, in the order in which they began to wait.
TEST_F(KernelTest, SignalHandsTheUnitToTheFirstWaiter) {
    run([&] {
        int sema = sched_create_sema(0, 0);
        for (const char* name : {"w1", "w2", "w3"}) {
            spawn(
                [&, sema, name] {
                    int result = sched_wait_sema(sema);
                    note(std::string(name) + (result == sema ? " got it" : " failed"));
                },
                20);
        }
        // Id 0 is the caller. At 30 it lets the three threads at 20 run until they block; back at
        // 10 it keeps the processor through both signals.
        sched_change_priority(0, 30, 1);  // all three wait
        sched_change_priority(0, 10, 1);
        EXPECT_EQ(sema_of(sema).waiting, 3);
        sched_signal_sema(sema, 1);
        sched_signal_sema(sema, 1);
        // A signal with a waiter present passes the unit straight on, so the count stays 0. Two
        // signals serve w1 and w2, and w3 is still blocked when the body ends.
        EXPECT_EQ(sema_of(sema).count, 0);
        EXPECT_EQ(sema_of(sema).waiting, 1);
        note("signalled twice");
    },
        10);
    EXPECT_EQ(trace(), (Trace{"signalled twice", "w1 got it", "w2 got it"}));
}

// The waiters at 5 outrank the deleting thread at 10, so they run as soon as the deletion makes
// them ready. That is why all three results appear before "deleted".
TEST_F(KernelTest, DeletingASemaphoreReleasesItsWaitersInOrder) {
    run([&] {
        int sema = sched_create_sema(0, 0);
        for (const char* name : {"w1", "w2", "w3"}) {
            spawn(
                [&, sema, name] {
                    int result = sched_wait_sema(sema);
                    note(std::string(name) + " " + std::to_string(result));
                },
                5);  // each blocks at once
        }
        EXPECT_EQ(sched_delete_sema(sema), sema);
        note("deleted");
        EXPECT_EQ(sched_delete_sema(sema), -1);
        // A deleted id is refused by each call. The wait in particular must return -1, since
        // nothing could end a block on a semaphore that is gone.
        EXPECT_EQ(sched_signal_sema(sema, 1), -1);
        EXPECT_EQ(sched_wait_sema(sema), -1);
    },
        10);
    EXPECT_EQ(trace(), (Trace{"w1 -1", "w2 -1", "w3 -1", "deleted"}));
}

// Ids are handed out from 1 upwards, and a freed id is used again: with the table full, deleting
// 500 makes 500 the next result. The assertion stops the loop at the first wrong id.
TEST_F(KernelTest, SemaphoreTableHas1023Slots) {
    for (int i = 1; i <= 1023; ++i) ASSERT_EQ(sched_create_sema(0, 0), i);
    EXPECT_EQ(sched_create_sema(0, 0), -1);
    EXPECT_EQ(sched_delete_sema(500), 500);
    EXPECT_EQ(sched_create_sema(0, 0), 500);
    // These ids lie just outside 1 to 1023 or are negative. The second argument is 0 here, outside
    // game threads and in handlers, and 1 in calls from game threads.
    for (int id : {0, 1024, -1}) EXPECT_EQ(sched_signal_sema(id, 0), -1);
}

// The test's own thread is not a game thread and cannot be descheduled, so an empty semaphore
// gives -1 and a log line instead of a block.
TEST_F(KernelTest, WaitOutsideAGameThreadIsRefused) {
    LogCapture log;
    int sema = sched_create_sema(0, 0);
    EXPECT_EQ(sched_wait_sema(sema), -1);
    EXPECT_EQ(log.lines(), (Trace{"sched: WaitSema(1) outside a game thread would block; ignored"}));
    sched_signal_sema(sema, 0);
    EXPECT_EQ(sched_wait_sema(sema), sema);  // with a count it need not block
}

// A wake-up sent to a thread that is not sleeping is counted, and a later sleep uses it up.
// Cancelling returns the number pending and resets it to 0.
TEST_F(KernelTest, PendingWakeUpsAreKept) {
    run([&] {
        int self = sched_current_thread_id();
        int sema = sched_create_sema(0, 0);
        // At priority 5 this thread runs at once and is blocked on the semaphore before spawn
        // returns.
        int waiter = spawn([sema] { sched_wait_sema(sema); }, 5);
        EXPECT_EQ(sched_wakeup_thread(waiter, 1), waiter);  // waits on a semaphore: only counted
        EXPECT_EQ(status_code_of(waiter), SCHED_WAITING);
        EXPECT_EQ(sched_cancel_wakeup(waiter), 1);
        EXPECT_EQ(sched_cancel_wakeup(waiter), 0);
        // A running thread cannot wake itself, not even to store a wake-up for later.
        EXPECT_EQ(sched_wakeup_thread(self, 1), -1);
        // The helper runs to its end inside spawn, while this thread is ready but preempted. Its
        // two wake-ups are therefore both pending when the cancel below returns 2.
        spawn(
            [self] {
                sched_wakeup_thread(self, 1);  // self is ready, not sleeping
                sched_wakeup_thread(self, 1);
            },
            5);
        EXPECT_EQ(sched_cancel_wakeup(0), 2);
        spawn([self] { sched_wakeup_thread(self, 1); }, 5);
        // The sleep consumes the single pending wake-up. Without it the thread would block for
        // good, and the note below would be missing.
        EXPECT_EQ(sched_sleep_thread(), self);  // returns at once
        note("slept through");
        EXPECT_EQ(sched_cancel_wakeup(300), -1);
    },
        10);
    EXPECT_EQ(trace(), (Trace{"slept through"}));
}

TEST_F(KernelTest, ReleasedWaitsGiveMinusOne) {
    run([&] {
        int sema = sched_create_sema(0, 0);
        int waiter = spawn(
            [&, sema] { note("sema " + std::to_string(sched_wait_sema(sema))); }, 20);
        int sleeper = spawn([&] { note("sleep " + std::to_string(sched_sleep_thread())); }, 20);
        int delayed = spawn([&] { note("delay " + std::to_string(sched_delay_thread(1000000))); }, 20);
        EXPECT_EQ(sched_release_wait(waiter, 1), -1);  // still ready, not waiting
        sched_change_priority(0, 30, 1);
        sched_change_priority(0, 10, 1);
        // The released threads become ready but stay behind this one, 20 against 10. They then run
        // in the order of their release.
        for (int id : {waiter, sleeper, delayed}) EXPECT_EQ(sched_release_wait(id, 1), id);
        EXPECT_EQ(sema_of(sema).waiting, 0);
        note("released");
    },
        10);
    // The delay differs from the other two: cut short long before its 1000000 microseconds are
    // over, it still returns 0.
    EXPECT_EQ(trace(), (Trace{"released", "sema -1", "sleep -1", "delay 0"}));
}

// Delays are given in microseconds, the clock and the deadlines in seconds, so 1000 becomes 0.001.
TEST_F(KernelTest, DelaysEndAtTheirDeadlineMostUrgentFirst) {
    run([&] {
        spawn([&] { sched_delay_thread(3000), note("low 3 ms"); }, 30);
        spawn([&] { sched_delay_thread(3000), note("high 3 ms"); }, 20);
        spawn([&] { sched_delay_thread(1000), note("1 ms"); }, 25);
    });
    EXPECT_DOUBLE_EQ(sched_earliest_delay(), 0.001);
    // A deadline is inclusive: nothing ends at 0.9 ms, while a pass at exactly 1 ms ends the
    // shortest delay.
    pass_at(0.0009);
    EXPECT_TRUE(trace().empty());
    pass_at(0.001);
    EXPECT_EQ(trace(), (Trace{"1 ms"}));
    // Both 3 ms delays are overdue in this one pass. Priority decides between them, so 20 runs
    // before 30 although it was spawned second.
    pass_at(0.005);
    EXPECT_EQ(trace(), (Trace{"1 ms", "high 3 ms", "low 3 ms"}));
    EXPECT_EQ(sched_earliest_delay(), SCHED_NO_DEADLINE);
}

// A zero delay still blocks the caller until the next timer pass, which lets even a thread at 50
// run. A pass at the unchanged time 0 is enough to end it.
TEST_F(KernelTest, ZeroDelayGivesTheProcessorToAnyReadyThread) {
    run([&] {
        spawn([&] { note("less urgent"); }, 50);
        EXPECT_EQ(sched_delay_thread(0), 0);
        note("back after the pass");
    });
    EXPECT_EQ(trace(), (Trace{"less urgent"}));
    pass_at(0);
    EXPECT_EQ(trace(), (Trace{"less urgent", "back after the pass"}));
}

// A handler on the timer thread makes a more urgent thread ready while a less urgent one runs:
// that one keeps the processor until its next kernel call, here the end of an interrupts-off
// section.
TEST_F(KernelTest, HandlerWakeUpRunsAtTheEndOfTheInterruptsOffSection) {
    // The handler is a plain function pointer and its lambda cannot capture, so the thread id
    // reaches it through a static. It is set before the interrupt is raised.
    static int urgent;
    sched_add_intc_handler(2, nullptr, nullptr, [](int) { return sched_wakeup_thread(urgent, 0); }, 1);
    sched_enable_intc(2, true);
    run([&] {
        urgent = spawn(
            [&] {
                sched_sleep_thread();
                note("urgent");
            },
            5);
        // The join makes sure that the handler has finished, so the urgent thread is already ready
        // when the next note is written.
        std::thread([] { sched_raise_interrupt(2); }).join();
        note("after the handler");
        EXPECT_EQ(sched_disable_interrupts(), 1);
        note("section");
        // Turning interrupts off did not hand over, as "section" comes before "urgent". This call
        // does, and the caller continues once the urgent thread has ended.
        sched_enable_interrupts();
        note("after section");
    },
        20);
    EXPECT_EQ(trace(), (Trace{"after the handler", "section", "urgent", "after section"}));
}

TEST_F(KernelTest, NestedInterruptsOffReleasesTheLockAtTheOutermostEnd) {
    // Atomic because the handler runs on the timer thread while the game thread reads the value.
    // The reset matters when the test is repeated in one process.
    static std::atomic<int> handled;
    handled = 0;
    sched_add_intc_handler(2, nullptr, nullptr, [](int) { return ++handled, 0; }, 1);
    sched_enable_intc(2, true);
    run([&] {
        // The result is 1 when the call really turned interrupts off and 0 when they were off
        // already. The depth is 3 after these calls.
        EXPECT_EQ(sched_disable_interrupts(), 1);
        EXPECT_EQ(sched_disable_interrupts(), 0);
        EXPECT_EQ(sched_disable_interrupts(), 0);
        // The loop below waits until the raise is blocked on the lock. Without it the checks for a
        // pending handler could pass before the timer thread had even started.
        std::thread timer([] { sched_raise_interrupt(2); });
        while (sched_interrupt_lock_waiters() == 0) std::this_thread::yield();
        sched_enable_interrupts();
        sched_enable_interrupts();
        EXPECT_EQ(sched_interrupt_lock_waiters(), 1);  // still held at depth 1
        EXPECT_EQ(handled.load(), 0);
        sched_enable_interrupts();
        // Joining before the outermost end would hang, because the timer thread needs the lock
        // that this thread holds.
        timer.join();
        EXPECT_EQ(handled.load(), 1);
        sched_enable_interrupts();  // one too many: nothing happens
        // A result of 1 shows that the surplus call did not push the depth below zero.
        EXPECT_EQ(sched_disable_interrupts(), 1);
        sched_enable_interrupts();
        note("done");
    });
    EXPECT_EQ(trace(), (Trace{"done"}));
}

// The sleeper is blocked and the first body has ended, so no game thread will make a kernel call
// that could reschedule. The wake-up itself has to start the sleeper.
TEST_F(KernelTest, HandlerWakeUpWithNothingRunningPicksAtOnce) {
    static int sleeper;
    sched_add_intc_handler(3, nullptr, nullptr, [](int) { return sched_wakeup_thread(sleeper, 0); }, 1);
    sched_enable_intc(3, true);
    run([&] {
        sleeper = spawn(
            [&] {
                sched_sleep_thread();
                note("woken");
            },
            5);
    });
    sched_raise_interrupt(3);
    idle();
    EXPECT_EQ(trace(), (Trace{"woken"}));
}

TEST_F(KernelTest, HandlerListOrderEnablesAndRemoval) {
    static std::vector<std::string> calls;
    calls.clear();
    // The last argument picks the place in the cause's list: 1 adds at the back, 0 at the front.
    int first = sched_add_intc_handler(2, nullptr, nullptr, [](int) { return calls.push_back("first"), 0; }, 1);
    sched_add_intc_handler(
        2, [](int cause, void* argument, void*) { return calls.push_back(static_cast<const char*>(argument) +
                                                                         std::to_string(cause)),
                                                  0; },
        const_cast<char*>("front "), nullptr, 0);
    sched_add_intc_handler(3, nullptr, nullptr, [](int) { return calls.push_back("cause 3"), 0; }, 1);
    EXPECT_EQ(sched_add_intc_handler(16, nullptr, nullptr, nullptr, 1), -1);
    EXPECT_EQ(sched_enable_intc(16, true), -1);
    sched_raise_interrupt(2);  // off: lost
    EXPECT_TRUE(calls.empty());
    // The result tells whether the cause was off before the call, for both directions: enabling
    // twice gives 1 then 0, disabling twice gives 0 then 1.
    EXPECT_EQ(sched_enable_intc(2, true), 1);
    EXPECT_EQ(sched_enable_intc(2, true), 0);
    sched_raise_interrupt(2);
    EXPECT_EQ(calls, (Trace{"front 2", "first"}));
    EXPECT_EQ(sched_enable_intc(2, false), 0);
    EXPECT_EQ(sched_enable_intc(2, false), 1);
    sched_raise_interrupt(2);
    // Removal needs the cause and the handler id to match. The failed attempt leaves the handler
    // in place for the next line.
    EXPECT_EQ(sched_remove_intc_handler(3, first), -1);  // wrong cause
    EXPECT_EQ(sched_remove_intc_handler(2, first), 0);
    EXPECT_EQ(sched_remove_intc_handler(2, first), -1);
    sched_enable_intc(2, true);
    // Only this raise adds a call. The one made while the cause was off is not delivered later.
    sched_raise_interrupt(2);
    EXPECT_EQ(calls, (Trace{"front 2", "first", "front 2"}));
}

TEST_F(KernelTest, AlarmsFireInDeadlineOrderAndOnce) {
    static std::vector<std::string> fired;
    fired.clear();
    sched_alarm_fn record = [](int id, uint16_t time, void* argument) {
        fired.push_back(std::to_string(id) + ":" + std::to_string(time) + ":" + static_cast<const char*>(argument));
    };
    EXPECT_EQ(sched_set_alarm(300, record, const_cast<char*>("late")), 1);
    EXPECT_EQ(sched_set_alarm(100, record, const_cast<char*>("early")), 2);
    int released = sched_set_alarm(200, record, const_cast<char*>("released"));
    int second = sched_set_alarm(15734, record, const_cast<char*>("second"));
    // Alarm times are ticks, 15734.264 to the second, so 100 ticks are about 6.36 ms. The alarm
    // set second is the earliest.
    EXPECT_DOUBLE_EQ(sched_earliest_alarm(), 100 / 15734.264);
    EXPECT_EQ(sched_release_alarm(released), 0);
    vblank_timer timer;
    vblank_timer_begin(timer, 0);
    // Each step moves the clock straight to the timer's next target. The limit of 2 seconds turns
    // a lost alarm into a failed check instead of an endless loop.
    while (fired.size() < 3 && now.load() < 2) {
        double target = vblank_timer_target(timer);
        now = target;
        vblank_timer_pass(timer, target);
    }
    EXPECT_EQ(fired, (Trace{"2:100:early", "1:300:late", "4:15734:second"}));
    // 15734 ticks last about 0.999983 s, which is within the tolerance, so the clock stopped at
    // the last alarm.
    EXPECT_NEAR(now.load(), 1.0, 1e-4);
    // A fired alarm is gone just like a released one, so neither can be released again.
    EXPECT_EQ(sched_release_alarm(second), -1);
    EXPECT_EQ(sched_release_alarm(released), -1);
}

TEST_F(KernelTest, AlarmHandlerRunsUnderTheInterruptLockAndMaySetAnother) {
    static int chained;
    chained = 0;
    sched_alarm_fn again = [](int, uint16_t, void*) {
        EXPECT_TRUE(sched_self().in_interrupt);
        // The first pass raises chained to 1 and sets a new alarm one tick ahead, which is not yet
        // due in that pass. The second pass runs the inner handler, giving 2, and that one sets no
        // further alarm.
        if (++chained < 3) sched_set_alarm(1, [](int, uint16_t, void*) { ++chained; }, nullptr);
    };
    sched_set_alarm(1, again, nullptr);
    pass_at(1);
    EXPECT_EQ(chained, 1);
    pass_at(2);
    EXPECT_EQ(chained, 2);
}

}  // namespace
