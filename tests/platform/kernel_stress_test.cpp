// Many game threads making random kernel calls, among them creating, starting, ending and
// deleting one another, while a stand-in timer thread raises interrupts whose handler also ends
// and restarts the running thread: after every call the scheduler's invariants hold and only
// one thread executes.
#include <chrono>
#include <random>
#include <thread>

#include "kernel_fixture.h"
#include "support/log_capture.h"

namespace {

constexpr int WORKERS = 16;
constexpr int CALLS = 300;
constexpr int SEMAS = 4;

std::atomic<int> g_on_cpu{0};
std::atomic<int> g_in_section{0};
std::atomic<int> g_budget{0};
std::atomic<int> g_failures{0};
std::atomic<int> g_workers[WORKERS];  // -1 for a deleted slot
int g_semas[SEMAS];

void worker(void* seed);

// A deleted slot made again (-2 while it is being made, so that it is made once).
void recreate(int slot) {
    int deleted = -1;
    if (!g_workers[slot].compare_exchange_strong(deleted, -2)) return;
    kernel_thread_param param{};
    param.entry = worker;
    param.initial_priority = 10 + slot % 11;
    g_workers[slot] = kernel_create_thread(&param);
}

void fail(const std::string& what) {
    if (g_failures.fetch_add(1) < 5) ADD_FAILURE() << what;
}

// Called around every kernel call of a worker. The status call comes first: it is a kernel
// call, where a life ended meanwhile stops.
void leave_cpu() { g_on_cpu.store(0); }
void back_on_cpu(int self, const char* call) {
    if (sched_thread_status(0, nullptr) != int(SCHED_RUNNING)) fail(std::string(call) + ": caller not running");
    int other = g_on_cpu.exchange(self);
    if (other != 0) fail(std::string(call) + ": thread " + std::to_string(other) + " was executing too");
    std::string broken = sched_check_invariants();
    if (!broken.empty()) fail(std::string(call) + ": " + broken);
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
    // Now and then the worker executing its own code is ended and started again at once.
    if (turn % 10 == 0) {
        int running = g_on_cpu.load();
        bool worker_running = false;
        for (const auto& id : g_workers) worker_running = worker_running || (running > 0 && id == running);
        if (worker_running && sched_terminate_thread(running) == running)
            sched_start_thread(running, reinterpret_cast<void*>(uintptr_t(turn)));
    }
    std::string broken = sched_check_invariants();
    if (!broken.empty()) fail("in handler: " + broken);
    return 0;
}

void worker(void* seed) {
    int self = sched_current_thread_id();
    std::mt19937 random(uint32_t(reinterpret_cast<uintptr_t>(seed)));
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    back_on_cpu(self, "start");
    while (g_budget.fetch_sub(1) > 0) {
        int sema = g_semas[pick(SEMAS)];
        int slot = pick(WORKERS);
        int other = g_workers[slot];
        int op = pick(21);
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
        case 8: {
            kernel_thread_status_record record{};
            kernel_thread_status(0, &record);
            kernel_rotate_ready_queue(pick(2) ? 15 : record.current_priority);
            break;
        }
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
        case 16: kernel_start_thread(other, reinterpret_cast<void*>(uintptr_t(random()))); break;
        case 17: kernel_terminate_thread(other); break;
        case 18:
            if (pick(4) == 0) kernel_exit_thread();
            break;
        case 19:
            if (other > 0 && kernel_delete_thread(other) == other) g_workers[slot] = -1;
            break;
        case 20: recreate(slot); break;
        default: {
            kernel_thread_status_record record;
            kernel_thread_status(other, &record);
            break;
        }
        }
        back_on_cpu(self, ("call " + std::to_string(op)).c_str());
    }
    leave_cpu();
}

// Every worker's slot dormant or deleted.
bool all_ended() {
    for (const auto& id : g_workers) {
        if (id > 0 && sched_thread_status(id, nullptr) != int(SCHED_DORMANT)) return false;
    }
    return true;
}

TEST_F(KernelTest, RandomCallsKeepTheInvariants) {
    g_budget = WORKERS * CALLS;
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
    uint32_t tick = 0;
    while (!(g_budget.load() <= 0 && all_ended()) && std::chrono::steady_clock::now() < give_up) {
        // While calls are left, the stand-in timer also brings back the workers that ended.
        ++tick;
        for (int slot = 0; slot < WORKERS && g_budget.load() > 0; ++slot) {
            recreate(slot);
            sched_start_thread(g_workers[slot], reinterpret_cast<void*>(uintptr_t(tick * WORKERS + slot)));
        }
        now = now + 0.001;
        sched_raise_interrupt(2);
        sched_wake_delayed(now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // the stand-in timer's period
    }
    EXPECT_LE(g_budget.load(), 0) << g_budget.load() << " calls left";
    if (!all_ended()) {
        LogCapture log;
        sched_dump("the stress test stopped");
        ADD_FAILURE() << "game threads left:\n" << log.text();
    }
    EXPECT_EQ(g_failures.load(), 0);
    idle();
    EXPECT_EQ(sched_check_invariants(), "");
    // Nothing ended kept the interrupt lock: a handler still runs.
    sched_raise_interrupt(2);
    EXPECT_EQ(sched_interrupt_lock_waiters(), 0);
}

}  // namespace
