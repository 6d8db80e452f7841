// The game's file loader and region setting behind the menus' file hooks.
#include "game/database/region_units.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "game/menu/framework/menu_files.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

namespace {
// An empty file counts as unreadable: its block is freed and null returned. The size is written
// only on success; readMenuFile has already zeroed it.
uint8_t* loadWhole(const char* path, uint32_t* size) {
    auto* block = static_cast<uint8_t*>(loadFile(path, nullptr, 0, 1));
    // Belongs to the last load, so it is read before another can start.
    int32_t count = fileLoadLastCount();
    if (!block || count <= 0) {
        gameHeapFree(block);
        return nullptr;
    }
    *size = uint32_t(count);
    return block;
}

// A directory entry of that name does not count.
bool inVolume(const char* path) {
    FileEntry entry;
    return fsFindEntry(path, &entry) == 0 && (entry.flags & kFileEntryFile) != 0;
}
}  // namespace

void installMenuFiles() {
    setMenuFileReader(loadWhole);
    setMenuFileProbe(inVolume);
}

void useRegionSetting() { setMenuRegion(regionSetting.name()); }

}  // namespace kzqx_menu
