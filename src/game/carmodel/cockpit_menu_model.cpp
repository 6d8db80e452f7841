// A race car's cockpit menu model: the car's whole menu model file, drawn as the body while the
// cockpit view shows the car from inside. Tried once until the model is released; each failure
// is logged and the race model drawn.
#include "base/stdlib/game_printf.h"
#include "game/carmodel/car_part_files.h"
#include "game/carmodel/race_car_model.h"
#include "game/gl/model_set.h"
#include "kernel/game_heap.h"

void RaceCarModel::loadCockpitMenuModel(const char* menuCarPath, void (*prepare)(const uint8_t*, uint32_t)) {
    if (cockpitState_ != 0) return;
    cockpitState_ = 2;
    const char* path = menuCarPath ? menuCarPath : "";
    const CarPartFiles& files = carPartFiles();
    uint32_t bytes = 0;
    if (!menuCarPath || !files.size || !files.size(path, &bytes)) {
        gamePrintf("PC: cockpit menu model %s: not found, the race model drawn\n", path);
        return;
    }
    uint8_t* block = files.load ? files.load(path, &bytes) : nullptr;
    // A file whose offsets leave it is not read at all.
    if (!block || !CarModelFile::relocate(block, bytes, path)) {
        gamePrintf("PC: cockpit menu model %s: not read, the race model drawn\n", path);
        if (block) gameHeapFree(block);
        return;
    }
    const CarModelParts parts = CarModelFile(block, bytes).parts();
    CarModel body;
    if (!parts.modelSet || !body.setModel(block + parts.modelSet, carModelPartBytes(parts, parts.modelSet, bytes), true)) {
        gamePrintf("PC: cockpit menu model %s: no body, the race model drawn\n", path);
        gameHeapFree(block);
        return;
    }
    if (prepare) prepare(block, bytes);
    cockpit_ = block;
    cockpitSet_ = body.modelSet;
    cockpitColours_ = body.colourCount;
    cockpitState_ = 1;
    gamePrintf("PC: cockpit menu model %s: %u bytes, %d colours\n", path, bytes, cockpitColours_);
}

void RaceCarModel::freeCockpitMenuModel() {
    if (cockpitSet_) modelSetForgetTextures(cockpitSet_);
    if (cockpit_) gameHeapFree(cockpit_);
    cockpit_ = nullptr;
    cockpitSet_ = nullptr;
    cockpitColours_ = 0;
    cockpitState_ = 0;
}
