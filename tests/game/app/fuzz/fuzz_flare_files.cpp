// Fuzz target: the race's flare files from a disc image or a mod. The first byte chooses the
// file: race/flare.bin, the lamps' flare shapes (a model of parts), or race/glare.img, the sun's
// and the lamps' glare pictures (a texture set). A file taken has every part's data inside its
// block; a texture set taken holds a picture and is made resident and let go again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/course_draw/course_flares.h"
#include "game/gl/gl_model.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool shapes = data[0] & 1;
    ++data;
    --size;
    constexpr size_t kFront = 64;
    std::vector<uint8_t> memory(kFront + size);
    std::memcpy(memory.data() + kFront, data, size);
    rvg_game_memory_set(memory.data(), memory.size());
    uint8_t* block = memory.data() + kFront;
    if (shapes) {
        if (const RvgModelHeader* model = flareShapesRelocate(block, uint32_t(size))) {
            if (reinterpret_cast<const uint8_t*>(model) != block) std::abort();
            const auto* parts = reinterpret_cast<const RvgModelPartEntry*>(model + 1);
            for (int i = 0; i < model->partCount; ++i) {
                const uint64_t bytes = uint64_t(parts[i].value) * 16;
                const uint8_t* at = rvg_game_ptr(parts[i].packet, uint32_t(bytes));
                if (!at || at < block || at + bytes > block + size) std::abort();
            }
        }
    } else if (texture_set_relocate(block, uint32_t(size)) && texture_set_count(block) > 0) {
        tex1_set_no_vram(block, 1);
        tex1_set_no_vram(block, 0);
    }
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    return 0;
}
