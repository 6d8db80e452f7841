// Semaphores, sleep and wake-up, delays, interrupt handlers, the interrupt lock and alarms.
#include <algorithm>

#include "base/log/log.h"
#include "kernel/sched_internal.h"
#include "kernel/vblank.h"
#include "kernel/vblank_os.h"

namespace {

// Implements the scheduler's blocking and waking calls, and runs interrupt and alarm handlers in
// batches. A wait records in the caller's thread entry what it waits for, then reschedules;
// semaphore and sleep waits return the entry's wait_result, which the side that ends the wait may
// have changed. Threads and semaphores sit behind the kernel mutex. Handlers and alarms have their
// own mutex, which is free while a batch runs; the batch holds the interrupt lock instead, the one
// game threads take by turning interrupts off.
sched_handler_state g_handlers;
// Not recursive: a thread that took it twice would wait for itself, so nested use goes through the
// depth counter in sched_disable_interrupts.
sched_interrupt_lock g_interrupt_lock;

sched_sema* sema_by_id(int id) {
    if (id < 1 || id >= SCHED_SEMA_SLOTS) return nullptr;
    sched_sema* sema = &sched_get().semas[id];
    return sema->in_use ? sema : nullptr;
}

// Ends a wait: a thread that was also suspended stays suspended, any other becomes ready.
void end_wait(sched_thread* t) {
    if (t->status == SCHED_WAITING_SUSPENDED) {
        t->wait_kind = SCHED_WAIT_NONE;
        t->status = SCHED_SUSPENDED;
    } else {
        sched_make_ready(t);
    }
}

void sync_remove_first(std::deque<int>& queue, int id) {
    auto it = std::find(queue.begin(), queue.end(), id);
    if (it != queue.end()) queue.erase(it);
}

// The kernel calls that do not take the kernel mutex check the caller's life under it only
// when it looks ended.
void end_caller_if_ended() {
    if (!sched_caller_ended()) return;
    sched_lock lock(sched_get().mutex);
    sched_end_if_ended(lock);
}

// Runs a batch of handlers on the timer thread under the interrupt lock.
template <typename Batch>
void run_in_interrupt(Batch&& batch) {
    // Waits until a game thread that has interrupts off turns them on again, so no handler runs
    // inside its protected section.
    sched_interrupt_lock_take();
    sched_self().in_interrupt = true;
    batch();
    sched_self().in_interrupt = false;
    sched_interrupt_lock_release();
    // Comes after the release, so a thread picked here does not find the interrupt lock still held
    // by this batch.
    sched_pick_if_idle();
}

}  // namespace

sched_handler_state& sched_handlers() { return g_handlers; }
sched_interrupt_lock& sched_interrupt_lock_state() { return g_interrupt_lock; }

// Which Windows thread holds the lock is noted in its own record, so that a game thread ended
// while holding it gives it back whatever its depth counter says.
void sched_interrupt_lock_take() {
    sched_interrupt_lock& l = g_interrupt_lock;
    std::unique_lock lock(l.mutex);
    ++l.waiters;
    l.released.wait(lock, [&] { return !l.held; });
    --l.waiters;
    l.held = true;
    sched_self().holds_interrupt_lock = true;
}

void sched_interrupt_lock_release() {
    sched_interrupt_lock& l = g_interrupt_lock;
    sched_self().holds_interrupt_lock = false;
    {
        std::lock_guard lock(l.mutex);
        l.held = false;
    }
    l.released.notify_all();
}

int sched_create_sema(int initial, int maximum) {
    sched_lock lock(sched_get().mutex);
    sched_end_if_ended(lock);
    // Starts at 1 because sema_by_id refuses id 0. The lowest free slot is taken, so a deleted
    // semaphore's id can come back for a new one.
    for (int id = 1; id < SCHED_SEMA_SLOTS; ++id) {
        sched_sema& sema = sched_get().semas[id];
        if (sema.in_use) continue;
        sema.in_use = 1;
        sema.count = initial;
        sema.initial = initial;
        sema.maximum = maximum;
        sema.waiting.clear();
        return id;
    }
    return -1;
}

