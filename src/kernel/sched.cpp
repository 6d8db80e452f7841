// Game threads and their scheduling: every game thread has a Windows thread of its own, but
// only the running one executes; the others wait on their wake condition until chosen.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "base/log/log.h"
#include "kernel/sched_internal.h"
#include "kernel/sched_os.h"
#include "kernel/vblank.h"

namespace {

sched_state g_state;
// The game thread and the life of it that this Windows thread runs. The thread stays null on a
// Windows thread that runs no game thread, and a generation differing from the thread's
// start_generation means this life was ended.
thread_local sched_tls t_self;

sched_live_threads g_live;

// Handed to a new Windows thread, which copies and frees it. The generation travels with it
// because the game thread may be ended, or even started again, before the new Windows thread reads
// anything.
struct start_block {
    sched_thread* thread;
    int32_t generation;
};

// Counts Windows threads under a mutex of its own, so an ending thread can still be counted after
// it has let go of the kernel mutex.
void live_add(int delta) {
    std::lock_guard lock(g_live.mutex);
    g_live.count += delta;
    if (g_live.count == 0) g_live.changed.notify_all();
}

// Rounding toward zero, denormals flushed to zero; exception masks and precision stay.
void set_game_fp_mode() {
#if defined(__i386__) || defined(__x86_64__)
    // 0x6000 sets both rounding bits (toward zero), 0x8000 flushes denormal results and 0x0040
    // reads denormal operands as zero.
    _mm_setcsr(_mm_getcsr() | 0x6000u | 0x8000u | 0x0040u);
#endif
#if defined(__i386__)
    unsigned short word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    // Bits 10 and 11 are the x87 rounding field, and both set means toward zero: 0x027F becomes
    // 0x0E7F.
    word |= 0x0C00;
    __asm__ volatile("fldcw %0" : : "m"(word));
#endif
}

// Needs begin_life first, since the block takes the generation that the new Windows thread will
// compare itself with.
void spawn_host_thread(sched_thread* thread) {
    auto* block = new start_block{thread, thread->start_generation};
    // At least 1 MB of host stack, whatever the game asked for: 65536 gives 1048576, while 2097152
    // stays as it is.
    uint32_t stack = thread->stack_size > 1048576 ? uint32_t(thread->stack_size) : 1048576u;
    void* handle = nullptr;
    int error = 0;
    // Counted before the thread exists, so its own -1 at the end cannot come first and bring the
    // count to zero too early.
    live_add(1);
    if (!sched_os_spawn(block, stack, &handle, &error)) {
        delete block;
        live_add(-1);
        fatal_error("could not create a game thread (errno %d)", error);
    }
    // A slot started before still holds the handle of its previous life's Windows thread; it is
    // given up before the new one replaces it.
    sched_os_close(thread->host_thread);
    thread->host_thread = handle;
}

// Takes the lowest free slot and leaves it dormant, with the kernel mutex held by the caller.
// Gives -1 for a priority outside 0 to 127 (a negative one becomes a huge unsigned number) or when
// the slots are full. Slot 0 is never handed out, since id 0 means the calling thread and a
// running id of 0 means nobody.
int create_thread_locked(sched_entry_fn entry, int priority, int stack_size) {
    if (uint32_t(priority) > 127) return -1;
    sched_state& s = g_state;
    for (int id = 1; id < SCHED_THREAD_SLOTS; ++id) {
        sched_thread& t = s.threads[id];
        if (t.in_use) continue;
        // start_generation is not reset with the other fields: a Windows thread left from the
        // slot's earlier use must go on seeing a number that differs from its own.
        t.in_use = 1;
        t.id = id;
        t.status = SCHED_DORMANT;
        t.priority = priority;
        t.initial_priority = priority;
        t.wait_kind = SCHED_WAIT_NONE;
        t.wait_object = 0;
        t.pending_wakeups = 0;
        t.wait_result = 0;
        t.suspend_requested = 0;
        t.entry = entry;
        t.argument = nullptr;
        t.stack_size = stack_size;
        t.interrupts_off_depth.store(0, std::memory_order_relaxed);
        t.delay_deadline = 0;
        return id;
    }
    return -1;
}

// Generation +1 and the fields every start resets.
void begin_life(sched_thread* t, void* argument) {
    // Starts and ends both raise the number. A fresh slot goes from 0 to 1 at its start, to 2 when
    // that life ends and to 3 at the next start, so a Windows thread still carrying 1 knows it is
    // over.
    ++t->start_generation;
    t->argument = argument;
    t->priority = t->initial_priority;
    t->pending_wakeups = 0;
    t->interrupts_off_depth.store(0, std::memory_order_relaxed);
    t->suspend_requested = 0;
}

void remove_first(std::deque<int>& queue, int id) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (*it == id) {
            queue.erase(it);
            return;
        }
    }
}

}  // namespace

