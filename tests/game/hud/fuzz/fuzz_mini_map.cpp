// Fuzz target: a course's mini-map section as a mod could ship it. Relocation must refuse it or
// accept it; what is accepted must give its picture's size and place dots without reading
// outside the section, and a second relocation must change nothing.
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/hud/scales/mini_map_section.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // The section lies in the course block, in the game's memory; a reference 0 is no pointer,
    // so the section starts a little into that memory.
    std::unique_ptr<uint64_t[]> storage(new uint64_t[size / 8 + 9]());
    auto* memory = reinterpret_cast<uint8_t*>(storage.get());
    std::memcpy(memory + 64, data, size);
    rvg_game_memory_set(memory, size + 64);
    MiniMapSection map = relocateMiniMap(memory + 64, uint32_t(size));
    if (map.valid()) {
        std::unique_ptr<uint8_t[]> once(new uint8_t[size]);
        std::memcpy(once.get(), memory + 64, size);
        if (!relocateMiniMap(memory + 64, uint32_t(size)).valid() || std::memcmp(once.get(), memory + 64, size) != 0)
            __builtin_trap();
        int w = 0, h = 0;
        miniMapPictureSize(map, &w, &h);
        float dx = 0, dy = 0, sum = float(w + h);
        for (float v : {0.0f, 100.0f, -1e30f, 1e30f}) {
            miniMapDotOffset(map, v, -v, &dx, &dy);
            sum += dx + dy;
        }
        asm volatile("" : : "g"(sum) : "memory");
    }
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    return 0;
}
