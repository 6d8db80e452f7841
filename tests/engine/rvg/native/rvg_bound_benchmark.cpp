// Bound-state setters with 90 % redundant binds against the same binds made straight to a
// context that does nothing (a virtual call each, as a device context's methods are).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/d3d/rvg_bound_record.h"

namespace {

// Measures what skipping redundant state binds saves. One fixed list of binds is built before
// timing and replayed through two paths: one checks a per-thread record and calls the context only
// when the bound value changes, the other calls the context for every bind. The context's methods
// are virtual and only mark their arguments as used, so the timings cover dispatch and comparison,
// not device work. Both paths must pass the same slots, stencil reference and stride, or the two
// results stop being comparable.
class NullContext {
public:
    virtual ~NullContext() = default;
    virtual void setBlend(const void* state) { benchmark::DoNotOptimize(state); }
    virtual void setDepth(const void* state, unsigned reference) {
        benchmark::DoNotOptimize(state);
        benchmark::DoNotOptimize(reference);
    }
    virtual void setRaster(const void* state) { benchmark::DoNotOptimize(state); }
    virtual void setTexture(unsigned slot, const void* view) {
        benchmark::DoNotOptimize(slot);
        benchmark::DoNotOptimize(view);
    }
    virtual void setSampler(unsigned slot, const void* sampler) {
        benchmark::DoNotOptimize(slot);
        benchmark::DoNotOptimize(sampler);
    }
    virtual void setVertexBuffer(const void* buffer, unsigned stride) {
        benchmark::DoNotOptimize(buffer);
        benchmark::DoNotOptimize(stride);
    }
};

// Kept out of reach of the optimiser so that every call stays virtual.
NullContext* make_context() {
    // A function-local static, so the returned pointer stays valid and both benchmarks call the
    // same object.
    static NullContext context;
    NullContext* p = &context;
    benchmark::DoNotOptimize(p);
    return p;
}

// Not reset between passes, so the first bind of each kind in a pass is compared with the last one
// of the pass before.
thread_local RvgBoundRecord t_record;
thread_local bool t_route_via_submit = false;

struct Bind {
    uint8_t kind;
    const void* object;
};

// Six kinds of binding; one in ten differs from what that kind last bound.
std::vector<Bind> workload() {
    std::vector<Bind> binds;
    uint32_t seed = 12345;
    const void* last[6] = {};
    for (int i = 0; i < 6000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        uint8_t kind = uint8_t(i % 6);
        // The choice uses the seed's upper bits because the low bits of such a generator repeat
        // quickly. The null test forces a value on the first bind of each kind.
        if ((seed >> 16) % 10 == 0 || !last[kind]) {
            // Made-up addresses from 0x1000 to 0x10FF0 in steps of 16: never null, and only
            // compared or passed on, never dereferenced.
            last[kind] = reinterpret_cast<const void*>(uintptr_t(0x1000 + (seed & 0xFFF0)));
        }
        binds.push_back({kind, last[kind]});
    }
    return binds;
}

void bind_cached(NullContext* ctx, const Bind& b) {
    if (t_route_via_submit) return;
    RvgBoundRecord& r = t_record;
    switch (b.kind) {
        case 0:
            if (rvg_bound_take(r.blend, b.object)) ctx->setBlend(b.object);
            break;
        case 1:
            // State and reference go out in one call, so a change in either must trigger it.
            // Binding A, A, B with reference 0 after some other state makes two calls.
            if (r.depth_state != b.object || r.stencil_flag != 0) {
                r.depth_state = b.object;
                r.stencil_flag = 0;
                ctx->setDepth(b.object, 0);
            }
            break;
        case 2:
            if (rvg_bound_take(r.raster, b.object)) ctx->setRaster(b.object);
            break;
        case 3:
            if (rvg_bound_take(r.texture0, b.object)) ctx->setTexture(0, b.object);
            break;
        case 4:
            if (rvg_bound_take(r.sampler0, b.object)) ctx->setSampler(0, b.object);
            break;
        default:
            if (r.vertex_buffer != b.object || r.vertex_stride != 48) {
                r.vertex_buffer = b.object;
                r.vertex_stride = 48;
                ctx->setVertexBuffer(b.object, 48);
            }
            break;
    }
}

void bind_straight(NullContext* ctx, const Bind& b) {
    switch (b.kind) {
        case 0: ctx->setBlend(b.object); break;
        case 1: ctx->setDepth(b.object, 0); break;
        case 2: ctx->setRaster(b.object); break;
        case 3: ctx->setTexture(0, b.object); break;
        case 4: ctx->setSampler(0, b.object); break;
        default: ctx->setVertexBuffer(b.object, 48); break;
    }
}

void BoundStateSetters(benchmark::State& state) {
    NullContext* ctx = make_context();
    std::vector<Bind> binds = workload();
    for (auto _ : state) {
        for (const Bind& b : binds) bind_cached(ctx, b);
        benchmark::ClobberMemory();
    }
    // Counts requested binds, 6000 a pass, including those skipped, so the rate compares directly
    // with the straight path.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(binds.size()));
}
BENCHMARK(BoundStateSetters);

void StraightContextCalls(benchmark::State& state) {
    NullContext* ctx = make_context();
    std::vector<Bind> binds = workload();
    for (auto _ : state) {
        for (const Bind& b : binds) bind_straight(ctx, b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(binds.size()));
}
BENCHMARK(StraightContextCalls);

}  // namespace

BENCHMARK_MAIN();
