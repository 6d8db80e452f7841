// Many game threads making random kernel calls while a stand-in timer thread raises
// interrupts: after every call the scheduler's invariants hold and only one thread executes.
#include <chrono>
#include <random>
#include <thread>

#include "kernel_fixture.h"

namespace {

constexpr int WORKERS = 16;
constexpr int CALLS = 300;
constexpr int SEMAS = 4;

std::atomic<int> g_on_cpu{0};
std::atomic<int> g_in_section{0};
std::atomic<int> g_done{0};
std::atomic<int> g_failures{0};
int g_workers[WORKERS];
int g_semas[SEMAS];

void fail(const std::string& what) {
    if (g_failures.fetch_add(1) < 5) ADD_FAILURE() << what;
}

// Called around every kernel call of a worker.
void leave_cpu() { g_on_cpu.store(0); }
void back_on_cpu(int self, const char* call) {
    int other = g_on_cpu.exchange(self);
    if (other != 0) fail(std::string(call) + ": thread " + std::to_string(other) + " was executing too");
    std::string broken = sched_check_invariants();
    if (!broken.empty()) fail(std::string(call) + ": " + broken);
    if (sched_thread_status(0, nullptr) != int(SCHED_RUNNING)) fail(std::string(call) + ": caller not running");
}

// The timer's handler: every waiter gets a way to go on.
int unblock_all(int) {
    if (g_in_section.load()) fail("handler ran inside an interrupts-off section");
    for (int sema : g_semas) kernel_signal_sema_no_switch(sema);
    static uint32_t turn = 0;
    ++turn;
    for (int id : g_workers) {
        kernel_wakeup_thread_in_handler(id);
        kernel_resume_thread_in_handler(id);
    }
    kernel_rotate_ready_queue_in_handler(10 + int(turn % 11));
    kernel_change_priority_in_handler(g_workers[turn % WORKERS], 10 + int(turn * 7 % 11));
    std::string broken = sched_check_invariants();
    if (!broken.empty()) fail("in handler: " + broken);
    return 0;
}

void worker(void* seed) {
    int self = sched_current_thread_id();
    std::mt19937 random(uint32_t(reinterpret_cast<uintptr_t>(seed)));
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    back_on_cpu(self, "start");
    for (int i = 0; i < CALLS; ++i) {
        int sema = g_semas[pick(SEMAS)];
        int other = g_workers[pick(WORKERS)];
        int op = pick(16);
        leave_cpu();
        switch (op) {
        case 0: kernel_signal_sema(sema); break;
        case 1: kernel_wait_sema(sema); break;
        case 2: kernel_poll_sema(sema); break;
        case 3: kernel_sleep_thread(); break;
        case 4: kernel_wakeup_thread(other); break;
        case 5: kernel_delay_thread(pick(2000)); break;
        case 6: kernel_change_priority(0, 10 + pick(11)); break;
        case 7: kernel_change_priority(other, 10 + pick(11)); break;
        case 8: kernel_rotate_ready_queue(pick(2) ? 15 : sched_get().threads[self].priority); break;
        case 9: kernel_suspend_thread(other); break;
        case 10: kernel_resume_thread(other); break;
        case 11: {
            int depth = 1 + pick(3);
            for (int d = 0; d < depth; ++d) kernel_interrupts_off();
            g_in_section = 1;
            g_in_section = 0;
            kernel_signal_sema(sema);  // may hand over with interrupts off
            g_in_section = 1;
            g_in_section = 0;
            for (int d = 0; d < depth; ++d) kernel_interrupts_on();
            break;
        }
        case 12: sched_run_native_call([](void*) { std::this_thread::yield(); }, nullptr); break;
        case 13: kernel_release_wait(other); break;
        case 14: kernel_cancel_wakeup(other); break;
        default: {
            kernel_thread_status_record record;
            kernel_thread_status(other, &record);
            break;
        }
        }
        back_on_cpu(self, ("call " + std::to_string(op)).c_str());
    }
    leave_cpu();
    g_done.fetch_add(1);
}

TEST_F(KernelTest, RandomCallsKeepTheInvariants) {
    g_done = 0;
    g_failures = 0;
    g_on_cpu = 0;
    for (int& sema : g_semas) sema = sched_create_sema(0, 0);
    sched_add_intc_handler(2, nullptr, nullptr, unblock_all, 1);
    sched_enable_intc(2, true);
    for (int i = 0; i < WORKERS; ++i) g_workers[i] = sched_create_thread(worker, 10 + i % 11, 0);
    // Started from a game thread of the most urgent priority, so all begin together.
    run(
        [&] {
            for (int i = 0; i < WORKERS; ++i) sched_start_thread(g_workers[i], reinterpret_cast<void*>(uintptr_t(i + 1)));
        },
        0);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_done.load() < WORKERS && std::chrono::steady_clock::now() < give_up) {
        now = now + 0.001;
        sched_raise_interrupt(2);
        sched_wake_delayed(now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // the stand-in timer's period
    }
    EXPECT_EQ(g_done.load(), WORKERS);
    EXPECT_EQ(g_failures.load(), 0);
    idle();
    EXPECT_EQ(sched_check_invariants(), "");
}

}  // namespace
