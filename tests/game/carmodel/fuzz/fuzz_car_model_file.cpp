// Fuzz target: a car model file as a disc image or a mod could ship it. Relocation must refuse
// it or accept it; what is accepted must then answer every read without leaving the file, and
// a second relocation must change nothing.
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/carmodel/car_model_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    // The loads place car model files in 64-byte aligned blocks.
    std::unique_ptr<uint64_t[]> storage(new uint64_t[size / 8 + 1]());
    uint8_t* file = reinterpret_cast<uint8_t*>(storage.get());
    std::memcpy(file, data, size);
    if (!CarModelFile::relocate(file, uint32_t(size), "fuzz")) return 0;
    std::unique_ptr<uint8_t[]> once(new uint8_t[size]);
    std::memcpy(once.get(), file, size);
    if (!CarModelFile::relocate(file, uint32_t(size), "fuzz") || std::memcmp(once.get(), file, size) != 0)
        __builtin_trap();

    CarModelFile model(file, uint32_t(size));
    uint32_t sum = model.dataSize() + model.ownTyreNumber() + model.tyreNumber(59, true) + model.tyreNumber(66, false);
    for (int axle = 0; axle < 2; ++axle) sum += uint32_t(model.brake(axle).disc);
    uint32_t n = 0;
    if (const uint8_t* m = model.mounts(n))
        for (uint32_t i = 0; i < n; ++i) sum += m[64 * i + 63];
    for (int list = 0; list < 3; ++list)
        if (const uint8_t* l = model.lamps(list, n))
            for (uint32_t i = 0; i < n; ++i) sum += l[128 * i + 127];
    asm volatile("" : : "g"(sum) : "memory");
    return 0;
}
