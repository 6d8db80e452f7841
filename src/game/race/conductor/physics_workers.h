// The physics workers: native threads (never running console code) that step the cars' own
// stages of a tick for several cars at once. Cars are taken one at a time from a shared counter,
// the calling game thread takes cars too, and the call returns only when every car is done.
#pragma once

// One car's work: fn(context, i).
using PhysicsCarFn = void (*)(void* context, int i);

class PhysicsPool {
public:
    // A pool of that many threads (at most 16); stopped and joined when destroyed.
    explicit PhysicsPool(int threads);
    ~PhysicsPool();
    PhysicsPool(const PhysicsPool&) = delete;
    PhysicsPool& operator=(const PhysicsPool&) = delete;

    int threads() const;
    // How many calls were shared with the threads so far.
    int jobs() const;
    // fn(context, i) once for every i in start..end-1, in the caller's floating-point modes.
    void parallelFor(PhysicsCarFn fn, void* context, int start, int end);

    struct State;

private:
    State* state_;
};

// Where the worker count comes from: the environment's KZ8PC_PHYSICS_THREADS (null when not set)
// or the settings' [Debug] PhysicsThreads (-1 automatic), on a machine of that many logical
// processors. The count is 0..16; `source` and `automatic` say how it was found.
int physics_worker_count_from(const char* environment, int setting, int processors, const char** source,
                              bool* automatic);

// The process's worker count, computed once; the first call with a count above 0 starts the
// process's pool (whose threads live as long as the process) and logs it.
int physics_worker_count();

// The pool the conductor uses: a test may put its own in place (null: the process's own).
void physics_use_pool(PhysicsPool* pool);
// As PhysicsPool::parallelFor on the pool in use; without one, or with fewer than two indices,
// the calls run in order on the calling thread.
void physics_parallel_for(PhysicsCarFn fn, void* context, int start, int end);
// Whether a pool is in use (the process's with workers, or a test's).
bool physics_workers_available();