sched_state& sched_get() { return g_state; }
sched_tls& sched_self() { return t_self; }
sched_live_threads& sched_live() { return g_live; }

// Id 0 gives the calling game thread, or null on a Windows thread that has none. An id out of
// range or a slot not in use gives null too.
sched_thread* sched_thread_by_id(int id) {
    if (id == 0) return t_self.thread;
    if (id < 1 || id >= SCHED_THREAD_SLOTS) return nullptr;
    sched_thread* t = &g_state.threads[id];
    return t->in_use ? t : nullptr;
}

// Queues are walked from priority 0 up, so the lowest number wins and equals go in queue order.
// The id leaves its queue, so the caller must make it running or it is lost to the scheduler; 0
// means nobody is ready.
int sched_pick_next() {
    for (auto& queue : g_state.ready) {
        if (!queue.empty()) {
            int id = queue.front();
            queue.pop_front();
            return id;
        }
    }
    return 0;
}

int sched_peek_next() {
    for (auto& queue : g_state.ready) {
        if (!queue.empty()) return queue.front();
    }
    return 0;
}

// Records who holds the processor and wakes that thread, but does not stop the caller: a caller
// that gave the processor up must go on to sched_wait_until_running or end. The id must already be
// out of the ready queues, as sched_pick_next leaves it.
void sched_set_running(int id) {
    g_state.running = id;
    if (id != 0) {
        sched_thread& t = g_state.threads[id];
        // Ties the processor to this life, so an older life of the same slot, waiting on the same
        // condition, does not take the wake-up as its own.
        g_state.running_generation = t.start_generation;
        t.status = SCHED_RUNNING;
        t.wake.notify_all();
    } else {
        g_state.idle.notify_all();
    }
}

// Finds the queue by the thread's present priority, so it must run before that priority is
// changed.
void sched_unready(sched_thread* thread) { remove_first(g_state.ready[thread->priority], thread->id); }

// Ends a wait and queues the thread behind its equals. It never switches threads itself: with a
// thread running it at most sets preemption_pending, which sched_honour_preemption or a later
// sched_reschedule acts on.
void sched_make_ready(sched_thread* t) {
    sched_state& s = g_state;
    t->wait_kind = SCHED_WAIT_NONE;
    // A thread suspended during its wait does not become ready when the wait ends;
    // sched_resume_thread calls here again once the request is cleared.
    if (t->suspend_requested) {
        t->status = SCHED_SUSPENDED;
        return;
    }
    t->status = SCHED_READY;
    s.ready[t->priority].push_back(t->id);
    if (s.running != 0) {
        // A lower number is more urgent: a thread of priority 10 made ready while one of 20 runs
        // asks for a switch, another of 20 does not.
        if (t->priority < s.threads[s.running].priority) s.preemption_pending.store(1);
    } else if (!t_self.in_interrupt) {
        sched_set_running(sched_pick_next());
    }
}

