// Fuzz target: a prize model (".prm") from a disc image or a mod. Whatever it holds, relocation
// refuses it and leaves it unchanged, or relocates it once (a second relocation changes nothing)
// so that posing it at its start, animating it round its loop and posing it at the loop read
// only its own keys.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/app/prize_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // The game's memory: a guard in front (reference 0 is null), then the file's block alone.
    constexpr size_t kFront = 64;
    std::vector<uint8_t> memory(kFront + size);
    std::memcpy(memory.data() + kFront, data, size);
    rvg_game_memory_set(memory.data(), memory.size());
    uint8_t* block = memory.data() + kFront;
    const std::vector<uint8_t> before(memory);
    if (!relocatePrizeModel(block, uint32_t(size), "fuzz.prm")) {
        if (memory != before) std::abort();
    } else {
        const std::vector<uint8_t> once(memory);
        if (!relocatePrizeModel(block, uint32_t(size), "fuzz.prm") || memory != once) std::abort();
        const PrizeModelFile f = prizeModelFile(block);
        if (f.lightCount > 8 || f.modelSet == 0 || f.modelSet >= size) std::abort();
        PrizeBase prize;
        prize.model = block;
        prize.modelSize = uint32_t(size);
        prize.borrowed = true;
        prize.resetPose();
        prize.pose();
        for (int frame = 0; frame < 8; ++frame) prize.advance();
        prize.resetToLoop();
        prize.model = nullptr;  // the block is the test's, not the game heap's
    }
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    return 0;
}
