// The physics workers: where the worker count comes from, every car stepped exactly once, in
// the game thread's floating-point modes, whichever thread takes it.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "../dynamics/game_fp_mode.h"
#include "game/race/conductor/physics_workers.h"

namespace {

TEST(PhysicsWorkers, CountFromTheEnvironmentTheSettingAndTheProcessors) {
    const struct {
        const char* environment;
        int setting, processors;
        int count;
        // A count of -1 asks for one worker fewer than the processors, at most 16: 6 processors
        // give 5, 64 give 16. Other negative numbers mean none, so -4 gives 0 and is not
        // automatic. An explicit count ignores the processors: 4 stays 4 on 2 of them.
        const char* source;
        bool automatic;
    } cases[] = {
        {"0", -1, 8, 0, "KZ8PC_PHYSICS_THREADS", false},  // the environment turns them off
        {"99", -1, 8, 16, "KZ8PC_PHYSICS_THREADS", false},
        {"3", 7, 8, 3, "KZ8PC_PHYSICS_THREADS", false},   // the environment wins over the setting
        {"-1", 2, 6, 5, "KZ8PC_PHYSICS_THREADS", true},
        {"-4", 2, 6, 0, "KZ8PC_PHYSICS_THREADS", false},
        {nullptr, -1, 1, 0, "[Debug] PhysicsThreads", true},  // one processor: none automatically
        {nullptr, -1, 2, 1, "[Debug] PhysicsThreads", true},
        {nullptr, -1, 64, 16, "[Debug] PhysicsThreads", true},
        {nullptr, 4, 2, 4, "[Debug] PhysicsThreads", false},
        {nullptr, 0, 8, 0, "[Debug] PhysicsThreads", false},
    };
    for (const auto& k : cases) {
        const char* source = nullptr;
        // Starts as the opposite of the expected value, so the check below fails if the call
        // leaves it unwritten.
        bool automatic = !k.automatic;
        const std::string name = std::string(k.environment ? k.environment : "(unset)") + " " +
                                 std::to_string(k.setting) + " " + std::to_string(k.processors);
        EXPECT_EQ(physics_worker_count_from(k.environment, k.setting, k.processors, &source, &automatic), k.count) << name;
        EXPECT_STREQ(source, k.source) << name;
        EXPECT_EQ(automatic, k.automatic) << name;
    }
}

struct PhysicsCounts {
    // Indexed by the absolute index, not the offset from the range's start; 64 slots cover the
    // longest range below.
    std::atomic<int> calls[64];
};

void physicsCountCall(void* context, int i) { static_cast<PhysicsCounts*>(context)->calls[i].fetch_add(1); }

TEST(PhysicsWorkers, EveryIndexIsTakenExactlyOnce) {
    PhysicsPool pool(4);
    ASSERT_EQ(pool.threads(), 4);
    const struct {
        // The end is exclusive: {5, 6} is one call, {3, 3} none, and {0, 2} has fewer indices than
        // the pool has threads.
        int start, end;
    } ranges[] = {{0, 32}, {1, 32}, {0, 2}, {5, 6}, {3, 3}, {0, 64}};
    for (int round = 0; round < 200; ++round) {
        for (const auto& r : ranges) {
            // Lives on this stack frame, so parallelFor may return only once its last call has
            // finished.
            PhysicsCounts counts;
            for (auto& c : counts.calls) c.store(0);
            pool.parallelFor(physicsCountCall, &counts, r.start, r.end);
            for (int i = 0; i < 64; ++i) {
                const int want = i >= r.start && i < r.end ? 1 : 0;
                ASSERT_EQ(counts.calls[i].load(), want) << r.start << ".." << r.end << " index " << i;
            }
        }
    }
}

struct PhysicsModes {
    // Each index writes only its own slot, so plain arrays do without atomics.
    unsigned csr[32];
    float third[32];
};

void physicsRecordModes(void* context, int i) {
    auto& m = *static_cast<PhysicsModes*>(context);
    // The mask drops the six sticky exception flags, which depend on what a thread computed
    // earlier, and keeps the rounding, flush and exception mask bits.
    m.csr[i] = _mm_getcsr() & 0xFFC0u;
    // Volatile forces the division at run time; folded by the compiler, it would ignore the
    // thread's rounding. Toward zero, 1/3 is 0x3EAAAAAA; to nearest, 0x3EAAAAAB.
    volatile float one = 1.0f, three = 3.0f;
    m.third[i] = one / three;
}

TEST(PhysicsWorkers, WorkersComputeInTheCallersRounding) {
    // Built before the modes change, so modes inherited at thread creation would not be enough.
    PhysicsPool pool(3);
    GameFpMode fp;  // round toward zero, flush to zero, denormals are zero
    volatile float one = 1.0f, three = 3.0f;
    const float third = one / three;
    const unsigned csr = _mm_getcsr() & 0xFFC0u;
    for (int round = 0; round < 100; ++round) {
        PhysicsModes m{};
        pool.parallelFor(physicsRecordModes, &m, 0, 32);
        for (int i = 0; i < 32; ++i) {
            ASSERT_EQ(m.csr[i], csr) << i;
            ASSERT_EQ(std::memcmp(&m.third[i], &third, sizeof third), 0) << i;
        }
    }
}

TEST(PhysicsWorkers, WithoutThreadsTheCallerStepsInOrder) {
    PhysicsPool none(0);
    std::vector<int> order;
    struct Log {
        std::vector<int>* order;
    } log{&order};
    // The unguarded push_back relies on every call running on this thread.
    none.parallelFor([](void* c, int i) { static_cast<Log*>(c)->order->push_back(i); }, &log, 2, 6);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 5}));
}

}  // namespace
