/*
 * Keeps a bitmap of owned part ids beside a car's equipment, reads and writes both in a save, and
 * looks up prices in the parameter tables. Choosing a car fits it through CarEquipments first,
 * then marks what it carries as owned. Prices come from raw table rows, and -1 stands for no price
 * throughout.
 */
#include "game/cars/car_information.h"

#include <cstdint>
#include <cstring>

#include "game/database/console_formats.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/database/table_catalogue.h"

namespace {

constexpr int kCarPrice = 236;

// The Price column of a part table; -1 for a table without one.
int priceColumn(int category) {
    static int columns[kParamTableCount];
    static bool filled = false;
    // The catalogue is scanned on the first call alone; later calls read the offsets kept in the
    // static array.
    if (!filled) {
        for (int& c : columns) c = -1;
        for (const TableDescription& t : db_table_schemas()) {
            if (t.index >= uint32_t(kParamTableCount)) continue;
            for (int i = 0; i < t.columnCount; ++i)
                if (t.columns[i].name && std::strcmp(t.columns[i].name, "Price") == 0) columns[t.index] = t.columns[i].offset;
        }
        filled = true;
    }
    return category >= 0 && category < kParamTableCount ? columns[category] : -1;
}

// Prices count in hundreds in the Japanese region; one past the 32-bit range is none.
int32_t regionalPrice(int32_t price) {
    // Widened to 64 bits so the product cannot overflow: 30,000,000 x 100 is 3,000,000,000, past
    // INT32_MAX, and gives -1.
    const int64_t p = int64_t(price) * (isJapan() ? 100 : 1);
    return p > INT32_MAX || p < INT32_MIN ? -1 : int32_t(p);
}

}  // namespace

// The base class reads its part first and returns where it stopped; the 12 bitmap bytes and 32
// condition bytes follow. The order must mirror writeSave.
const uint8_t* CarInformation::readSave(const uint8_t* source) {
    source = CarEquipments::readSave(source);
    std::memcpy(ownedParts, source, sizeof ownedParts);
    std::memcpy(static_cast<void*>(&condition), source + sizeof ownedParts, sizeof condition);
    return source + sizeof(CarSaveInformation);
}

uint8_t* CarInformation::writeSave(uint8_t* destination) const {
    destination = CarEquipments::writeSave(destination);
    std::memcpy(destination, ownedParts, sizeof ownedParts);
    std::memcpy(destination + sizeof ownedParts, &condition, sizeof condition);
    return destination + sizeof(CarSaveInformation);
}

bool CarInformation::setCar(const char* name) { return name && setCar(nameToCode(name)); }

bool CarInformation::setCar(uint64_t code) {
    // A car that cannot be set leaves the ownership bits as they were.
    if (!CarEquipments::setCar(code)) return false;
    addFittedParts();
    if (carType == 2) {
        // addOwnedPart pairs front and rear only for ids 56 to 65, so both dirt tyres are named
        // here.
        addOwnedPart(66);
        addOwnedPart(77);
    }
    return true;
}

// Id 57 sets bit 1 of byte 7, then id 68 sets bit 4 of byte 8. Ids 87 and 88 are ignored, so a
// getter that answers "no part" adds nothing.
void CarInformation::addOwnedPart(int id) {
    if (id < 0 || id >= kPartNoName) return;
    ownedParts[id / 8] |= uint8_t(1u << (id % 8));
    // A front tyre of kinds 0..9 marks the rear tyre of its kind too.
    if (id >= 56 && id <= 65) addOwnedPart(id + 11);
}

void CarInformation::removeOwnedPart(int id) {
    if (id < 0 || id >= kPartNoName) return;
    ownedParts[id / 8] &= uint8_t(~(1u << (id % 8)));
}

bool CarInformation::ownsPart(int id) const {
    return id >= 0 && id < int(8 * sizeof ownedParts) && (ownedParts[id / 8] >> (id % 8) & 1) != 0;
}

void CarInformation::addFittedParts() {
    const int fitted[] = {getBrakePart(),        getBrakePart(),         getBrakecontrollerPart(), getGearPart(),
                          getSuspensionPart(),   getFronttirePart(),     getReartirePart(),        getDrivetrainPart(),
                          getLSDPart(),          getRacingModifyPart(),  getAsccPart(),            getTcscPart(),
                          getLightweightPart(),  getPortpolishPart(),    getEnginebalancePart(),   getDisplacementPart(),
                          getComputerPart(),     getNATunePart(),        getTurbinePart(),         getFlywheelPart(),
                          getClutchPart(),       getPropellershaftPart(), getIntercoolerPart(),    getMufflerPart()};
    for (int id : fitted) addOwnedPart(id);
}

int32_t CarInformation::getPrice() const {
    const uint8_t* r = getCarRecord();
    if (!r) return -1;
    return regionalPrice(int32_t(read_u32_le(r + kCarPrice)));
}

int32_t CarInformation::getPartPrice(int id) const {
    const uint64_t code = findPartCode(id);
    if (!code) return -1;
    const int category = partCategory(id);
    // Categories after the front tyre, rear tyres included, have no price of their own here.
    const int column = category > kCatFrontTire ? -1 : priceColumn(category);
    const uint8_t* r = paramdb && column >= 0 ? findRow(category, code) : nullptr;
    // The 16-bit value at offset 10 of a table is its record length; a price at offset 16 needs at
    // least 20 bytes.
    if (!r || read_u16_le(table(category) + 10) < column + 4) return -1;
    const int32_t price = int32_t(read_u32_le(r + column));
    // A stored -1 must be caught before scaling, or the Japanese region would turn it into -100.
    return price == -1 ? -1 : regionalPrice(price);
}
