// Loads ahead for a menu: asked every frame for the file it wants now, it starts the load after
// a short settling delay, notices when the wish changes, and reports the file once it is in.
#pragma once

#include <cstdint>

using PreloaderCallback = void (*)(void* user, void* buffer);

class Preloader {
public:
    enum : int32_t { kWaiting = 0, kSettling = 1, kLoading = 2, kCancelling = 3 };

    void* poll(const char* path, void* buffer, int32_t size, PreloaderCallback callback, void* user);
    void* poll(const char* path);
    void* poll(const char* path, void* buffer);
    void forget();
    void reset();
    void setPaused(int flag);

    int32_t capacity = 0;
    void* buffer = nullptr;
    int32_t holding = 0;
    int32_t phase = kWaiting;
    int32_t paused = 0;
    int32_t countdown = 0;
    char name[512] = {};
};

extern Preloader* thePreloader;
void createPreloader(int32_t size);
void destroyPreloader();