// The mutex is let go by hand because ending the Windows thread skips the destructors of the
// frames left, the lock's among them; left locked, it would stop every other game thread.
void sched_end_host_thread(sched_lock& lock) {
    if (lock.owns_lock()) lock.unlock();
    live_add(-1);
    sched_os_end_thread();
}

bool sched_caller_ended() {
    sched_thread* self = t_self.thread;
    return self && self->start_generation.load(std::memory_order_relaxed) != t_self.generation;
}

void sched_end_if_ended(sched_lock& lock) {
    sched_thread* self = t_self.thread;
    if (self && self->start_generation != t_self.generation) sched_end_ended_life(lock);
}

void sched_end_ended_life(sched_lock& lock) {
    sched_thread* self = t_self.thread;
    if (t_self.holds_interrupt_lock) sched_interrupt_lock_release();
    // Passes the processor on only if this very life holds it. If life 1 was ended and the slot
    // started again as life 3, a processor held by 3 must stay there.
    if (g_state.running == self->id && g_state.running_generation == t_self.generation)
        sched_set_running(sched_pick_next());
    sched_end_host_thread(lock);
}

// The condition is checked again after each wake-up, since wake is also notified to end a life and
// may wake without cause. Returns only with the processor held by this life; an ended life never
// returns.
void sched_wait_until_running(sched_lock& lock) {
    sched_thread* self = t_self.thread;
    while (self->start_generation == t_self.generation) {
        if (g_state.running == self->id && g_state.running_generation == t_self.generation) return;
        self->wake.wait(lock);
    }
    // Ended while waiting, perhaps just after it was chosen: the processor goes on.
    sched_end_ended_life(lock);
}

// Gives the processor up if the caller should, and comes back once it holds it again. Does nothing
// for a caller that does not hold it, such as an interrupt handler outside the game threads.
void sched_reschedule(sched_lock& lock) {
    sched_state& s = g_state;
    sched_thread* self = t_self.thread;
    if (!self || s.running != self->id || s.running_generation != t_self.generation) return;
    s.preemption_pending.store(0);
    // A thread still marked running yields only to a strictly more urgent one, and goes to the
    // front of its queue so that it resumes ahead of its equals. With any other status the caller
    // has already been queued, suspended or set waiting, so the processor is simply passed on.
    if (self->status == SCHED_RUNNING) {
        int next = sched_peek_next();
        if (next == 0 || s.threads[next].priority >= self->priority) return;
        self->status = SCHED_READY;
        s.ready[self->priority].push_front(self->id);
    }
    sched_set_running(sched_pick_next());
    // A caller that queued itself may turn out to be the best choice; sched_set_running has then
    // marked it running again.
    if (s.running == self->id) return;
    // With interrupts off the lock is left while others run, and taken again afterwards
    // (never awaited with the kernel mutex held).
    bool interrupts_off = self->interrupts_off_depth.load(std::memory_order_relaxed) > 0;
    if (interrupts_off) sched_interrupt_lock_release();
    sched_wait_until_running(lock);
    if (interrupts_off) {
        lock.unlock();
        sched_interrupt_lock_take();
        lock.lock();
    }
}

sched_thread* sched_settle_caller(sched_lock& lock) {
    sched_state& s = g_state;
    sched_thread* self = t_self.thread;
    sched_end_if_ended(lock);
    if (!self || s.running != self->id) return nullptr;
    // Another call may have marked this thread ready or suspended while it went on executing; the
    // processor is given up here, before the kernel call proceeds.
    if (self->status != SCHED_RUNNING) sched_reschedule(lock);
    return self;
}

void sched_pick_if_idle() {
    sched_lock lock(g_state.mutex);
    if (g_state.running == 0) sched_set_running(sched_pick_next());
}

// Reads the flag without the mutex first, so the usual case costs little. With interrupts off it
// returns and leaves the flag set, and the switch is made at a later check.
void sched_honour_preemption() {
    sched_thread* self = t_self.thread;
    if (!g_state.preemption_pending.load() || !self) return;
    if (self->interrupts_off_depth.load(std::memory_order_relaxed) != 0) return;
    sched_lock lock(g_state.mutex);
    sched_settle_caller(lock);
    sched_reschedule(lock);
}

