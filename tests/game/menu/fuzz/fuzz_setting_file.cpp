// Fuzz target of a car setting file read from a card: any bytes through the header check and
// the checked load (sizes, then the CRC-32 of the stored body), then applied to an empty car.
// A load must never read past the bytes given, and a body of any other size is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/menu/car_settings/setting_serialize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kzqx_menu::SettingSerialize;
    std::vector<uint8_t> file(data, data + size);
    SettingSerialize setting;
    if (size >= 16 && setting.checkHeader(file.data()) > 1) return 0;
    const uint8_t* end = setting.loadChecked(file.data(), nullptr, file.size());
    if (end && (end < file.data() || end > file.data() + file.size())) std::abort();
    CarEquipments car;
    const int32_t applied = setting.applyTo(car);
    if (applied < -1 || applied > 9) std::abort();
    return 0;
}
