// Hooks for the kernel's tests: reset between tests, idle waits, invariant checks, a clock of
// the test's own.
#include "kernel/kernel_testing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "kernel/sched_internal.h"
#include "kernel/sched_os.h"
#include "kernel/vblank_internal.h"

namespace {
sched_state& g_state = sched_get();
}  // namespace

// The condition is tested under the kernel mutex at each wake-up and once more at the timeout,
// whose result is returned. Threads that sleep, are delayed or wait for a semaphore count as idle;
// one in a native call does not, though it holds no processor.
bool sched_wait_idle(double timeout_seconds) {
    sched_lock lock(g_state.mutex);
    return g_state.idle.wait_for(lock, std::chrono::duration<double>(timeout_seconds), [] {
        if (g_state.running != 0 || sched_peek_next() != 0) return false;
        for (const sched_thread& t : g_state.threads) {
            if (t.in_use && (t.status & SCHED_WAITING) && t.wait_kind == SCHED_WAIT_NATIVE) return false;
        }
        return true;
    });
}

// Works in three steps: end every thread, wait for their system threads to go, then clear the
// tables. On a timeout it returns before the last step, with the threads already marked dormant
// but the slots, semaphores and queues not cleared.
bool sched_reset(double timeout_seconds) {
    {
        sched_lock lock(g_state.mutex);
        for (sched_thread& t : g_state.threads) {
            if (!t.in_use || t.status == SCHED_DORMANT) continue;
            // The generation and the status both change under the mutex before the wake-up, so a
            // woken thread sees them together.
            ++t.start_generation;
            t.status = SCHED_DORMANT;
            t.wake.notify_all();
        }
    }
    {
        // The kernel mutex has been let go here: the woken threads need it to leave their waits,
        // and holding it would keep the count from reaching 0.
        sched_live_threads& live = sched_live();
        std::unique_lock lock(live.mutex);
        if (!live.changed.wait_for(lock, std::chrono::duration<double>(timeout_seconds),
                                   [&] { return live.count == 0; }))
            return false;
    }
    sched_lock lock(g_state.mutex);
    for (sched_thread& t : g_state.threads) {
        t.in_use = 0;
        t.status = 0;
        // Handles are closed only now that no system thread is live. Clearing the pointer keeps a
        // later reset from closing the same one again.
        sched_os_close(t.host_thread);
        t.host_thread = nullptr;
    }
    for (sched_sema& sema : g_state.semas) {
        sema.in_use = 0;
        sema.waiting.clear();
    }
    for (auto& queue : g_state.ready) queue.clear();
    g_state.running = 0;
    g_state.running_generation = 0;
    g_state.preemption_pending.store(0);
    // The interrupt reset takes locks of its own, so the kernel mutex is released first and never
    // held around them.
    lock.unlock();
    sched_interrupts_reset();
    return true;
}

// Checks the links from both ends: first that each queue entry names a thread in the matching
// state, counting entries per thread, then that each thread's state agrees with those counts. It
// stops at the first mismatch and returns its text.
std::string sched_check_invariants() {
    sched_lock lock(g_state.mutex);
    sched_state& s = g_state;
    char text[160];
    int queued[SCHED_THREAD_SLOTS] = {};
    for (int p = 0; p < SCHED_PRIORITIES; ++p) {
        for (int id : s.ready[p]) {
            // The range test must come before the id is used as an index into the threads and the
            // counts. Slot 0 is not a thread, as id 0 means none.
            if (id < 1 || id >= SCHED_THREAD_SLOTS) return "bad id in a ready queue";
            const sched_thread& t = s.threads[id];
            if (!t.in_use || t.status != SCHED_READY || t.priority != p) {
                std::snprintf(text, sizeof text, "thread %d in queue %d with status %u priority %d", id, p, t.status,
                              t.priority);
                return text;
            }
            ++queued[id];
        }
    }
    int in_sema[SCHED_THREAD_SLOTS] = {};
    for (int k = 1; k < SCHED_SEMA_SLOTS; ++k) {
        const sched_sema& sema = s.semas[k];
        if (!sema.in_use && !sema.waiting.empty()) return "free semaphore with waiters";
        for (int id : sema.waiting) {
            const sched_thread& t = s.threads[id];
            if (!(t.status & SCHED_WAITING) || t.wait_kind != SCHED_WAIT_SEMA || t.wait_object != k) {
                std::snprintf(text, sizeof text, "thread %d on semaphore %d with status %u wait %d/%d", id, k,
                              t.status, t.wait_kind, t.wait_object);
                return text;
            }
            ++in_sema[id];
        }
    }
    for (int id = 1; id < SCHED_THREAD_SLOTS; ++id) {
        const sched_thread& t = s.threads[id];
        if (!t.in_use) continue;
        // Ready must mean queued exactly once. A ready thread found in no queue gives true !=
        // false and is reported.
        if ((t.status == SCHED_READY) != (queued[id] == 1) || queued[id] > 1) {
            std::snprintf(text, sizeof text, "thread %d status %u queued %d times", id, t.status, queued[id]);
            return text;
        }
        // Waiting is tested as a bit, not by equality, so a wait with other status bits set must
        // still be in its semaphore's queue.
        bool sema_wait = (t.status & SCHED_WAITING) && t.wait_kind == SCHED_WAIT_SEMA;
        if (sema_wait != (in_sema[id] == 1) || in_sema[id] > 1) {
            std::snprintf(text, sizeof text, "thread %d status %u in %d semaphore queues", id, t.status, in_sema[id]);
            return text;
        }
        // Two threads marked running cannot both pass, since only one id can hold the processor.
        if (t.status == SCHED_RUNNING && s.running != id) {
            std::snprintf(text, sizeof text, "thread %d running but %d holds the processor", id, s.running);
            return text;
        }
    }
    return "";
}

