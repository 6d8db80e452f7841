/*
 * Serves the frame hand-off through POSIX threads and the monotonic clock. A start call packs its
 * arguments into a heap record; the new thread takes that record over, names itself and runs the
 * entry.
 */
#include "engine/rvg/record/rvg_os.h"

#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstring>

namespace {

struct Start {
    void (*entry)(void*);
    void* argument;
    char name[16];
};

void* thread_body(void* raw) {
    // Copied to the stack and freed before the entry runs, so the record is gone even if the entry
    // never returns.
    Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    pthread_setname_np(pthread_self(), start.name);
    start.entry(start.argument);
    return nullptr;
}

}  // namespace

uint64_t rvg_os_counter() {
    // Counts nanoseconds, matching the 1e9 frequency: 2 s and 5 ns give 2000000005.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

double rvg_os_counter_frequency() { return 1e9; }

// Thread cycles are a Windows figure; here the CPU time stays unknown.
bool rvg_os_thread_cycles(uint64_t*) { return false; }

bool rvg_os_thread_start(void (*entry)(void*), void* argument, const char* name) {
    auto* start = new Start{entry, argument, {}};
    // At most 15 bytes are copied; the zeroed sixteenth ends the name.
    std::strncpy(start->name, name, sizeof(start->name) - 1);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, thread_body, start) != 0) {
        // No thread took the record over, so it is freed here.
        delete start;
        return false;
    }
    pthread_detach(thread);
    return true;
}

// The host's threads take no priorities.
bool rvg_os_thread_start_low(void (*entry)(void*), void* argument, const char* name) {
    return rvg_os_thread_start(entry, argument, name);
}

void rvg_os_memory_line(char* buffer, int size) {
    if (size > 0) std::snprintf(buffer, size_t(size), "not known");
}
