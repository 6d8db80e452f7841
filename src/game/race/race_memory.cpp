/*
 * Claims the memory and files a race needs on entering and gives them back on leaving. Everything
 * is held in this file's globals, so the pointers handed out by the getters stay owned here and
 * must not be used after raceLeave.
 */
#include "game/race/race_memory.h"

#include "game/base/game_heap.h"
#include "game/base/unit_arena.h"
#include "game/file/file_load.h"
#include "game/race/flow_services.h"

namespace {

constexpr uint32_t kCourseUnit = 0xd00000;
// One course unit plus 0x80 bytes.
constexpr uint32_t kCourseBlock = 0xd00080;

UnitArena<64> g_courseArena;
uint8_t* g_controlBlocks = nullptr;
uint32_t g_controlBlockSize = 0;
uint32_t g_controlBlockCount = 0;
void* g_cameraTracks[2] = {};
const char* const kCameraTrackFiles[2] = {"cameras/start.cam", "cameras/attach.cam"};
void* g_brakeFile = nullptr;

// The brake file and the camera tracks come through the game's file loads, like every file.
void brakeFileLoad(const char* path) {
    // Loads only when nothing is held, so entering twice keeps the first file.
    if (!g_brakeFile) g_brakeFile = loadFile(path, nullptr, 0, 1);
}

void brakeFileFree() {
    if (g_brakeFile) gameHeapFree(g_brakeFile);
    g_brakeFile = nullptr;
}

}  // namespace

void raceEnter(uint32_t blockSize, uint32_t blockCount) {
    // A second enter without a leave replaces the blocks; the old ones are not lost.
    if (void* block = gameHeapAlloc(kCourseBlock)) gameHeapFree(g_courseArena.attachBlock(block, kCourseBlock, kCourseUnit));
    carModelArenaCreate();
    gameHeapFree(g_controlBlocks);
    g_controlBlocks = static_cast<uint8_t*>(gameHeapAllocArray(blockCount, blockSize));
    // A failed allocation reports size and count 0, so callers never see dimensions for blocks
    // that don't exist.
    g_controlBlockSize = g_controlBlocks ? blockSize : 0;
    g_controlBlockCount = g_controlBlocks ? blockCount : 0;
    for (int i = 0; i < 2; ++i)
        if (!g_cameraTracks[i]) g_cameraTracks[i] = loadFile(kCameraTrackFiles[i], nullptr, 0, 1);
    brakeFileLoad("race/brake.bin");
    raceMenuHeapCreate();
}

// Releases in the reverse order of raceEnter and clears each pointer, so that the next enter loads
// the files again.
void raceLeave() {
    raceMenuHeapFree();
    brakeFileFree();
    for (int i = 1; i >= 0; --i) {
        if (g_cameraTracks[i]) gameHeapFree(g_cameraTracks[i]);
        g_cameraTracks[i] = nullptr;
    }
    if (g_controlBlocks) gameHeapFree(g_controlBlocks);
    g_controlBlocks = nullptr;
    g_controlBlockSize = 0;
    g_controlBlockCount = 0;
    carModelArenaFree();
    if (void* block = g_courseArena.detachBlock()) gameHeapFree(block);
}

_UnitArenaBase& raceCourseArena() { return g_courseArena; }
uint8_t* raceControlBlocks() { return g_controlBlocks; }
uint32_t raceControlBlockSize() { return g_controlBlockSize; }
uint32_t raceControlBlockCount() { return g_controlBlockCount; }
void* raceBrakeFile() { return g_brakeFile; }

// An index other than 0 or 1 gives null, as does a track that isn't loaded.
void* raceCameraTrack(int which) { return which == 0 || which == 1 ? g_cameraTracks[which] : nullptr; }
