// The background loader: a game thread that takes one load request at a time and hands it to
// the file reader, so that the asking thread never sleeps; between loads it runs the calls
// other threads deferred to it.
#pragma once

#include <cstdint>

using LoaderDeferredFn = void (*)(void* object, intptr_t value);

struct LoaderDeferredCall {
    LoaderDeferredFn function;
    void* object;
    intptr_t value;
};

constexpr int kLoaderStaticRing = 16;
enum : int32_t { kLoaderIdle = 0, kLoaderBusy = 1, kLoaderStop = 2 };

void startLoaderThread();
void stopLoaderThread();
void loaderReset();
int loaderRequest(const char* path, void* buffer, int32_t size);
int loaderIdle();
void* loaderResult();
void loaderDefer(LoaderDeferredFn function, void* object, intptr_t value);
// Runs the deferred calls queued so far (the loader thread does, between loads).
void loaderRunDeferred();
int loaderRingCapacity();
