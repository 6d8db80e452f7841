#include "game/file/file_start.h"

#include "base/stdlib/game_printf.h"
#include "game/file/file_load.h"
#include "game/file/file_queue.h"
#include "kernel/game_heap.h"

namespace {

// Every installed data folder holds it, so the start never waits for a file that is not there.
constexpr const char* kFirstFile = "kz8pc_install.txt";

void firstFileLoaded(void*, void* block) {
    if (block) {
        gamePrintf("PC: file system: %s read through the file queue (%d bytes)\n", kFirstFile, fileLoadLastCount());
        gameHeapFree(block);
    } else {
        gamePrintf("PC: file system: %s could not be read through the file queue\n", kFirstFile);
    }
}

}  // namespace

void fileSystemStart(const char* volume) {
    fileSystemInit(volume);
    fileQueueAdd(kFirstFile, nullptr, 0, firstFileLoaded, nullptr, kQueuePlainLoad);
    fileQueueRun();
}
