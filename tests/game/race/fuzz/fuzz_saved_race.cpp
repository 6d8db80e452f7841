// Fuzz target: a saved race (replay or ghost) as a memory card or a file could hold it. The check
// must refuse it or accept it; what it accepts must read every car and the option area within
// the data, and a header written back from the cars read must check again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/saved_race.h"
#include "game/race/setup/saved_race_options.h"

using namespace saved_race;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader gets its own copy, as a loaded file would be.
    std::vector<uint8_t> copy(data, data + size);
    View v;
    if (!check(copy.data(), copy.size(), &v)) return 0;
    SavedRaceOptions options;
    savedRaceOptionsRead(v.data + kOptionAreaAt, &options);
    std::vector<uint8_t> again(copy.begin(), copy.begin() + v.headerSize);
    for (int i = 0; i < v.cars; ++i) {
        RaceEntryCar car;
        readCar(v.car(i), car);
        writeCar(again.data() + carSlot(i), car);
    }
    writeU32(again.data() + kWritePosition, v.headerSize);
    if (!check(again.data(), again.size(), nullptr)) __builtin_trap();
    return 0;
}
