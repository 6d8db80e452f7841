// Fuzz target: "race/brake.bin" as a disc image or a mod could ship it. Relocation must refuse
// it or accept it; what is accepted must answer every disc and caliper without leaving the file.
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/carmodel/brake_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    std::unique_ptr<uint64_t[]> storage(new uint64_t[size / 8 + 1]());
    uint8_t* file = reinterpret_cast<uint8_t*>(storage.get());
    std::memcpy(file, data, size);
    if (!BrakeFile::relocate(file, uint32_t(size), "fuzz")) return 0;
    BrakeFile brakes(file, uint32_t(size));
    float sum = 0, rect[4];
    bool hub = false;
    for (int i = -1; i < 70000; i += 97) {
        if (brakes.disc(i, hub)) sum += hub ? 1.0f : 0.0f;
        if (brakes.caliper(i, rect)) sum += rect[0] + rect[3];
    }
    asm volatile("" : : "g"(sum) : "memory");
    return 0;
}
