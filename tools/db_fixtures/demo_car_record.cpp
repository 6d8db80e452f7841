#include "demo_car_record.h"

#include <string>

#include "game/cars/car_equipments.h"
#include "game/database/car_database.h"
#include "game/database/name_code.h"
#include "game/database/paramdb_loader.h"
#include "sqlite_fixtures.h"

namespace fixtures {

std::vector<uint8_t> demo_car_equipment(const char* car) {
    // The same row count as the demo disc's database, so the rows are the disc's own.
    const std::string sqlite = sqlite_from_sql(paramdb_demo_sql(400));
    ParamdbImages images;
    WarningList warnings;
    std::string error;
    if (sqlite.empty() || !db_load_paramdb(sqlite.data(), sqlite.size(), images, warnings, error)) return {};
    const uint8_t* const saved[3] = {globalCarDataBase.paramdb, globalCarDataBase.paramstr,
                                     globalCarDataBase.paramunistr};
    globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(images.paramdb.data());
    globalCarDataBase.paramstr = reinterpret_cast<const uint8_t*>(images.paramstr.data());
    globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(images.paramunistr.data());
    std::vector<uint8_t> record;
    CarEquipments equipment;
    // Without the colour tables the car's part rows are copied but its settings are not made:
    // make them as the stock car's are, and keep no colour.
    if (!equipment.setCar(car) && equipment.parts[kFieldEngine] != 0) {
        equipment.resetGear();
        equipment.resetDrivetrain();
        equipment.resetBrakeController();
        equipment.resetRacingModify();
        equipment.resetTurbineKit();
        equipment.resetSuspension();
        equipment.resetLsd();
        equipment.resetAscc();
        equipment.resetTcsc();
        equipment.gear_auto_ratios();
        equipment.carCode = nameToCode(car);
        equipment.colorCode = equipment.colorIndex = -1;
    }
    if (equipment.carCode != 0) {
        record.resize(CarEquipments::kSaveSize);
        equipment.writeSave(record.data());
    }
    globalCarDataBase.paramdb = saved[0];
    globalCarDataBase.paramstr = saved[1];
    globalCarDataBase.paramunistr = saved[2];
    return record;
}

}  // namespace fixtures
