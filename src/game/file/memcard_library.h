// The game's memory-card library front: per card slot (index port x 4 + slot) what is known of
// the card (type, free space, formatted, changed, the last result, the listing in progress), a
// poll that notices cards put in or taken out, and the card operations, each run on the calling
// thread under one card lock with its result turned into the front's own codes.
#pragma once

#include <cstdint>

// The directory record handed to callers.
struct MemcardEntry {
    uint8_t created[8];   // bytes 1-5 second, minute, hour, day, month; 6-7 the year
    uint8_t modified[8];
    uint32_t size;
    uint16_t attributes;
    uint16_t unused;
    uint32_t value;
    char name[36];
};
static_assert(sizeof(MemcardEntry) == 64, "the front's directory record is 64 bytes");

enum MemcardCode : int32_t {
    kMemcardDone = 0,
    kMemcardNoSlot = 1,
    kMemcardNoEntry = 2,
    kMemcardCardState = 3,
    kMemcardCloseFailed = 4,
    kMemcardOpenWriteFailed = 5,
    kMemcardDeleteFailed = 6,
    kMemcardChangeFailed = 7,
    kMemcardListFailed = 8,
    kMemcardMkdirFailed = 9,
    kMemcardOpenReadFailed = 10,
    kMemcardReadFailed = 11,
    kMemcardSeekFailed = 13,
    kMemcardWriteFailed = 15,
};

// Once, at the file system's start: the back end, the slot records and a first full poll.
void memcardLibraryStart();
// Tests: a fresh start over a back end they initialised themselves; everything forgotten (the
// next start makes its semaphore again, in a kernel that may have been reset).
void memcardLibraryRestartForTest();
void memcardLibraryForget();

int32_t memcardListDir(int index, const char* path, MemcardEntry* entries, int first, int count);
int32_t memcardReadFile(int index, const char* path, void* buffer, int offset, int size);
int32_t memcardWriteFile(int index, const char* path, const void* buffer, int size);
int32_t memcardWritePart(int index, const char* path, const void* buffer, int offset, int size);
int32_t memcardMakeDir(int index, const char* path);
int32_t memcardDelete(int index, const char* path);
int32_t memcardRename(int index, const char* path, const char* newName);
int32_t memcardSetFileInfo(int index, const char* path, const MemcardEntry* info, int which);
int32_t memcardFormat(int index);
// Refreshes the slot and gives and clears its changed flag; 0 for an invalid index.
int32_t memcardCheck(int index);

int32_t memcardListedCount(int index);
int32_t memcardBytesRead(int index);
int32_t memcardCardType(int index);
int32_t memcardFreeSpace(int index);
int32_t memcardIsFormatted(int index);
int32_t memcardLastResult(int index);
int32_t memcardTakeResult(int index);
int32_t memcardTakeChanged(int index);
// From the frame loop: every fourth call runs one poll step.
void memcardTick();
