// Game threads ended by another thread while they run: they stop at their first kernel call,
// whatever it is, give back the processor, the interrupt lock and a lock released on the way
// out, and a new life of the same thread never runs beside the old one.
#include <chrono>
#include <functional>
#include <thread>

#include "kernel_fixture.h"

namespace {

// The running thread's life ended by a stand-in interrupt handler, as the timer thread would.
int g_victim;
int end_victim(int) { return sched_terminate_thread(g_victim), 0; }

int wait_kind_of(int id) {
    sched_thread_info info{};
    sched_thread_status(id, &info);
    return info.wait_kind;
}

void end_me_from_a_handler() {
    g_victim = sched_current_thread_id();
    std::thread([] { sched_raise_interrupt(2); }).join();
}

TEST_F(KernelTest, EndedThreadStopsAtItsFirstKernelCallOfAnyKind) {
    sched_add_intc_handler(2, nullptr, nullptr, end_victim, 1);
    sched_enable_intc(2, true);
    int sema = sched_create_sema(1, 1);
    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        {"rotate", [] { sched_rotate_ready_queue(10, 1); }},
        {"poll", [sema] { sched_poll_sema(sema); }},
        {"thread status", [] { sched_thread_status(0, nullptr); }},
        {"semaphore status", [sema] { sched_sema_status(sema, nullptr); }},
        {"current thread", [] { sched_current_thread_id(); }},
        {"cancel wake-up", [] { sched_cancel_wakeup(0); }},
        {"change priority", [] { sched_change_priority(0, 10, 1); }},
        {"interrupts off", [] { sched_disable_interrupts(); }},
        {"enable cause", [] { sched_enable_intc(3, false); }},
        {"alarm", [] { sched_release_alarm(12345); }},
        {"create semaphore", [] { sched_create_sema(0, 0); }},
        {"yield to others", [] { yield_to_other_threads(); }},
    };
    for (const auto& c : calls) {
        trace_.clear();
        int id = run([&] {
            spawn([&] { note("next thread"); }, 20);
            end_me_from_a_handler();
            note("ended, still running");
            c.call();
            note("went on");
        });
        EXPECT_EQ(trace(), (Trace{"ended, still running", "next thread"})) << c.name;
        EXPECT_EQ(sched_thread_status(id, nullptr), int(SCHED_DORMANT)) << c.name;
        EXPECT_EQ(sched_check_invariants(), "") << c.name;
        sched_delete_thread(id);
    }
    sched_sema_info info{};
    sched_sema_status(sema, &info);
    EXPECT_EQ(info.count, 1);  // the poll never took the unit
}

// Started again by the handler that ended it: the new life waits until the old one has made
// its next kernel call, so only one of them executes at any moment.
TEST_F(KernelTest, ThreadEndedAndStartedAgainNeverRunsTwiceAtOnce) {
    static std::atomic<int> lives{0};
    static std::atomic<bool> old_life_done{false};
    static std::atomic<bool> new_life_started{false};
    lives = 0;
    old_life_done = false;
    new_life_started = false;
    static std::function<void()> body;
    static void* argument;
    body = [this] {
        if (lives.fetch_add(1) == 0) {
            end_me_from_a_handler();
            // Still the old life, on the processor: nothing else may run until its next call.
            auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (!new_life_started.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
            EXPECT_FALSE(new_life_started.load()) << "the new life ran beside the old one";
            note("old life");
            old_life_done = true;
            sched_thread_status(0, nullptr);
            note("old life went on");
        } else {
            new_life_started = true;
            EXPECT_TRUE(old_life_done.load());
            note("new life");
        }
    };
    argument = &body;
    sched_add_intc_handler(
        2, nullptr, nullptr,
        [](int) {
            sched_terminate_thread(g_victim);
            sched_start_thread(g_victim, argument);
            return 0;
        },
        1);
    sched_enable_intc(2, true);
    int id = run(body);
    EXPECT_EQ(trace(), (Trace{"old life", "new life"}));
    EXPECT_EQ(sched_thread_status(id, nullptr), int(SCHED_DORMANT));
    EXPECT_EQ(sched_check_invariants(), "");
}

// Destructors that make the last kernel call of a thread ended meanwhile: a guard turning
// interrupts on again and a lock made of a semaphore (as the console clock's). Ending there
// neither aborts the process nor leaves the interrupt lock or the semaphore held.
class InterruptsOffGuard {
public:
    InterruptsOffGuard() : took_(kernel_interrupts_off()) {}
    ~InterruptsOffGuard() {
        if (took_) kernel_interrupts_on();
    }

private:
    int took_;
};

class SemaphoreLock {
public:
    explicit SemaphoreLock(int sema) : sema_(sema) { kernel_wait_sema(sema_); }
    ~SemaphoreLock() { kernel_signal_sema_no_switch(sema_); }

private:
    int sema_;
};

TEST_F(KernelTest, ThreadEndedInsideADestructorGivesBackWhatItHeld) {
    static int sema;
    sema = sched_create_sema(1, 1);
    for (bool interrupts_off : {true, false}) {
        trace_.clear();
        Gate ended, in_section;
        // Ended by a thread that is no game thread while inside the section.
        std::thread ender([&] {
            in_section.wait();
            EXPECT_EQ(sched_terminate_thread(g_victim), g_victim);
            ended.open();
        });
        int id = run([&] {
            g_victim = sched_current_thread_id();
            spawn([&] { note("next thread"); }, 20);
            auto section = [&] {
                in_section.open();
                ended.wait();
                note("leaving the section");
            };
            if (interrupts_off) {
                InterruptsOffGuard guard;
                section();
            } else {
                SemaphoreLock lock(sema);
                section();
            }
            note("went on");
        });
        ender.join();
        EXPECT_EQ(trace(), (Trace{"leaving the section", "next thread"}));
        EXPECT_EQ(sched_thread_status(id, nullptr), int(SCHED_DORMANT));
        sched_delete_thread(id);
    }
    sched_sema_info info{};
    sched_sema_status(sema, &info);
    EXPECT_EQ(info.count, 1);
    // The interrupt lock is free: a handler runs, and a new game thread turns interrupts off.
    static std::atomic<int> handled{0};
    handled = 0;
    sched_add_intc_handler(3, nullptr, nullptr, [](int) { return handled.fetch_add(1), 0; }, 1);
    sched_enable_intc(3, true);
    sched_raise_interrupt(3);
    EXPECT_EQ(handled.load(), 1);
    run([&] {
        EXPECT_EQ(sched_disable_interrupts(), 1);
        sched_enable_interrupts();
        note("interrupts off and on");
    });
    EXPECT_EQ(trace().back(), "interrupts off and on");
}

// A thread ended while in a native call: once the host work returns, the idle wait sees that
// no game thread is left without waiting for the end of its bound.
TEST_F(KernelTest, IdleWaitSeesAThreadEndedInANativeCall) {
    static Gate* host_work;
    Gate gate;
    host_work = &gate;
    int id = spawn([] { sched_run_native_call([](void*) { host_work->wait(); }, nullptr); }, 10);
    // Ended by another Windows thread while this one already waits for the game threads.
    std::thread ender([&] {
        while (wait_kind_of(id) != SCHED_WAIT_NATIVE) std::this_thread::yield();
        EXPECT_EQ(sched_terminate_thread(id), id);
        gate.open();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(sched_wait_idle(60));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    ender.join();
    // The ended thread's Windows thread may still be leaving the gate on this stack.
    EXPECT_TRUE(sched_reset(10));
}

}  // namespace
