#include "game/database/car_names.h"

#include "game/database/car_database.h"
#include "game/database/console_formats.h"
#include "game/database/region_units.h"
#include "game/database/table_catalogue.h"

namespace {

// Each part of the name is an index into the text strings.
constexpr int kCarRowSize = 264, kName1 = 228, kName2 = 230, kName1Japan = 242, kName2Japan = 244, kName1Uk = 256,
              kName2Uk = 258;

}  // namespace

const char* carNamePart(uint64_t carCode, int part) {
    const CarDataBase& db = globalCarDataBase;
    if (!db.paramdb || !db.paramunistr || !carCode || (part != 1 && part != 2)) return nullptr;
    const uint8_t* table = db.table(kTableCar);
    if (!table || read_u16_le(table + 10) < kCarRowSize) return nullptr;
    const uint8_t* row = db.findRow(kTableCar, carCode);
    if (!row) return nullptr;
    // The US and continental Europe (regions 1, 3..6) share a pair; any other region value reads
    // the Japanese one.
    const int32_t region = regionSetting.value;
    const bool japanese = region < 1 || region > 6;
    const int column = part == 1 ? (japanese ? kName1Japan : isUK() ? kName1Uk : kName1)
                                 : (japanese ? kName2Japan : isUK() ? kName2Uk : kName2);
    return ParamStrings(db.paramunistr).text(read_u16_le(row + column));
}
