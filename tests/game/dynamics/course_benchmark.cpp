// Road queries as a race asks them: every car's four wheels, the surface under each and its
// course distance, each wheel keeping its section hint from the tick before, 32 cars spread
// around a 5 km course moving 1 m a tick. A race needs 4 x 32 x 60 = 7680 wheel queries a
// second; "race_need_ratio" is the measured rate over that. The reference, measured in the
// same run, is the same queries without hints (every section searched).
// Also a course's load as the game does it once its file is read: the bytes put in the course
// unit, relocated and checked, and the road's view made; the reference is the copy alone.
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "course_builder/course_builder.h"
#include "game/dynamics/course_road.h"
#include "support/bench_ratio.h"

namespace {

constexpr int kCars = 32, kTicks = 600;
constexpr float kStraight = 1500.0f, kHalfCircle = 1000.0f;  // a 5 km loop

struct Fixture {
    std::vector<uint8_t> bytes;
    std::unique_ptr<uint64_t[]> storage;
    CourseBlock block;
    CourseRoadView road;
    std::vector<float> wheels;  // tick, car, wheel: x, z

    Fixture() {
        bytes = coursebuild::build(coursebuild::loop(kStraight, kHalfCircle));
        storage.reset(new uint64_t[bytes.size() / 8 + 1]());
        std::memcpy(storage.get(), bytes.data(), bytes.size());
        block = CourseBlock{reinterpret_cast<uint8_t*>(storage.get()), uint32_t(bytes.size())};
        if (!courseRelocate(block, "benchmark")) return;
        road = courseRoadView(block);
        for (int t = 0; t < kTicks; ++t) {
            for (int c = 0; c < kCars; ++c) {
                double s = c * 5000.0 / kCars + t, x, z, dx, dz;
                coursebuild::loopCentre(kStraight, kHalfCircle, s, x, z, dx, dz);
                const double ahead[4] = {1.3, 1.3, -1.3, -1.3}, right[4] = {-0.8, 0.8, -0.8, 0.8};
                for (int w = 0; w < 4; ++w) {
                    wheels.push_back(float(x + ahead[w] * dx - right[w] * dz));
                    wheels.push_back(float(z + ahead[w] * dz + right[w] * dx));
                }
            }
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void queries(benchmark::State& state, bool hints) {
    Fixture& f = fixture();
    if (!f.road.valid()) {
        state.SkipWithError("the course did not load");
        return;
    }
    unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~0xE040u) | 0x6000u | 0x8000u | 0x0040u);  // the game threads' mode
    std::vector<int32_t> sections(kCars * 4, -1);
    int tick = 0;
    int64_t found = 0;
    for (auto _ : state) {
        const float* w = &f.wheels[size_t(tick) * kCars * 8];
        for (int i = 0; i < kCars * 4; ++i) {
            RoadSurfaceQuery q{};
            q.x = w[2 * i];
            q.z = w[2 * i + 1];
            q.section = hints ? sections[i] : -1;
            found += roadFindSurface(f.road, q);
            if (q.section >= 0) sections[i] = q.section;
            q.section = hints ? sections[i] : -1;
            found += roadFindSection(f.road, q);
            benchmark::DoNotOptimize(q);
        }
        // Back to the first tick the cars jump 600 m: a new start, without hints.
        if (++tick == kTicks) {
            tick = 0;
            std::fill(sections.begin(), sections.end(), -1);
        }
    }
    _mm_setcsr(saved);
    if (found != 2 * int64_t(state.iterations()) * kCars * 4) state.SkipWithError("a wheel was off the road");
    state.SetItemsProcessed(state.iterations() * kCars * 4);
    state.counters["race_need_ratio"] =
        benchmark::Counter(double(state.iterations()) * kCars * 4 / 7680.0, benchmark::Counter::kIsRate);
}

void RoadQueriesFourWheelsHinted(benchmark::State& state) { queries(state, true); }
void RoadQueriesFourWheelsReferenceNoHints(benchmark::State& state) { queries(state, false); }

void load(benchmark::State& state, bool relocate) {
    std::vector<uint8_t> bytes = coursebuild::build(coursebuild::loop(kStraight, kHalfCircle));
    std::unique_ptr<uint64_t[]> unit(new uint64_t[bytes.size() / 8 + 1]());
    bool ok = true;
    for (auto _ : state) {
        std::memcpy(unit.get(), bytes.data(), bytes.size());
        if (relocate) {
            CourseBlock block{reinterpret_cast<uint8_t*>(unit.get()), uint32_t(bytes.size())};
            ok = ok && courseRelocate(block, "benchmark");
            CourseRoadView road = courseRoadView(block);
            benchmark::DoNotOptimize(road);
        }
        benchmark::ClobberMemory();
    }
    if (!ok) state.SkipWithError("the course did not relocate");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void CourseLoad(benchmark::State& state) { load(state, true); }
void CourseLoadReferenceCopyOnly(benchmark::State& state) { load(state, false); }

}  // namespace

BENCHMARK(RoadQueriesFourWheelsHinted);
BENCHMARK(RoadQueriesFourWheelsReferenceNoHints);
BENCHMARK(CourseLoad);
BENCHMARK(CourseLoadReferenceCopyOnly);

int main(int argc, char** argv) {
    return bench_ratio::main(argc, argv,
                             {{"RoadQueriesFourWheelsHinted", "RoadQueriesFourWheelsReferenceNoHints"},
                              {"CourseLoad", "CourseLoadReferenceCopyOnly"}});
}