int sched_delete_sema(int id) {
    sched_lock lock(sched_get().mutex);
    sched_end_if_ended(lock);
    sched_sema* sema = sema_by_id(id);
    if (!sema) return -1;
    // Each waiter's sched_wait_sema returns -1. The queue has to be emptied before the slot is
    // freed: sched_create_sema clears it, and threads still in it would then miss every signal.
    while (!sema->waiting.empty()) {
        sched_thread* t = &sched_get().threads[sema->waiting.front()];
        sema->waiting.pop_front();
        t->wait_result = -1;
        end_wait(t);
    }
    sema->in_use = 0;
    sched_reschedule(lock);
    return id;
}

int sched_signal_sema(int id, int reschedule) {
    sched_lock lock(sched_get().mutex);
    // A game thread ended meanwhile still gives the unit back (a lock released on its way
    // out, often from a destructor), then ends.
    sched_thread* self = sched_self().thread;
    bool ended = self && self->start_generation != sched_self().generation;
    sched_sema* sema = sema_by_id(id);
    if (!sema) {
        if (ended) sched_end_ended_life(lock);
        return -1;
    }
    // A waiting thread gets the unit directly and count is left alone: with count 0 and one
    // waiter, count stays 0 and the waiter returns id. Raising count too would let a second thread
    // through on the same unit.
    if (!sema->waiting.empty()) {
        sched_thread* t = &sched_get().threads[sema->waiting.front()];
        sema->waiting.pop_front();
        t->wait_result = id;
        end_wait(t);
    } else if (sema->maximum <= 0 || sema->count < sema->maximum) {
        // A maximum of zero or less sets no limit. With maximum 1 and count 1 this branch is
        // passed over, and the signal gives -1.
        ++sema->count;
    } else {
        id = -1;
    }
    if (ended) sched_end_ended_life(lock);
    if (id < 0) return -1;
    if (reschedule) sched_reschedule(lock);
    return id;
}

int sched_wait_sema(int id) {
    sched_lock lock(sched_get().mutex);
    sched_end_if_ended(lock);
    sched_sema* sema = sema_by_id(id);
    if (!sema) return -1;
    sched_thread* self = sched_settle_caller(lock);
    // Looked up again because the semaphore may have been deleted while the caller was being
    // settled; its old slot must not be used.
    sema = sema_by_id(id);
    if (!sema) return -1;
    if (sema->count > 0) {
        --sema->count;
        sched_reschedule(lock);
        return id;
    }
    // Only a game thread has an entry that can be queued, so any other caller gets -1 instead of
    // blocking.
    if (!self) {
        lock.unlock();
        log_printf("sched: WaitSema(%d) outside a game thread would block; ignored", id);
        return -1;
    }
    sema->waiting.push_back(self->id);
    self->status = SCHED_WAITING;
    self->wait_kind = SCHED_WAIT_SEMA;
    self->wait_object = id;
    // Starts as success; sched_delete_sema and sched_release_wait overwrite it with -1. It is read
    // only after sched_reschedule, once the wait is over.
    self->wait_result = id;
    sched_reschedule(lock);
    return self->wait_result;
}

// Never queues the caller and does not reschedule, so it needs no thread entry to wait with,
// unlike sched_wait_sema.
int sched_poll_sema(int id) {
    sched_lock lock(sched_get().mutex);
    sched_end_if_ended(lock);
    sched_sema* sema = sema_by_id(id);
    if (!sema || sema->count <= 0) return -1;
    --sema->count;
    return id;
}

int sched_sema_status(int id, sched_sema_info* out) {
    sched_lock lock(sched_get().mutex);
    sched_end_if_ended(lock);
    sched_sema* sema = sema_by_id(id);
    if (!sema) return -1;
    if (out) {
        out->count = sema->count;
        out->maximum = sema->maximum;
        out->initial = sema->initial;
        out->waiting = int(sema->waiting.size());
    }
    return id;
}

int sched_sleep_thread() {
    sched_lock lock(sched_get().mutex);
    sched_thread* self = sched_settle_caller(lock);
    if (!self) return -1;
    // Wake-ups that came before the sleep are used up one at a time: after two of them, two sleeps
    // return at once and the third waits.
    if (self->pending_wakeups > 0) {
        --self->pending_wakeups;
        sched_reschedule(lock);
        return self->id;
    }
    self->wait_result = self->id;
    self->status = SCHED_WAITING;
    self->wait_kind = SCHED_WAIT_SLEEP;
    sched_reschedule(lock);
    return self->wait_result;
}

