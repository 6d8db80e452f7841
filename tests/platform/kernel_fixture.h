// Scripted scenarios for the console kernel: game threads run bodies given as lambdas and note
// events in a trace; the test's own thread stands in for the timer thread, with a clock that
// only moves when the test moves it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "kernel/sched_internal.h"
#include "kernel/vblank.h"

// A one-shot gate between Windows threads (std::latch loses wake-ups in some runtimes).
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

class KernelTest : public testing::Test {
public:
    // How long the game threads may take to settle or end: a bound only a broken build reaches.
    // Under Wine on a machine loaded six times over, a storage test's game thread (a file read
    // and an upload) was still busy after 10 s, and the program failed for that alone.
    static constexpr double kSettleSeconds = 60;

    static inline std::atomic<double> now{0};
    static double fake_clock() { return now.load(); }

    void SetUp() override {
        ASSERT_TRUE(sched_reset(kSettleSeconds));
        vblank_reset();
        now = 0;
        clock_set_source(fake_clock);
    }

    void TearDown() override {
        EXPECT_TRUE(sched_reset(kSettleSeconds));
        clock_set_source(nullptr);
    }

    // A new dormant game thread whose entry runs the body.
    int create(std::function<void()> body, int priority) {
        std::function<void()>* stored;
        {
            std::lock_guard lock(mutex_);
            bodies_.push_back(std::move(body));
            stored = &bodies_.back();
        }
        int id = sched_create_thread(run_body, priority, 65536);
        if (id > 0) {
            std::lock_guard lock(mutex_);
            arguments_[id] = stored;
        }
        return id;
    }

    int start(int id) {
        std::function<void()>* body;
        {
            std::lock_guard lock(mutex_);
            body = id > 0 && id < SCHED_THREAD_SLOTS ? arguments_[id] : nullptr;
        }
        return sched_start_thread(id, body);
    }

    int spawn(std::function<void()> body, int priority) {
        int id = create(std::move(body), priority);
        return id > 0 ? start(id) : id;
    }

    // Starts the body as a game thread from the test's thread and waits until no game thread
    // holds or waits for the processor.
    int run(std::function<void()> body, int priority = 10) {
        int id = spawn(std::move(body), priority);
        idle();
        return id;
    }

    void idle() { ASSERT_TRUE(sched_wait_idle(kSettleSeconds)) << "game threads still running"; }

    void note(const std::string& event) {
        std::lock_guard lock(mutex_);
        trace_.push_back(event);
    }

    std::vector<std::string> trace() {
        std::lock_guard lock(mutex_);
        return trace_;
    }

    // One pass of the timer thread at the given clock time, then wait for the threads it woke.
    void pass_at(double time) {
        now = time;
        sched_wake_delayed(time);
        sched_run_alarms(time);
        idle();
    }

    static void run_body(void* body) { (*static_cast<std::function<void()>*>(body))(); }

    std::mutex mutex_;
    std::deque<std::function<void()>> bodies_;
    std::function<void()>* arguments_[SCHED_THREAD_SLOTS] = {};
    std::vector<std::string> trace_;
    Gate gate_;
};

using Trace = std::vector<std::string>;
