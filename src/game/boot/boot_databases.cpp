// The boot's database step, apart so that tests of the boot need no database.
#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/services/flow_services.h"

void bootLoadDatabases() {
    globalCarDataBase.loadBlocks();
    globalCarColorDatabase.load();
    globalRaceModeDatabase.load();
    carNameIndexLoad();
    courseRegionFolder();
    course_list_build();
}