// First code of each game thread's Windows thread. The floating-point mode belongs to a thread, so
// it is set here and not once for the process. The starter still holds the kernel mutex, so this
// thread goes past the lock only after it has been queued.
void sched_host_thread_main(void* argument) {
    start_block block = *static_cast<start_block*>(argument);
    delete static_cast<start_block*>(argument);
    set_game_fp_mode();
    t_self.thread = block.thread;
    t_self.generation = block.generation;
    sched_os_name_thread(block.thread->id);
    sched_lock lock(g_state.mutex);
    sched_wait_until_running(lock);
    sched_entry_fn entry = block.thread->entry;
    void* entry_argument = block.thread->argument;
    lock.unlock();
    entry(entry_argument);
    // Returning from the entry function counts as an exit that keeps the slot, dormant and ready
    // to be started again.
    sched_exit_thread(false);
}

int sched_create_thread(sched_entry_fn entry, int priority, int stack_size) {
    sched_lock lock(g_state.mutex);
    sched_end_if_ended(lock);
    return create_thread_locked(entry, priority, stack_size);
}

// Accepts a dormant thread only, and gives -1 otherwise. The order matters: begin_life sets the
// generation that the spawn hands over, and the thread is queued before the caller may yield. A
// caller of priority 50 starting one of 40 is switched out here at once; starting one of 60, it
// goes on.
int sched_start_thread(int id, void* argument) {
    sched_lock lock(g_state.mutex);
    sched_end_if_ended(lock);
    sched_thread* t = sched_thread_by_id(id);
    if (!t || t->status != SCHED_DORMANT) return -1;
    begin_life(t, argument);
    spawn_host_thread(t);
    sched_make_ready(t);
    sched_reschedule(lock);
    return t->id;
}

// Meant for a caller that is no game thread, so it queues the thread and fills an idle processor
// without yielding itself.
void sched_start_first_thread(sched_entry_fn entry, void* argument, int priority, uint32_t stack_size) {
    sched_lock lock(g_state.mutex);
    int id = create_thread_locked(entry, priority, int(stack_size));
    if (id < 0) {
        lock.unlock();
        log_printf("sched: the first game thread could not be created");
        return;
    }
    sched_thread* t = &g_state.threads[id];
    begin_life(t, argument);
    t->status = SCHED_READY;
    g_state.ready[t->priority].push_back(id);
    spawn_host_thread(t);
    if (g_state.running == 0) sched_set_running(sched_pick_next());
}

void sched_exit_thread(bool delete_slot) {
    sched_lock lock(g_state.mutex);
    sched_thread* self = t_self.thread;
    if (!self) sched_end_host_thread(lock);
    sched_end_if_ended(lock);  // already ended by another thread: only the processor goes back
    self->interrupts_off_depth.store(0, std::memory_order_relaxed);
    if (t_self.holds_interrupt_lock) sched_interrupt_lock_release();
    // A thread that went on executing after marking itself ready is still queued; left there, its
    // dead life would be chosen later.
    if (self->status == SCHED_READY) sched_unready(self);
    ++self->start_generation;
    self->status = SCHED_DORMANT;
    self->wait_kind = SCHED_WAIT_NONE;
    if (delete_slot) self->in_use = 0;
    if (g_state.running == self->id) sched_set_running(sched_pick_next());
    sched_end_host_thread(lock);
}