int sched_wakeup_thread(int id, int reschedule) {
    sched_lock lock(sched_get().mutex);
    sched_end_if_ended(lock);
    sched_thread* t = sched_thread_by_id(id);
    if (!t || t == sched_self().thread) return -1;
    // A thread waiting for something else, such as a semaphore, keeps that wait and has the
    // wake-up counted for a later sleep.
    if ((t->status & SCHED_WAITING) && t->wait_kind == SCHED_WAIT_SLEEP) {
        end_wait(t);
    } else {
        ++t->pending_wakeups;
    }
    if (reschedule) sched_reschedule(lock);
    return t->id;
}

int sched_cancel_wakeup(int id) {
    sched_lock lock(sched_get().mutex);
    sched_end_if_ended(lock);
    sched_thread* t = sched_thread_by_id(id);
    if (!t) return -1;
    int pending = t->pending_wakeups;
    t->pending_wakeups = 0;
    return pending;
}

int sched_release_wait(int id, int reschedule) {
    sched_lock lock(sched_get().mutex);
    sched_end_if_ended(lock);
    sched_thread* t = sched_thread_by_id(id);
    // A native call ends only when its host work returns.
    if (!t || !(t->status & SCHED_WAITING) || t->wait_kind == SCHED_WAIT_NATIVE) return -1;
    // Left in the queue, the thread would be handed the unit of a later signal though it no longer
    // waits, and a real waiter would go without.
    if (t->wait_kind == SCHED_WAIT_SEMA) sync_remove_first(sched_get().semas[t->wait_object].waiting, t->id);
    t->wait_result = -1;
    end_wait(t);
    if (reschedule) sched_reschedule(lock);
    return t->id;
}

int sched_delay_thread(int32_t microseconds) {
    sched_lock lock(sched_get().mutex);
    sched_thread* self = sched_settle_caller(lock);
    if (!self) return -1;
    self->status = SCHED_WAITING;
    self->wait_kind = SCHED_WAIT_DELAY;
    self->delay_deadline = clock_seconds() + microseconds * 0.000001;
    // The timer thread may be asleep until a later target and has to work it out anew. Status and
    // deadline are already set under the kernel mutex, which sched_earliest_delay also takes, so
    // the new target counts this delay.
    timer_os_wake();
    sched_reschedule(lock);
    // Also the result when sched_release_wait cut the delay short, since wait_result is not read
    // here.
    return 0;
}

void sched_wake_delayed(double now) {
    sched_lock lock(sched_get().mutex);
    // Unlike a handler batch, this does not take the interrupt lock, so a delay can end while a
    // game thread has interrupts off.
    sched_self().in_interrupt = true;
    for (int id = 1; id < SCHED_THREAD_SLOTS; ++id) {
        sched_thread* t = &sched_get().threads[id];
        if (t->in_use && (t->status & SCHED_WAITING) && t->wait_kind == SCHED_WAIT_DELAY && now >= t->delay_deadline)
            end_wait(t);
    }
    sched_self().in_interrupt = false;
    if (sched_get().running == 0) sched_set_running(sched_pick_next());
}

double sched_earliest_delay() {
    sched_lock lock(sched_get().mutex);
    double earliest = SCHED_NO_DEADLINE;
    for (const sched_thread& t : sched_get().threads) {
        if (t.in_use && (t.status & SCHED_WAITING) && t.wait_kind == SCHED_WAIT_DELAY)
            earliest = std::min(earliest, t.delay_deadline);
    }
    return earliest;
}

int sched_add_intc_handler(int cause, sched_intc_arg_fn handler, void* argument, sched_intc_fn simple_handler,
                           int append) {
    end_caller_if_ended();
    // The cast turns a negative cause into a large number, -1 into 4294967295, so one comparison
    // keeps the index within 0 to 15.
    if (uint32_t(cause) > 15) return -1;
    std::lock_guard lock(g_handlers.mutex);
    sched_intc_handler entry{g_handlers.next_handler_id++, cause, handler, simple_handler, argument};
    if (append) {
        g_handlers.handlers.push_back(entry);
    } else {
        g_handlers.handlers.insert(g_handlers.handlers.begin(), entry);
    }
    return entry.id;
}

