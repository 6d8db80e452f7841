// The game heap against the C runtime's malloc on a mix of sizes like the game's: many small
// blocks, some medium, a few large, freed in a shuffled order. Neither side pays page faults in
// the timed runs: each is run once untimed first, which touches the pages it uses, and malloc
// keeps what it frees (no block mapped and unmapped a call, nothing given back to the system),
// as the heap keeps its block. The "faults" counter shows what a run still takes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "kernel/allocator.h"
#include "support/bench_ratio.h"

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

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

template <class Alloc, class Free>
void measure(benchmark::State& state, Alloc alloc, Free release) {
    run(alloc, release);
    const long faults = minorFaults();
    for (auto _ : state) run(alloc, release);
    state.counters["faults"] = double(minorFaults() - faults) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(steps().size()));
}

void GameHeap(benchmark::State& state) {
    // Left untouched until the untimed run, as the game's reservation is.
    const uint32_t size = 512u << 20;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    omkstd::Allocator heap(0);
    heap.attachBlock(block.get(), size);
    measure(state, [&](uint32_t n) { return heap.alloc(n, 16); }, [&](void* p) { heap.free(p); });
}

void Malloc(benchmark::State& state) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    measure(state, [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

}  // namespace

BENCHMARK(GameHeap);
BENCHMARK(Malloc);

int main(int argc, char** argv) { return bench_ratio::main(argc, argv, {{"GameHeap", "Malloc"}}); }
