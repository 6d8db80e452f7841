// The game heap against the C runtime's malloc on a mix of sizes like the game's: many small
// blocks, some medium, a few large, freed in a shuffled order.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "kernel/allocator.h"

namespace {

struct Step {
    uint32_t size;
    int freeSlot;  // which live block to free after this allocation, or -1
};

std::vector<Step> makeSteps() {
    std::mt19937 random(99);
    std::vector<Step> steps;
    for (int i = 0; i < 4096; ++i) {
        unsigned pick = random() % 1000;
        uint32_t size = pick < 700 ? 8 + random() % 120 : pick < 970 ? 128 + random() % 2048 : 16384 + random() % 262144;
        steps.push_back(Step{size, (random() % 100 < 45) ? int(random() % 256) : -1});
    }
    return steps;
}

const std::vector<Step>& steps() {
    static const std::vector<Step> s = makeSteps();
    return s;
}

template <class Alloc, class Free>
void run(Alloc alloc, Free release) {
    std::vector<void*> live;
    live.reserve(4096);
    for (const Step& s : steps()) {
        live.push_back(alloc(s.size));
        if (s.freeSlot >= 0 && size_t(s.freeSlot) < live.size()) {
            release(live[size_t(s.freeSlot)]);
            live[size_t(s.freeSlot)] = live.back();
            live.pop_back();
        }
    }
    for (void* p : live) release(p);
}

void GameHeap(benchmark::State& state) {
    std::vector<uint8_t> block(512u << 20);
    omkstd::Allocator heap(0);
    heap.attachBlock(block.data(), uint32_t(block.size()));
    for (auto _ : state) {
        run([&](uint32_t n) { return heap.alloc(n, 16); }, [&](void* p) { heap.free(p); });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(steps().size()));
}

void Malloc(benchmark::State& state) {
    for (auto _ : state) {
        run([](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(steps().size()));
}

}  // namespace

BENCHMARK(GameHeap);
BENCHMARK(Malloc);
BENCHMARK_MAIN();