// Marks the life as ended but does not stop its Windows thread, which ends itself when it wakes or
// makes its next kernel call. If the ended life holds the processor, it keeps it until then. Gives
// -1 for an unknown thread and for the caller itself.
int sched_terminate_thread(int id) {
    sched_lock lock(g_state.mutex);
    sched_end_if_ended(lock);
    sched_thread* t = sched_thread_by_id(id);
    if (!t || t == t_self.thread) return -1;
    if (t->status == SCHED_READY) sched_unready(t);
    // The bit test covers both 4 (waiting) and 12 (waiting and suspended), so no dead id stays in
    // the semaphore's queue.
    if ((t->status & SCHED_WAITING) && t->wait_kind == SCHED_WAIT_SEMA) {
        sched_sema* sema = &g_state.semas[t->wait_object];
        remove_first(sema->waiting, t->id);
    }
    ++t->start_generation;
    t->status = SCHED_DORMANT;
    t->wait_kind = SCHED_WAIT_NONE;
    t->wake.notify_all();
    // A thread ended in a native call no longer keeps the game threads busy.
    g_state.idle.notify_all();
    return t->id;
}

int sched_delete_thread(int id) {
    sched_lock lock(g_state.mutex);
    sched_end_if_ended(lock);
    sched_thread* t = sched_thread_by_id(id);
    if (!t || t == t_self.thread || t->status != SCHED_DORMANT) return -1;
    t->in_use = 0;
    return t->id;
}

// Gives the previous priority, or -1 for an unknown thread or a priority outside 0 to 127. A ready
// thread moves to the back of its new queue.
int sched_change_priority(int id, int priority, int reschedule) {
    sched_lock lock(g_state.mutex);
    sched_end_if_ended(lock);
    sched_state& s = g_state;
    sched_thread* t = sched_thread_by_id(id);
    if (!t) return -1;
    if (uint32_t(priority) > 127) return -1;
    int previous = t->priority;
    if (t->status == SCHED_READY) {
        sched_unready(t);
        t->priority = priority;
        s.ready[priority].push_back(t->id);
        if (s.running != 0 && priority < s.threads[s.running].priority) s.preemption_pending.store(1);
    } else {
        t->priority = priority;
    }
    // A running caller that drops below a ready thread queues itself: going from 10 to 30 with a
    // thread of 20 ready, it goes to the back of queue 30. Without reschedule it executes on,
    // marked ready, until a later kernel call yields. One of 30 would not displace it.
    if (t == t_self.thread && s.running == t->id && t->status == SCHED_RUNNING) {
        int next = sched_peek_next();
        if (next != 0 && s.threads[next].priority < priority) {
            t->status = SCHED_READY;
            s.ready[priority].push_back(t->id);
        }
    }
    if (reschedule) sched_reschedule(lock);
    return previous;
}

int sched_rotate_ready_queue(int priority, int reschedule) {
    sched_lock lock(g_state.mutex);
    sched_end_if_ended(lock);
    sched_state& s = g_state;
    if (uint32_t(priority) > 127) return -1;
    sched_thread* self = t_self.thread;
    auto& queue = s.ready[priority];
    // The running caller is not in the queue but counts as its head: with 4 running and 7, 9
    // queued, the queue becomes 7, 9, 4 and thread 7 is next.
    if (self && s.running == self->id && self->status == SCHED_RUNNING && self->priority == priority) {
        if (!queue.empty()) {
            self->status = SCHED_READY;
            queue.push_back(self->id);
            if (reschedule) sched_reschedule(lock);
        }
    } else if (queue.size() >= 2) {
        int first = queue.front();
        queue.pop_front();
        queue.push_back(first);
    }
    return priority;
}

// Requests do not add up: suspending a suspended thread changes nothing, and one resume undoes it.
// A waiting thread goes on waiting, as 12 in place of 4.
int sched_suspend_thread(int id) {
    sched_lock lock(g_state.mutex);
    sched_end_if_ended(lock);
    sched_thread* t = sched_thread_by_id(id);
    if (!t || t->status == SCHED_DORMANT) return -1;
    if (t->status == SCHED_SUSPENDED || t->status == SCHED_WAITING_SUSPENDED) return t->id;
    t->suspend_requested = 1;
    if (t->status == SCHED_READY) {
        sched_unready(t);
        t->status = SCHED_SUSPENDED;
    } else if (t->status == SCHED_WAITING) {
        t->status = SCHED_WAITING_SUSPENDED;
    } else if (t->status == SCHED_RUNNING) {
        // When the caller suspends itself, the reschedule blocks until it is resumed. When a
        // handler suspends the running thread, the reschedule does nothing, and that thread yields
        // in its next sched_settle_caller.
        t->status = SCHED_SUSPENDED;
        sched_reschedule(lock);
    }
    return id == 0 ? t->id : id;
}

