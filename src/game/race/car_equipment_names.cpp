// A car's name for the region, read from its row in the car database's car table.
#include "game/database/car_database.h"
#include "game/database/console_formats.h"
#include "game/database/region_units.h"
#include "game/database/table_catalogue.h"
#include "game/race/race_services.h"

namespace {

// Columns of the car table's row: each part of the name is an index into the text strings,
// one pair for the US and continental Europe, one for Japan and one for the UK.
constexpr int kCarRowSize = 264, kName1 = 228, kName2 = 230, kName1Japan = 242, kName2Japan = 244, kName1Uk = 256,
              kName2Uk = 258;

const char* namePart(uint64_t carCode, int usColumn, int japanColumn, int ukColumn) {
    const CarDataBase& db = globalCarDataBase;
    if (!db.paramdb || !db.paramunistr || !carCode) return nullptr;
    // A table whose rows are shorter than the columns read is not used.
    const uint8_t* table = db.table(kTableCar);
    if (!table || read_u16_le(table + 10) < kCarRowSize) return nullptr;
    const uint8_t* row = db.findRow(kTableCar, carCode);
    if (!row) return nullptr;
    const int column = isJapan() ? japanColumn : isUK() ? ukColumn : usColumn;
    return ParamStrings(db.paramunistr).text(read_u16_le(row + column));
}

}  // namespace

const char* CarEquipments::getName1() const { return namePart(carCode, kName1, kName1Japan, kName1Uk); }

const char* CarEquipments::getName2() const { return namePart(carCode, kName2, kName2Japan, kName2Uk); }
