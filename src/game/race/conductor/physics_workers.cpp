/*
 * Shares a range of indices between parked threads and the thread that asks. The caller publishes
 * one job under a lock, wakes the workers, takes indices itself, then spins until each call has
 * finished and no worker is still inside the job. A pool holds a single job at a time, so calls to
 * parallelFor on it must not overlap. The free functions choose the pool: one set through
 * physics_use_pool goes first, otherwise the process's own, created on first need.
 */
#include "game/race/conductor/physics_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#define KZ8_PHYSICS_X86 1
#endif

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"

namespace {

// The caller's floating-point modes, which every worker takes on for the job, so that a car
// stepped on a worker rounds as it would on the game thread.
struct FpModes {
    uint32_t mxcsr = 0;
    uint16_t x87 = 0;
};

// The x87 control word's exception masks, precision and rounding fields.
constexpr uint16_t kX87Mask = 0x0F3F;

FpModes readFpModes() {
    FpModes m;
#ifdef KZ8_PHYSICS_X86
    m.mxcsr = _mm_getcsr() & ~0x3Fu;  // without the exception flags raised so far
    uint16_t cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    m.x87 = uint16_t(cw & kX87Mask);
#endif
    return m;
}

void applyFpModes(const FpModes& m) {
#ifdef KZ8_PHYSICS_X86
    _mm_setcsr(m.mxcsr);
    uint16_t cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    // Bits outside the mask keep this thread's own values.
    cw = uint16_t((cw & ~kX87Mask) | m.x87);
    __asm__ volatile("fldcw %0" : : "m"(cw));
#else
    (void)m;
#endif
}

// Pauses for the first 3999 calls, then yields the core in case the awaited thread needs it.
// Callers zero the counter before each wait.
void spinPause(int& spins) {
    if (++spins >= 4000) {
        std::this_thread::yield();
    } else {
#ifdef KZ8_PHYSICS_X86
        _mm_pause();
#endif
    }
}

}  // namespace

// The lock guards the job's description, generation, active and stopping. The counters are atomic
// because threads change them outside the lock.
struct PhysicsPool::State {
    std::mutex lock;
    std::condition_variable wake;
    int32_t generation = 0;
    uint8_t active = 0;
    bool stopping = false;
    PhysicsCarFn fn = nullptr;
    void* context = nullptr;
    int end = 0;
    FpModes modes;
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> remaining{0};
    std::atomic<int32_t> busy{0};
    std::atomic<int32_t> jobs{0};
    std::vector<std::thread> threads;

    void takeWork(PhysicsCarFn f, void* c, int last) {
        // With start 2 and end 5 the threads draw 2, 3 and 4 between them; each thread's last draw
        // is past the end and ends its loop.
        for (int i = next.fetch_add(1); i < last; i = next.fetch_add(1)) {
            f(c, i);
            // Counted down after the call, so zero means finished, not merely claimed.
            remaining.fetch_sub(1);
        }
    }

    void worker() {
        int32_t seen = 0;
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            wake.wait(hold, [&] { return generation != seen || stopping; });
            if (stopping) return;
            seen = generation;
            // Woken after the job was closed: wait for the next generation.
            if (!active) continue;
            const PhysicsCarFn f = fn;
            void* const c = context;
            const int last = end;
            const FpModes m = modes;
            // Raised while the lock is held, so once parallelFor clears active, a worker is either
            // already counted here or will skip the job.
            busy.fetch_add(1);
            hold.unlock();
            applyFpModes(m);
            takeWork(f, c, last);
            busy.fetch_sub(1);
        }
    }
};

PhysicsPool::PhysicsPool(int threads) : state_(new State) {
    const int n = std::clamp(threads, 0, 16);
    for (int i = 0; i < n; ++i) state_->threads.emplace_back([s = state_] { s->worker(); });
}

PhysicsPool::~PhysicsPool() {
    {
        // Taking the lock keeps a worker from missing the flag between its check and its sleep.
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    for (auto& t : state_->threads) t.join();
    delete state_;
}

int PhysicsPool::threads() const { return int(state_->threads.size()); }

int PhysicsPool::jobs() const { return state_->jobs.load(); }

void PhysicsPool::parallelFor(PhysicsCarFn fn, void* context, int start, int end) {
    // An empty range makes no calls, and a single index isn't worth a wake-up. Neither counts as a
    // job.
    if (end - start < 2 || state_->threads.empty()) {
        for (int i = start; i < end; ++i) fn(context, i);
        return;
    }
    State& s = *state_;
    const FpModes modes = readFpModes();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.fn = fn;
        s.context = context;
        s.end = end;
        s.modes = modes;
        s.next.store(start);
        s.remaining.store(end - start);
        ++s.generation;
        s.active = 1;
    }
    s.jobs.fetch_add(1);
    s.wake.notify_all();
    s.takeWork(fn, context, end);
    int spins = 0;
    while (s.remaining.load() != 0) spinPause(spins);
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.active = 0;
    }
    // A worker that joined late may still be taking its (empty) share.
    spins = 0;
    while (s.busy.load() != 0) spinPause(spins);
}

// The environment wins over the setting, and its -1 is automatic too. Automatic gives 7 for 8
// processors, 16 for 32, and 0 when the processor count is unknown (0). Text that isn't a number
// reads as 0, meaning no workers.
int physics_worker_count_from(const char* environment, int setting, int processors, const char** source,
                              bool* automatic) {
    int count = setting;
    const char* from = "[Debug] PhysicsThreads";
    if (environment) {
        count = std::atoi(environment);
        from = "KZ8PC_PHYSICS_THREADS";
    }
    const bool isAuto = count == -1;
    if (isAuto) count = processors < 2 ? 0 : processors - 1;
    count = std::clamp(count, 0, 16);
    if (source) *source = from;
    if (automatic) *automatic = isAuto;
    return count;
}

namespace {

std::once_flag gCountOnce;
int gCount = 0;
// The process's pool is never destroyed: its threads wait for work until the process ends.
PhysicsPool* gProcessPool = nullptr;
std::atomic<PhysicsPool*> gTestPool{nullptr};

}  // namespace

int physics_worker_count() {
    // Simultaneous first callers wait here until the pool exists, so later reads of gCount and
    // gProcessPool need no lock.
    std::call_once(gCountOnce, [] {
        const char* source = nullptr;
        bool automatic = false;
        gCount = physics_worker_count_from(std::getenv("KZ8PC_PHYSICS_THREADS"), settings_physics_threads(),
                                           int(std::thread::hardware_concurrency()), &source, &automatic);
        if (gCount > 0) {
            gProcessPool = new PhysicsPool(gCount);
            gamePrintf("physics: %s: %d worker threads for the cars' own steps of a frame%s\n", source, gCount,
                       automatic ? " (auto: the logical cores less one, at most 16)" : "");
        }
    });
    return gCount;
}

// Ownership stays with the caller, who must keep the pool alive while it is set.
void physics_use_pool(PhysicsPool* pool) { gTestPool.store(pool); }

namespace {

PhysicsPool* poolInUse() {
    if (PhysicsPool* p = gTestPool.load()) return p;
    // Called for its side effect: it creates the pool, which stays null when the count is 0.
    physics_worker_count();
    return gProcessPool;
}

}  // namespace

bool physics_workers_available() {
    PhysicsPool* p = poolInUse();
    return p && p->threads() > 0;
}

void physics_parallel_for(PhysicsCarFn fn, void* context, int start, int end) {
    PhysicsPool* p = poolInUse();
    if (!p) {
        for (int i = start; i < end; ++i) fn(context, i);
        return;
    }
    p->parallelFor(fn, context, start, end);
}