int sched_resume_thread(int id, int reschedule) {
    sched_lock lock(g_state.mutex);
    sched_end_if_ended(lock);
    sched_thread* t = sched_thread_by_id(id);
    if (!t || !t->suspend_requested) return -1;
    t->suspend_requested = 0;
    // Suspended means that nothing else holds the thread back, so it is queued; one whose wait
    // still goes on returns to plain waiting.
    if (t->status == SCHED_SUSPENDED) {
        sched_make_ready(t);
    } else if (t->status == SCHED_WAITING_SUSPENDED) {
        t->status = SCHED_WAITING;
    }
    if (reschedule) sched_reschedule(lock);
    return t->id;
}

int sched_current_thread_id() {
    // The common case takes no mutex. An ended caller does not return from here.
    if (sched_caller_ended()) {
        sched_lock lock(g_state.mutex);
        sched_end_if_ended(lock);
    }
    return t_self.thread ? t_self.thread->id : 0;
}

int sched_thread_status(int id, sched_thread_info* out) {
    sched_lock lock(g_state.mutex);
    sched_end_if_ended(lock);
    sched_thread* t = sched_thread_by_id(id);
    if (!t) return -1;
    if (out) {
        out->status = t->status;
        out->initial_priority = t->initial_priority;
        out->priority = t->priority;
        out->wait_kind = t->wait_kind == SCHED_WAIT_DELAY ? SCHED_WAIT_SLEEP : t->wait_kind;
        out->wait_object = t->wait_object;
        out->pending_wakeups = t->pending_wakeups;
        out->entry = t->entry;
    }
    return int(t->status);
}

// Runs host work with the processor given up, so other game threads go on meanwhile. The thread
// counts as waiting until the function returns, then queues like any other. A caller without the
// processor just runs the function, with the kernel mutex released.
void sched_run_native_call(sched_native_fn function, void* argument) {
    sched_lock lock(g_state.mutex);
    sched_thread* self = sched_settle_caller(lock);
    if (!self) {
        lock.unlock();
        function(argument);
        return;
    }
    // The depth in the thread is left as it is; this copy tells whether the interrupt lock was
    // given up and must be taken again.
    int depth = self->interrupts_off_depth.load(std::memory_order_relaxed);
    self->status = SCHED_WAITING;
    self->wait_kind = SCHED_WAIT_NATIVE;
    if (depth > 0) sched_interrupt_lock_release();
    sched_set_running(sched_pick_next());
    lock.unlock();
    function(argument);
    lock.lock();
    // Ended meanwhile: the end waited for the host work, and this Windows thread goes now.
    if (self->start_generation != t_self.generation) {
        g_state.idle.notify_all();
        sched_end_host_thread(lock);
    }
    sched_make_ready(self);
    sched_wait_until_running(lock);
    lock.unlock();
    if (depth > 0) {
        sched_interrupt_lock_take();
        lock.lock();
        lock.unlock();
    }
}

