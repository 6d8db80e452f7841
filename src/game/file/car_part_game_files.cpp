/*
 * Plugs the game's file layer into the car part loader as three functions: a size lookup in the
 * volume, a queued load and a direct load that blocks its caller.
 */
#include "game/file/car_part_game_files.h"

#include "game/carmodel/car_part_files.h"
#include "game/file/file_load.h"
#include "game/file/file_queue.h"
#include "game/file/game_volume.h"

namespace {

// A part file missing from the volume is reported, not waited for.
bool gamePartFileSize(const char* path, uint32_t* bytes) {
    FileEntry entry;
    if (fsFindEntry(path, &entry) < 0 || !(entry.flags & kFileEntryFile)) return false;
    *bytes = entry.size;  // the queue's loads unpack packed files
    return true;
}

void gamePartFileQueue(const char* path, void* buffer, uint32_t bytes, void (*done)(void*, void*), void* user) {
    fileQueueAdd(path, buffer, int32_t(bytes), done, user, kQueuePlainLoad);
}

uint8_t* gamePartFileLoad(const char* path, uint32_t* bytes) {
    *bytes = 0;
    void* block = loadFile(path, nullptr, 0, 1);
    // For a packed file this is the unpacked byte count; the block itself is rounded up to 64
    // bytes. A failed load leaves the 0 set above.
    if (block) *bytes = uint32_t(fileLoadLastCount());
    return static_cast<uint8_t*>(block);
}

}  // namespace

void useGameFilesForCarParts() {
    CarPartFiles files;
    files.size = gamePartFileSize;
    files.queue = gamePartFileQueue;
    files.load = gamePartFileLoad;
    setCarPartFiles(files);
}