namespace {
// A lock taken within about a second, or not at all.
template <class Mutex>
bool try_lock_for_a_second(Mutex& mutex) {
    // 100 tries with 10 ms between them make up the second. On true the caller owns the lock and
    // has to release it.
    for (int i = 0; i < 100; ++i) {
        if (mutex.try_lock()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

const char* wait_name(int kind) {
    switch (kind) {
        case SCHED_WAIT_SLEEP: return "sleeping";
        case SCHED_WAIT_SEMA: return "waiting for semaphore";
        case SCHED_WAIT_DELAY: return "delayed";
        case SCHED_WAIT_NATIVE: return "in a native call";
        default: return "waiting";
    }
}
}  // namespace

// Lines are gathered under the kernel mutex, which is released before the live count's mutex is
// tried, so the two are never held together. If either stays taken, the report says so in place of
// that part.
std::string sched_threads_report() {
    std::string text;
    char line[384];
    if (!try_lock_for_a_second(g_state.mutex)) {
        text += "the kernel mutex is held\n";
    } else {
        // The mutex is already locked by the helper; adopt_lock makes the guard only release it,
        // where locking again would hang.
        std::lock_guard lock(g_state.mutex, std::adopt_lock);
        for (int id = 1; id < SCHED_THREAD_SLOTS; ++id) {
            const sched_thread& t = g_state.threads[id];
            if (!t.in_use || t.status == SCHED_DORMANT) continue;
            // These are equality tests, so a thread that is both waiting and suspended falls
            // through to the name of its wait.
            const char* state = t.status == SCHED_RUNNING     ? "running"
                                : t.status == SCHED_READY     ? "ready"
                                : t.status == SCHED_SUSPENDED ? "suspended"
                                                              : wait_name(t.wait_kind);
            char entry[32];
            std::snprintf(entry, sizeof entry, "%p", reinterpret_cast<void*>(t.entry));
            if (t.wait_kind == SCHED_WAIT_SEMA && (t.status & SCHED_WAITING))
                std::snprintf(line, sizeof line, "game thread %d, priority %d: %s %d; entry %s\n", id, t.priority,
                              state, t.wait_object, entry);
            else
                std::snprintf(line, sizeof line, "game thread %d, priority %d: %s; entry %s\n", id, t.priority, state,
                              entry);
            text += line;
        }
    }
    sched_live_threads& live = sched_live();
    if (!try_lock_for_a_second(live.mutex)) return text + "the count of game threads' Windows threads is held\n";
    std::lock_guard lock(live.mutex, std::adopt_lock);
    std::snprintf(line, sizeof line, "%d system threads of game threads not ended\n", live.count);
    return text + line;
}

int sched_interrupt_lock_waiters() {
    sched_interrupt_lock& l = sched_interrupt_lock_state();
    std::lock_guard lock(l.mutex);
    return l.waiters;
}

void sched_interrupts_reset() {
    sched_handler_state& handlers = sched_handlers();
    {
        std::lock_guard lock(handlers.mutex);
        handlers.handlers.clear();
        handlers.alarms.clear();
        std::fill(std::begin(handlers.enabled), std::end(handlers.enabled), false);
        // Ids start from 1 again, so a test gets the same handler and alarm ids whatever ran
        // before it.
        handlers.next_handler_id = 1;
        handlers.next_alarm_id = 1;
    }
    sched_interrupt_lock_release();
}

void clock_set_source(double (*source)()) { vblank_get().clock_source.store(source); }

// The fields are cleared one by one with no lock around them, so this is a single step only while
// nothing else uses the blank state.
void vblank_reset() {
    vblank_state& v = vblank_get();
    v.blank_count.store(0);
    v.last_blank_time.store(0);
    for (auto& entry : v.ring) entry.store(0);
}
