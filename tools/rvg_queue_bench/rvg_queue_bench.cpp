// Round trips through the D3D thread's queue: the calling thread queues small call records,
// the D3D thread runs them (each adds to a counter), and a flush waits for the last one.
#include <windows.h>

#include <cstdio>

#include "engine/d3d/rvg_queue.h"

namespace {

uint64_t g_ran = 0;

struct CountRecord : RvgCallRecord {
    uint32_t add;
    uint8_t payload[40];
};

void replay_count(RvgCallRecord* record) { g_ran += static_cast<CountRecord*>(record)->add; }

double seconds() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return double(t.QuadPart) / double(f.QuadPart);
}

double run(uint32_t records, size_t bytes, uint32_t flush_every) {
    g_ran = 0;
    double start = seconds();
    for (uint32_t i = 0; i < records; ++i) {
        auto* r = static_cast<CountRecord*>(rvg_d3d_alloc(bytes));
        r->replay = replay_count;
        r->add = 1;
        rvg_d3d_commit(r);
        if (flush_every && (i + 1) % flush_every == 0) rvg_d3d_flush();
    }
    rvg_d3d_flush();
    double elapsed = seconds() - start;
    if (g_ran != records) std::printf("lost records: %llu of %u\n", (unsigned long long)g_ran, records);
    return records / elapsed;
}

}  // namespace

int main() {
    rvg_d3d_thread_start();
    if (!rvg_d3d_thread_runs()) {
        std::printf("the D3D thread did not start\n");
        return 1;
    }
    const uint32_t n = 20000000;
    run(n / 10, sizeof(CountRecord), 0);  // warm the ring's pages
    for (int pass = 0; pass < 3; ++pass) {
        std::printf("%zu-byte records, one flush at the end: %.1f M records/s\n", sizeof(CountRecord),
                    run(n, sizeof(CountRecord), 0) / 1e6);
        std::printf("%zu-byte records, a flush every 1000: %.1f M records/s\n", sizeof(CountRecord),
                    run(n / 4, sizeof(CountRecord), 1000) / 1e6);
    }
    rvg_d3d_thread_stop();
    return 0;
}