int sched_remove_intc_handler(int cause, int id) {
    end_caller_if_ended();
    std::lock_guard lock(g_handlers.mutex);
    auto& list = g_handlers.handlers;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id == id && it->cause == cause) {
            list.erase(it);
            return 0;
        }
    }
    return -1;
}

int sched_enable_intc(int cause, bool on) {
    end_caller_if_ended();
    if (uint32_t(cause) > 15) return -1;
    std::lock_guard lock(g_handlers.mutex);
    bool was_on = g_handlers.enabled[cause];
    g_handlers.enabled[cause] = on;
    // Tells the earlier state, whichever way the cause is being set: 0 if it was on, 1 if it was
    // off.
    return was_on ? 0 : 1;
}

void sched_raise_interrupt(int cause) {
    // Copied so that handlers run without the mutex and may add or remove handlers themselves. One
    // removed after the copy is still called in this batch.
    std::vector<sched_intc_handler> due;
    {
        std::lock_guard lock(g_handlers.mutex);
        if (uint32_t(cause) > 15 || !g_handlers.enabled[cause]) return;
        for (const sched_intc_handler& entry : g_handlers.handlers) {
            if (entry.cause == cause) due.push_back(entry);
        }
    }
    if (due.empty()) return;
    run_in_interrupt([&] {
        for (const sched_intc_handler& entry : due) {
            if (entry.handler) {
                entry.handler(cause, entry.argument, nullptr);
            } else if (entry.simple_handler) {
                entry.simple_handler(cause);
            }
        }
    });
}

int sched_disable_interrupts() {
    sched_thread* self = sched_self().thread;
    if (!self) return 0;
    end_caller_if_ended();
    // Only the step from 0 to 1 takes the lock. Two nested calls give 1 and then 0; of the two
    // matching enables, the second brings the depth back to 0 and releases it.
    if (self->interrupts_off_depth.fetch_add(1, std::memory_order_relaxed) != 0) return 0;
    sched_interrupt_lock_take();
    return 1;
}

void sched_enable_interrupts() {
    sched_thread* self = sched_self().thread;
    if (!self) return;
    // Ended meanwhile: the lock goes back (the depth now belongs to a later life) and the
    // thread ends.
    end_caller_if_ended();
    // An enable without a matching disable stops before the subtraction, so it does not push the
    // depth below zero.
    if (self->interrupts_off_depth.load(std::memory_order_relaxed) <= 0) return;
    if (self->interrupts_off_depth.fetch_sub(1, std::memory_order_relaxed) != 1) return;
    sched_interrupt_lock_release();
    sched_honour_preemption();
}

int sched_set_alarm(uint16_t time, sched_alarm_fn handler, void* argument) {
    end_caller_if_ended();
    int id;
    {
        std::lock_guard lock(g_handlers.mutex);
        id = g_handlers.next_alarm_id++;
        // The time becomes seconds when divided by 15734.264: 157 is due after about 0.01 s, and
        // the largest value, 65535, after about 4.17 s.
        g_handlers.alarms.push_back(sched_alarm{id, clock_seconds() + time / 15734.264, time, handler, argument});
    }
    timer_os_wake();
    return id;
}

int sched_release_alarm(int id) {
    end_caller_if_ended();
    std::lock_guard lock(g_handlers.mutex);
    auto& list = g_handlers.alarms;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id == id) {
            list.erase(it);
            return 0;
        }
    }
    return -1;
}

void sched_run_alarms(double now) {
    std::vector<sched_alarm> due;
    {
        std::lock_guard lock(g_handlers.mutex);
        auto& list = g_handlers.alarms;
        for (auto it = list.begin(); it != list.end();) {
            if (it->deadline <= now) {
                due.push_back(*it);
                // Taken off the list before its handler runs, so an alarm fires once, and
                // sched_release_alarm gives -1 for it from here on. Due alarms run in the order
                // they were set, not by deadline.
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (due.empty()) return;
    run_in_interrupt([&] {
        for (const sched_alarm& entry : due) entry.handler(entry.id, entry.time, entry.argument);
    });
}

double sched_earliest_alarm() {
    std::lock_guard lock(g_handlers.mutex);
    double earliest = SCHED_NO_DEADLINE;
    for (const sched_alarm& entry : g_handlers.alarms) earliest = std::min(earliest, entry.deadline);
    return earliest;
}
