// Fuzz target: a car's menu model file taken as its cockpit menu model, the way the race takes
// it: relocated as a car model file, its model set set up as the body, then searched for the
// glass in front of the eye. Whatever the file holds, each step refuses it or reads only the
// file, and the record keeps no driver's head and a glass count within its table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/car_model.h"
#include "game/carmodel/car_model_file.h"
#include "game/carmodel/pc_cockpit_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    // The game's memory: a guard in front (reference 0 is null), then the file's 64-byte aligned
    // block alone.
    constexpr size_t kFront = 64;
    std::vector<uint8_t> memory(kFront + size + 64);
    uint8_t* block = memory.data() + kFront;
    while (reinterpret_cast<uintptr_t>(block) % 64) ++block;
    std::memcpy(block, data, size);
    rvg_game_memory_set(memory.data(), memory.size());
    const auto bytes = uint32_t(size);
    if (CarModelFile::relocate(block, bytes, "fuzz")) {
        const CarModelParts parts = CarModelFile(block, bytes).parts();
        CarModel body;
        if (parts.modelSet && body.setModel(block + parts.modelSet, carModelPartBytes(parts, parts.modelSet, bytes), true)) {
            cockpit_menu_model_prepare(block, bytes);
            const CockpitRecord* record = cockpit_record(block);
            if (!record || record->headCount != 0 || record->glassCount < 0 || record->glassCount > 16) std::abort();
        }
    }
    cockpit_records_forget();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    return 0;
}
