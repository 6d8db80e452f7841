// Fuzz target: a tyre block or a wheel block as a disc image or a mod could ship it (the first
// byte chooses which). Relocation must refuse it or accept it; what is accepted must name its
// nested set inside the block.
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/carmodel/car_part_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const bool wheel = data[0] & 1;
    ++data;
    --size;
    std::unique_ptr<uint64_t[]> storage(new uint64_t[size / 8 + 1]());
    uint8_t* block = reinterpret_cast<uint8_t*>(storage.get());
    std::memcpy(block, data, size);
    const uint32_t n = uint32_t(size);
    if (wheel) {
        if (!relocateWheelBlock(block, n, "fuzz")) return 0;
        const uint8_t* set = static_cast<const uint8_t*>(wheelBlockModelSet(block, n));
        if (set && (set < block || set >= block + wheelBlockBytes(block, n))) __builtin_trap();
    } else {
        if (!relocateTyreBlock(block, n, true, "fuzz")) return 0;
        const uint8_t* set = tyreBlockTextureSet(block, n);
        if (set && (set < block || set >= block + n)) __builtin_trap();
    }
    return 0;
}