namespace {

// One game thread's state in the dump, taken under the kernel mutex.
struct dump_row {
    int id;
    uint32_t status;
    int priority, initial_priority, wait_kind, wait_object, depth, sema_count, sema_waiting;
    double ms_left;
    sched_entry_fn entry;
    void* handle;
};

// The dump's line of one thread (of the rows given as context).
void log_dump_row(int index, void* context) {
    const dump_row& r = (*static_cast<std::vector<dump_row>*>(context))[size_t(index)];
    char state[96];
    if (r.status == SCHED_RUNNING) {
        std::snprintf(state, sizeof state, "running");
    } else if (r.status == SCHED_READY) {
        std::snprintf(state, sizeof state, "ready");
    } else if (r.status == SCHED_SUSPENDED) {
        std::snprintf(state, sizeof state, "suspended");
    } else if (r.wait_kind == SCHED_WAIT_SLEEP) {
        std::snprintf(state, sizeof state, "sleeping");
    } else if (r.wait_kind == SCHED_WAIT_SEMA) {
        std::snprintf(state, sizeof state, "waiting for semaphore %d (count %d, %d waiting)", r.wait_object,
                      r.sema_count, r.sema_waiting);
    } else if (r.wait_kind == SCHED_WAIT_DELAY) {
        std::snprintf(state, sizeof state, "delayed (%.1f ms left)", r.ms_left);
    } else if (r.wait_kind == SCHED_WAIT_NATIVE) {
        std::snprintf(state, sizeof state, "in a native call");
    } else {
        std::snprintf(state, sizeof state, "status 0x%X", r.status);
    }
    // Status 12 matches none of the status tests above, so the text so far names the wait and this
    // adds to it in what is left of the buffer.
    if (r.status == SCHED_WAITING_SUSPENDED) {
        size_t used = std::strlen(state);
        std::snprintf(state + used, sizeof state - used, ", suspended");
    }
    char symbol[256];
    sched_os_symbol(r.entry, symbol, sizeof symbol);
    log_printf("sched: thread %d, priority %d (%d at start)%s: %s; %s", r.id, r.priority, r.initial_priority,
               r.depth > 0 ? ", interrupts off" : "", state, symbol);
}

}  // namespace

// Copies the rows under the kernel mutex and logs after releasing it, so the scheduler is not held
// up by symbol lookups and logging.
void sched_dump(const char* reason) {
    std::vector<dump_row> rows;
    int running;
    {
        sched_lock lock(g_state.mutex);
        double now = clock_seconds();
        for (int id = 1; id < SCHED_THREAD_SLOTS; ++id) {
            sched_thread& t = g_state.threads[id];
            if (!t.in_use || t.status == SCHED_DORMANT) continue;
            dump_row r{};
            r.id = id;
            r.status = t.status;
            r.priority = t.priority;
            r.initial_priority = t.initial_priority;
            r.wait_kind = t.wait_kind;
            r.wait_object = t.wait_object;
            r.depth = t.interrupts_off_depth.load(std::memory_order_relaxed);
            if (t.wait_kind == SCHED_WAIT_SEMA && t.wait_object > 0 && t.wait_object < SCHED_SEMA_SLOTS) {
                r.sema_count = g_state.semas[t.wait_object].count;
                r.sema_waiting = int(g_state.semas[t.wait_object].waiting.size());
            }
            // Seconds to milliseconds: a deadline of 12.5 at time 12.25 gives 250. It is negative
            // once the deadline has passed.
            r.ms_left = (t.delay_deadline - now) * 1000;
            r.entry = t.entry;
            // The thread may end, or its slot start again and close the original handle, while the
            // dump is being logged.
            r.handle = sched_os_duplicate(t.host_thread);
            rows.push_back(r);
        }
        running = g_state.running;
    }
    log_printf("sched: the game threads (%s): %d, thread %d on the CPU", reason, int(rows.size()), running);
    // Each thread's line, then where its Windows thread is (every other one held at once).
    std::vector<void*> reported(rows.size(), nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        // A null entry keeps its place, so that index i still names row i and the thread's own
        // line is logged.
        if (rows[i].handle && !sched_os_is_current(rows[i].handle)) reported[i] = rows[i].handle;
    }
    sched_os_threads_report(reported.data(), int(reported.size()), "sched:     ", log_dump_row, &rows);
    for (const dump_row& r : rows) sched_os_close(r.handle);
}
