// The demo disc's car database as the game's own, for one test; the one before it comes back at
// the end, however the test ends.
#pragma once

#include <string>

#include "game/database/car_database.h"
#include "game/database/paramdb_loader.h"
#include "sqlite_fixtures.h"

struct DemoCarDataBase {
    DemoCarDataBase() {
        const std::string sqlite = fixtures::sqlite_from_sql(fixtures::paramdb_demo_sql(400));
        WarningList warnings;
        loaded = db_load_paramdb(sqlite.data(), sqlite.size(), images, warnings, error);
        saved = globalCarDataBase;
        if (!loaded) return;
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(images.paramdb.data());
        globalCarDataBase.paramstr = reinterpret_cast<const uint8_t*>(images.paramstr.data());
        globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(images.paramunistr.data());
    }
    ~DemoCarDataBase() { globalCarDataBase = saved; }
    DemoCarDataBase(const DemoCarDataBase&) = delete;
    DemoCarDataBase& operator=(const DemoCarDataBase&) = delete;
    ParamdbImages images;
    CarDataBase saved;
    std::string error;
    bool loaded = false;
};
