/*
 * Loads a fixed list of preset files into one heap block, one equal slot per file, and reads
 * switches and floats out of a slot. loadShowroomPresets() has to succeed before showroomPresets()
 * gives a block; the readers take the block as an argument and answer false, null or 0 for a null
 * one. The file reader can be replaced, and a null replacement restores the standard one.
 */
#include "game/menu/car/showroom_presets.h"

#include <cstring>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "kernel/game_heap.h"

namespace {

// The position is the slot number that showroomPresetOf() gives: camera kind 5 maps to slot 4, the
// garage file.
const char* const kFiles[kShowroomPresetCount] = {
    "menu/showroom_single.fbi",   "menu/showroom_split.fbi",      "menu/showroom_compulsory.fbi",
    "menu/showroom_dealer.fbi",   "menu/showroom_garage.fbi",     "menu/showroom_wheel.fbi",
    "menu/showroom_wheelshop.fbi", "menu/showroom_carwash.fbi",   "menu/showroom_prize.fbi",
    "menu/showroom_oilchange.fbi", "menu/showroom_buycar.fbi"};

uint8_t* g_block = nullptr;

// A preset file the data lacks leaves its slot empty: the loader would wait for it as for a disc
// being read, and on a PC it never comes, so the boot would stop here.
void* readThroughLoader(const char* path, void* buffer, int32_t size, int* ownBlock) {
    FileEntry entry;
    if (fsFindEntry(path, &entry, &gameVolume) < 0 || !(entry.flags & kFileEntryFile)) {
        if (ownBlock) *ownBlock = 0;
        if (log_once("showroom preset", path)) gamePrintf("PC: %s is not in the game data: its preset stays empty\n", path);
        return nullptr;
    }
    return loadFileFit(path, buffer, size, 1, &gameVolume, ownBlock);
}

ShowroomFileReader g_reader = readThroughLoader;

}  // namespace

void setShowroomFileReader(ShowroomFileReader reader) { g_reader = reader ? reader : readThroughLoader; }

const char* showroomPresetFile(int slot) { return slot >= 0 && slot < kShowroomPresetCount ? kFiles[slot] : nullptr; }

bool loadShowroomPresets() {
    // A second load reuses the block and rewrites it in place, so pointers handed out earlier stay
    // valid until freeShowroomPresets().
    if (!g_block) g_block = static_cast<uint8_t*>(gameHeapMemalign(64, kShowroomPresetSize * kShowroomPresetCount));
    if (!g_block) return false;
    for (int slot = 0; slot < kShowroomPresetCount; ++slot) {
        uint8_t* place = g_block + slot * kShowroomPresetSize;
        // Cleared before reading, so a file that yields nothing leaves zeros, also on a reload
        // over older contents.
        std::memset(place, 0, kShowroomPresetSize);
        int own = 0;
        void* got = g_reader(kFiles[slot], place, kShowroomPresetSize, &own);
        // With own at 0 the reader has used the slot itself, and there is nothing to copy or free.
        if (got && own) {
            // A longer file gives its first 320 bytes; its own block is not kept.
            std::memcpy(place, got, kShowroomPresetSize);
            gameHeapFree(got);
        }
    }
    return true;
}

void freeShowroomPresets() {
    if (g_block) gameHeapFree(g_block);
    // Set to null so that a later load allocates again and a second free does nothing.
    g_block = nullptr;
}

uint8_t* showroomPresets() { return g_block; }

int showroomPresetOf(int cameraKind) {
    if (cameraKind == 1 || cameraKind == 2) return 1;
    if (cameraKind >= 3 && cameraKind <= 11) return cameraKind - 1;
    return 0;
}

bool showroomPresetFlag(const uint8_t* block, int bit, int slot) {
    if (!block || slot < 0 || slot >= kShowroomPresetCount || bit < 0 || bit > 31) return false;
    // The switches are the four bytes at offset 4 of the slot, lowest byte first.
    const uint8_t* p = block + slot * kShowroomPresetSize + 4;
    uint32_t switches = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return (switches >> bit) & 1u;
}

const float* showroomPresetValue(const uint8_t* block, int value, int slot) {
    // Floats start at byte 16, so value 75 lies at 16 + 4 * 75 = 316 and is the last that fits the
    // 320 bytes.
    if (!block || slot < 0 || slot >= kShowroomPresetCount || value < 0 || value > 75) return nullptr;
    return reinterpret_cast<const float*>(block + slot * kShowroomPresetSize + 16 + 4 * value);
}

float showroomPresetFloat(const uint8_t* block, int value, int slot) {
    const float* p = showroomPresetValue(block, value, slot);
    return p ? *p : 0.0f;
}
