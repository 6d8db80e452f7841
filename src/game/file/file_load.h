// Whole game files read by one file-reader thread: a caller hands over a path and a buffer (or
// none) and sleeps until the file is in memory. ".gz" files are unpacked on the way.
#pragma once

#include <cstdint>

#include "game/file/game_volume.h"

// A caller waiting for a load, on its own stack.
struct LoadWaiter {
    LoadWaiter* next;
    int32_t status;  // kLoadRegistered .. kLoadFailed
    void* result;
    int32_t count;   // bytes read
    int32_t thread;  // -1 once the caller may go on
};

enum : int32_t { kLoadRegistered = 0, kLoadLoading = 1, kLoadCancelled = 2, kLoadDone = 3, kLoadFailed = 4 };

void fileSystemInit(const char* volumeFileName);
void* loadFile(const char* path, void* buffer, int32_t size, int unpack, GameVolume* volume = &gameVolume);
void* loadFileBounded(const char* path, void* buffer, int32_t size, int unpack, GameVolume* volume = &gameVolume);
void* loadFileFit(const char* path, void* buffer, int32_t size, int unpack, GameVolume* volume, int* ownBlock);
void fileLoadCancel();
void fileLoadWait();
// The status and byte count of the last load that ended.
int32_t fileLoadLastStatus();
int32_t fileLoadLastCount();

// Tests: everything forgotten (the kernel's tables were reset, the reader thread is gone).
void fileLoadsForget();
