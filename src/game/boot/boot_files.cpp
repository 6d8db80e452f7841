// The boot's calls into the file area: mounting the game volume starts the file system (its
// reader thread and the first load through the queue), and the queue starts empty.
#include <cstring>

#include "game/carmodel/car_model_index.h"
#include "game/file/file_queue.h"
#include "game/file/file_start.h"
#include "game/file/game_volume.h"
#include "game/fonts/font_dict.h"
#include "game/services/flow_services.h"

void fsMount(const char* volume) { fileSystemStart(volume); }

void fileQueueReset() { fileQueueForget(); }

void bootLoadFonts() {
    FontDict::loadFont("font/system.fnt");
    FontDict::loadKanjiFont("font/system.kf");
    FontDict::setDefaultFace("sw_12");
    FontDict::setCharSize(1.0f, 1.0f);
}

namespace {

uint32_t bootTableWord(const uint8_t* table, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, table + offset, 4);
    return v;
}

// A folder of the game volume: its record counts its entries plus one; the first count - 1
// are the files, named at the low 24 bits of each entry's first word.
void bootListVolumeFolder(const char* folder, void (*each)(const char* name, void* user), void* user) {
    RofsHolder found;
    rofsFindPath(&found, &gameVolume.holder, folder);
    if (!found.table) return;
    const int32_t count = int32_t(bootTableWord(found.table, found.node + 4)) - 1;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t entry = bootTableWord(found.table, found.node + 12 + 4 * uint32_t(i));
        each(reinterpret_cast<const char*>(found.table) + (bootTableWord(found.table, entry) & 0xFFFFFF), user);
    }
}

}  // namespace

void carNameIndexLoad() { carNameIndexLoadFrom(bootListVolumeFolder); }
