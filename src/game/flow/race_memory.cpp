#include "game/flow/race_memory.h"

#include "base/memory/unit_arena.h"
#include "base/stdlib/game_printf.h"
#include "game/carmodel/brake_file.h"
#include "game/carmodel/tyre_model.h"
#include "game/file/file_load.h"
#include "game/services/flow_services.h"
#include "kernel/game_heap.h"

namespace {

constexpr uint32_t kCourseUnit = 0xd00000;
constexpr uint32_t kCourseBlock = 0xd00080;

UnitArena<64> g_courseArena;
uint8_t* g_controlBlocks = nullptr;
uint32_t g_controlBlockSize = 0;
uint32_t g_controlBlockCount = 0;
CameraTrackSet g_cameraTracks[2] = {};
const char* const kCameraTrackFiles[2] = {"cameras/start.cam", "cameras/attach.cam"};
// The console read the track files into a buffer of this size.
constexpr uint32_t kRetailTrackBuffer = 0x4000;
void* g_brakeFile = nullptr;

// The brake file and the camera tracks come through the game's file loads, like every file.
// A damaged file is dropped whole: the tyres are then drawn without discs and calipers.
void brakeFileLoad(const char* path) {
    if (g_brakeFile) return;
    void* block = loadFile(path, nullptr, 0, 1);
    if (!block) return;
    const uint32_t bytes = uint32_t(fileLoadLastCount());
    if (!BrakeFile::relocate(static_cast<uint8_t*>(block), bytes, path)) {
        gameHeapFree(block);
        return;
    }
    g_brakeFile = block;
    tyreDrawSettings().brakeFile = static_cast<const uint8_t*>(block);
    tyreDrawSettings().brakeFileSize = bytes;
}

// A track file is read whole into a block of its size rounded to 64 bytes and relocated; a
// damaged one is dropped, and the cameras that would use it fall back to the on-board view.
void cameraTrackLoad(int which) {
    if (g_cameraTracks[which].data) return;
    const char* name = kCameraTrackFiles[which];
    void* block = loadFile(name, nullptr, 0, 1);
    if (!block) return;
    const uint32_t bytes = uint32_t(fileLoadLastCount());
    const uint32_t rounded = (bytes + 63) & ~63u;
    // Larger sets than the console could hold are loaded all the same.
    if (rounded > kRetailTrackBuffer)
        gamePrintf("PC: %s: %u bytes (retail's buffer 0x%x)\n", name, rounded, kRetailTrackBuffer);
    CameraTrackSet set{static_cast<uint8_t*>(block), bytes};
    if (!CameraTrack::relocate(set, name)) {
        gameHeapFree(block);
        return;
    }
    g_cameraTracks[which] = set;
}

void brakeFileFree() {
    brakeTexturesRelease();
    tyreDrawSettings().brakeFile = nullptr;
    tyreDrawSettings().brakeFileSize = 0;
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
    g_controlBlockSize = g_controlBlocks ? blockSize : 0;
    g_controlBlockCount = g_controlBlocks ? blockCount : 0;
    for (int i = 0; i < 2; ++i) cameraTrackLoad(i);
    brakeFileLoad("race/brake.bin");
    raceMenuHeapCreate();
}

void raceLeave() {
    raceMenuHeapFree();
    brakeFileFree();
    for (int i = 1; i >= 0; --i) {
        if (g_cameraTracks[i].data) gameHeapFree(g_cameraTracks[i].data);
        g_cameraTracks[i] = {};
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

CameraTrackSet raceCameraTrack(int which) { return which == 0 || which == 1 ? g_cameraTracks[which] : CameraTrackSet{}; }
