/*
 * Serves one load at a time on a thread of its own and runs deferred calls while it has none. A
 * request fills in path, buffer and size and then sets the state to busy; the polling thread loads
 * the file, leaves the result in the same buffer variable and sets the state back to idle. Callers
 * therefore poll loaderIdle before they take loaderResult. Deferred calls wait in a ring that
 * moves to the heap when it fills.
 */
#include "game/file/background_loader.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/file/file_load.h"
#include "game/file/file_neighbours.h"
#include "kernel/kernel.h"

namespace {

constexpr int kLoaderPriority = 16;
constexpr int kLoaderStack = 4096;

// The state word is polled by the loader thread without a lock: it is written last.
std::atomic<int32_t> g_state{kLoaderIdle};
char g_path[512];
// Carries the caller's buffer in and the load's result out, so it is a result only once the state
// is idle again.
void* g_buffer = nullptr;
int32_t g_size = 0;
std::atomic<int32_t> g_running{0};
int32_t g_thread = -1;

LoaderDeferredCall g_staticRing[kLoaderStaticRing];
int32_t g_loader_count = 0, g_loader_head = 0, g_loader_tail = 0;
LoaderDeferredCall* g_heapRing = nullptr;  // null while the static ring serves
int32_t g_heapCapacity = 0;

LoaderDeferredCall* ring() { return g_heapRing ? g_heapRing : g_staticRing; }
int32_t capacity() { return g_heapRing ? g_heapCapacity : kLoaderStaticRing; }

// The buffer holding the file, or null when the load failed (or was cancelled into a block of
// its own).
void loadRequested() {
    if (!g_buffer) {
        g_buffer = loadFile(g_path, nullptr, 0, 1);
    } else if (g_size <= 0) {
        // A size of 0 reads the whole file, rounded up to 64 bytes, so the caller's buffer must
        // hold that much.
        g_buffer = loadFile(g_path, g_buffer, 0, 1);
    } else {
        g_buffer = loadFileBounded(g_path, g_buffer, g_size, 1);
    }
}

void loaderThread(void*) {
    for (;;) {
        int32_t state = g_state.load();
        if (state == kLoaderBusy) {
            loadRequested();
            // Only a busy state goes back to idle: a stop asked while the load ran must stay.
            int32_t busy = kLoaderBusy;
            g_state.compare_exchange_strong(busy, kLoaderIdle);
        } else if (state == kLoaderStop) {
            g_running = 0;
            g_state = kLoaderIdle;
            return;
        } else if (state == kLoaderIdle) {
            rvgFieldWait(2);
            loaderRunDeferred();
        }
    }
}

}  // namespace

void startLoaderThread() {
    g_running = 1;
    g_thread = thread_start_retry(loaderThread, nullptr, kLoaderPriority, nullptr, kLoaderStack);
}

void stopLoaderThread() {
    // A running load is cancelled and waited out first, because the thread looks at the state only
    // between loads.
    fileLoadCancel();
    fileLoadWait();
    rvgFieldWait(2);
    g_state = kLoaderStop;
    while (g_running) rvgFieldWait(1);
    g_running = 0;
}

// Calls still queued are dropped, not run.
void loaderReset() {
    int took = kernel_interrupts_off();
    g_path[0] = 0;
    g_buffer = nullptr;
    g_size = 0;
    g_state = kLoaderIdle;
    g_running = 0;
    std::free(g_heapRing);
    g_heapRing = nullptr;
    g_heapCapacity = 0;
    g_loader_count = g_loader_head = g_loader_tail = 0;
    if (took) kernel_interrupts_on();
}

// Returns 0 and changes nothing while a load or a stop is pending; the caller has to ask again.
int loaderRequest(const char* path, void* buffer, int32_t size) {
    int took = kernel_interrupts_off();
    int accepted = 0;
    if (g_state.load() == kLoaderIdle) {
        std::snprintf(g_path, sizeof g_path, "%s", path);
        g_buffer = buffer;
        g_size = size;
        g_state = kLoaderBusy;
        accepted = 1;
    }
    if (took) kernel_interrupts_on();
    return accepted;
}

int loaderIdle() { return g_state.load() == kLoaderIdle; }

void* loaderResult() { return g_buffer; }

void loaderDefer(LoaderDeferredFn function, void* object, intptr_t value) {
    bool first_growth = false;
    int took = kernel_interrupts_off();
    if (g_loader_count == capacity()) {
        int32_t grown = capacity() * 2;
        auto* bigger = static_cast<LoaderDeferredCall*>(std::malloc(sizeof(LoaderDeferredCall) * size_t(grown)));
        // Copying from the oldest call keeps the order: a full ring of 16 with its head at 5
        // becomes slots 0 to 15 of 32, with the tail at 16.
        for (int32_t i = 0; i < g_loader_count; ++i) bigger[i] = ring()[(g_loader_head + i) % capacity()];
        first_growth = !g_heapRing;
        std::free(g_heapRing);
        g_heapRing = bigger;
        g_heapCapacity = grown;
        g_loader_head = 0;
        g_loader_tail = g_loader_count;
    }
    ring()[g_loader_tail] = LoaderDeferredCall{function, object, value};
    g_loader_tail = (g_loader_tail + 1) % capacity();
    ++g_loader_count;
    if (took) kernel_interrupts_on();
    if (first_growth) {
        gamePrintf("PC: loader: more than %d deferred calls queued (the PS2's ring); it grows\n", kLoaderStaticRing);
    }
}

void loaderRunDeferred() {
    // With interrupts off throughout: the calls run before any other game thread can act.
    int took = kernel_interrupts_off();
    // The count is taken once, so calls deferred by a running call wait for the next pass.
    for (int32_t n = g_loader_count; n > 0; --n) {
        // The call is copied out and taken off the ring before it runs, since it may itself defer
        // one and so replace the ring.
        LoaderDeferredCall call = ring()[g_loader_head];
        g_loader_head = (g_loader_head + 1) % capacity();
        --g_loader_count;
        if (call.function) call.function(call.object, call.value);
    }
    if (took) kernel_interrupts_on();
}

int loaderRingCapacity() { return capacity(); }
