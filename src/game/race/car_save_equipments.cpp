// The saved equipment of a car, in the 464-byte form that saves, replays and ghosts keep.
#include <cstring>

#include "game/race/race_services.h"
#include "game/race/saved_race.h"

namespace {
// Each constant is a byte offset from the start of the record. Bytes 18 to 23 belong to no field.
// The asserts below prove the layout: 24 + 27 * 8 = 240 for the parts, and 240 + 56 * 4 = 464 for
// the settings.
constexpr uint32_t kCarCodeAt = 0, kColorCodeAt = 8, kColorIndexAt = 12, kCarTypeAt = 16, kPartsAt = 24, kSettingsAt = 240;
static_assert(kPartsAt + sizeof(CarEquipments::parts) == kSettingsAt);
static_assert(kSettingsAt + sizeof(CarEquipments::settings) == CarEquipments::kSaveSize);
static_assert(CarEquipments::kSaveSize == saved_race::kEquipmentSize);
}  // namespace

// Source must hold kSaveSize readable bytes. The return value points just past them, so records
// can be read one after another. The model code isn't stored; it is derived again from the car
// code.
const uint8_t* CarEquipments::readSave(const uint8_t* source) {
    using namespace saved_race;
    carCode = readU64(source + kCarCodeAt);
    modelCode = car_model_code(carCode);
    colorCode = readU32(source + kColorCodeAt);
    colorIndex = int32_t(readU32(source + kColorIndexAt));
    carType = uint16_t(source[kCarTypeAt] | source[kCarTypeAt + 1] << 8);
    for (int i = 0; i < 27; ++i) parts[i] = readU64(source + kPartsAt + 8 * i);
    for (int i = 0; i < 56; ++i) settings[i] = int32_t(readU32(source + kSettingsAt + 4 * i));
    return source + kSaveSize;
}

uint8_t* CarEquipments::writeSave(uint8_t* destination) const {
    using namespace saved_race;
    // Clearing first gives the bytes without a field a fixed value, so equal equipment writes
    // equal records.
    std::memset(destination, 0, kSaveSize);
    writeU64(destination + kCarCodeAt, carCode);
    writeU32(destination + kColorCodeAt, colorCode);
    writeU32(destination + kColorIndexAt, uint32_t(colorIndex));
    destination[kCarTypeAt] = uint8_t(carType);
    destination[kCarTypeAt + 1] = uint8_t(carType >> 8);
    for (int i = 0; i < 27; ++i) writeU64(destination + kPartsAt + 8 * i, parts[i]);
    for (int i = 0; i < 56; ++i) writeU32(destination + kSettingsAt + 4 * i, uint32_t(settings[i]));
    return destination + kSaveSize;
}
