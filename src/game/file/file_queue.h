// A batch of loads run in the order of their places on the volume, with a callback after each.
// A queue is filled, then drained; nothing is added while a drain still holds entries.
#pragma once

#include <cstdint>

using FileQueueCallback = void (*)(void* user, void* result);

enum : int32_t { kQueuePlainLoad = 0, kQueueSoundBank = 1 };

struct FileQueueEntry {
    FileQueueEntry* next;
    int32_t kind;
    int32_t position;  // the sort key
    const char* path;
    void* buffer;
    int32_t size;
    FileQueueCallback callback;
    void* user;
};

constexpr int kFileQueueStaticEntries = 32;

void fileQueueAdd(const char* path, void* buffer, int32_t size, FileQueueCallback callback, void* user, int kind);
// The same with the volume position given (the volume's lookup done by the caller).
void fileQueueAddAt(int32_t position, const char* path, void* buffer, int32_t size, FileQueueCallback callback,
                    void* user, int kind);
void fileQueueRun();

// The queue emptied and its extra entry blocks given back (at boot, and between tests).
void fileQueueForget();
