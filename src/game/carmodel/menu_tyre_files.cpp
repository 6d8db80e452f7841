/*
 * Shares loaded menu tyre files between cars through a fixed table of counted slots. A read first
 * looks for the number among the loaded files and only then goes to the file callbacks, checks and
 * relocates the block and takes a free slot. Each successful read or ref has to be matched by one
 * release, since the last release frees the memory for all holders.
 */
#include "game/carmodel/menu_tyre_files.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/carmodel/car_part_blocks.h"
#include "game/carmodel/car_part_files.h"
#include "kernel/game_heap.h"

namespace {

struct MenuTyreSlot {
    int32_t number;
    // Owned by the slot from a successful read until the last release.
    uint8_t* block;  // null: a free slot
    uint32_t size;
    int32_t uses;
};

constexpr int kMenuTyreSlots = 64;
// The game threads that use it run one at a time under the console kernel.
MenuTyreSlot g_slots[kMenuTyreSlots];

}  // namespace

uint8_t* menu_tyre_read(int32_t number, uint32_t* size) {
    for (MenuTyreSlot& s : g_slots) {
        if (s.block && s.number == number) {
            ++s.uses;
            if (size) *size = s.size;
            return s.block;
        }
    }
    char path[32];
    tyreFileName(path, sizeof path, number, true);
    // The slot is found before the file is loaded, so a full table costs no read and leaves no
    // block to free.
    MenuTyreSlot* free = nullptr;
    for (MenuTyreSlot& s : g_slots) {
        if (!s.block) {
            free = &s;
            break;
        }
    }
    if (!free) {
        gamePrintf("PC: menu tyre %s: no place for another tyre file, the race tyre drawn\n", path);
        return nullptr;
    }
    const CarPartFiles& files = carPartFiles();
    uint32_t bytes = 0;
    if (!files.size || !files.size(path, &bytes)) {
        gamePrintf("PC: menu tyre %s: not found, the race tyre drawn\n", path);
        return nullptr;
    }
    uint8_t* block = files.load ? files.load(path, &bytes) : nullptr;
    // The whole block is checked before it is relocated; a menu tyre is drawn with its own
    // textures, so one without a texture set is no menu tyre.
    if (!block || bytes < kCarPartHeader || !relocateTyreBlock(block, bytes, true, path) ||
        !tyreBlockTextureSet(block, bytes)) {
        gamePrintf("PC: menu tyre %s: not read (or not a tyre file), the race tyre drawn\n", path);
        if (block) {
            // Comes before the free because it is handed the block itself; the release below keeps
            // the same order.
            tyreBlockForget(block, bytes);
            gameHeapFree(block);
        }
        return nullptr;
    }
    *free = MenuTyreSlot{number, block, bytes, 1};
    if (size) *size = bytes;
    gamePrintf("PC: menu tyre %s: %u bytes\n", path, bytes);
    return block;
}

void menu_tyre_ref(const uint8_t* file) {
    if (!file) return;
    for (MenuTyreSlot& s : g_slots)
        if (s.block == file) ++s.uses;
}

void menu_tyre_release(const uint8_t* file) {
    if (!file) return;
    for (MenuTyreSlot& s : g_slots) {
        if (s.block != file) continue;
        if (--s.uses <= 0) {
            tyreBlockForget(s.block, s.size);
            gameHeapFree(s.block);
            // Clearing the slot marks it free; with the old pointer left in, the next read of this
            // number would hand out freed memory.
            s = MenuTyreSlot{};
        }
        return;
    }
}

int menu_tyre_uses(const uint8_t* file) {
    if (!file) return 0;
    for (const MenuTyreSlot& s : g_slots)
        if (s.block == file) return s.uses;
    return 0;
}
