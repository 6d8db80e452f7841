/*
 * Keeps one file loaded ahead of need through the background loader, as a small state machine
 * advanced by repeated poll calls. A wanted path goes from waiting through settling to loading,
 * and back to waiting with holding set once its data is in. Asking for another path during a load
 * cancels it and waits for the loader to fall idle.
 */
#include "game/file/preloader.h"

#include <cstring>
#include <new>

#include "game/file/background_loader.h"
#include "game/file/file_load.h"
#include "game/file/file_neighbours.h"
#include "kernel/game_heap.h"

Preloader* thePreloader = nullptr;

namespace {
constexpr int32_t kSettlingPolls = 3;
}

void* Preloader::poll(const char* path, void* target, int32_t size, PreloaderCallback callback, void* user) {
    // Returns the target of this call, not a remembered one, so a caller must keep passing the
    // buffer the file was loaded into.
    if (holding && std::strcmp(path, name) == 0) return target;
    switch (phase) {
    case kWaiting:
        // Pausing holds back only new starts; a settling or running load goes on.
        if (paused) break;
        if (holding) forget();
        if (loaderIdle()) {
            phase = kSettling;
            countdown = kSettlingPolls;
        }
        break;
    case kSettling:
        --countdown;
        // From 3 the countdown passes 2, 1 and 0, so the fourth settling poll makes the request. A
        // refused request is tried again at each poll, with whatever path is wanted then.
        if (countdown < 0 && loaderRequest(path, target, size)) {
            phase = kLoading;
            std::strncpy(name, path, sizeof name - 1);
            name[sizeof name - 1] = 0;
        }
        break;
    case kLoading:
        if (std::strcmp(path, name) != 0) {
            fileLoadCancel();
            name[0] = 0;
            phase = kCancelling;
        } else if (loaderIdle()) {
            phase = kWaiting;
            // A failed load holds nothing: the buffer does not hold the file, so it is neither
            // reported nor kept; a later poll asks again.
            void* loaded = loaderResult();
            if (!loaded) {
                name[0] = 0;
                break;
            }
            holding = 1;
            if (callback) callback(user, loaded);
            return loaded;
        }
        break;
    case kCancelling:
        if (loaderIdle()) {
            phase = kWaiting;
            countdown = kSettlingPolls;
        }
        break;
    default:
        break;
    }
    return nullptr;
}

void* Preloader::poll(const char* path) { return poll(path, buffer, capacity, nullptr, nullptr); }

void* Preloader::poll(const char* path, void* target) { return poll(path, target, 0, nullptr, nullptr); }

void Preloader::forget() {
    name[0] = 0;
    holding = 0;
}

void Preloader::reset() {
    // The phase returns to waiting at once; the idle test there holds off the next load until the
    // cancelled one has ended.
    if (phase == kLoading) fileLoadCancel();
    holding = 0;
    phase = kWaiting;
    countdown = 0;
    name[0] = 0;
}

void Preloader::setPaused(int flag) { paused = flag; }

void createPreloader(int32_t size) {
    void* place = gameHeapAlloc(sizeof(Preloader));
    if (!place) return;
    thePreloader = new (place) Preloader();
    thePreloader->capacity = size;
    thePreloader->buffer = size > 0 ? gameHeapMemalign(64, size_t(size)) : nullptr;
}

void destroyPreloader() {
    if (!thePreloader) return;
    // No load may write into the buffer once it is freed.
    rvgFieldWait(2);
    while (!loaderIdle()) rvgFieldWait(1);
    if (thePreloader->buffer) gameHeapFree(thePreloader->buffer);
    thePreloader->~Preloader();
    gameHeapFree(thePreloader);
    thePreloader = nullptr;
}
