// The game loop's career screen: the pages of "menu/kz_mode.mbl" over the game's status and
// databases, the menu music loaded for them and the file loader running while they show; and
// the career race and free run it chooses. Car
// names, prices and conditions come from the car database and the saves; the car objects that
// own and price parts are not built, so the part shops see no parts.
#include <cstdio>

#include "base/stdlib/game_printf.h"
#include "game/boot/game_wiring.h"
#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/file/background_loader.h"
#include "game/flow/game_object.h"
#include "game/flow/race_memory.h"
#include "game/menu/career/kzmode_car_data.h"
#include "game/menu/career/kzmode_garage_lists.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/prizes/car_get_screens.h"
#include "game/menu/prizes/trophy_screens.h"
#include "game/menu/screens/kzmode_screen.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/menu/screens/menu_car.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/kinds/career_runs.h"
#include "game/race/kinds/licence_test.h"
#include "game/race/setup/race_services.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "game/services/flow_services.h"
#include "game/sound/sound_thread.h"

namespace {

constexpr uint32_t kHomeSaveSize = 13631488;

int careerCourseKind(const char* course) { return course ? race_course_kind(nameToCode(course)) : 0; }
bool careerCarLocked(const char* car) { return car && db_car_is_locked(nameToCode(car)); }

// A friend's garage goes into the guest status (29); the home save writes the game (25).
int careerCardOperation(int operation, void* object) {
    if (operation == 29)
        return kzqx_menu::runMemorycardControl(29, 0, 0, 0, 0, object, nullptr, 0, 0, 0, nullptr);
    return kzqx_menu::runMemorycardControl(operation, object, object ? kHomeSaveSize : 0);
}

}  // namespace

void installCareerHooks() {
    kzqx_menu::KzmodeServices& services = kzqx_menu::kzmodeServices();
    services.sources.courseKind = careerCourseKind;
    services.sources.carLocked = careerCarLocked;
    // The car database's readers of a garage car's names, price, colour and condition.
    kzqx_menu::fillCareerCarData(&services.sources);
    services.cardOperation = careerCardOperation;
    // The garage's wheel list and the wheel shop put the focused wheel on the menus' car model.
    kzqx_menu::setMenuCarWheel([](kzqx_menu::Car* model, const char* wheel) { model->setWheel(wheel); });
}

int kzqx_menu::runKzmode() {
    useRegionSetting();
    KzmodeServices services = kzmodeServices();
    services.sources.config = ProductConfig::instance();
    services.sources.status = gameStatus;
    services.sources.guest = GameContext::instance().status();
    services.idleSeconds = services.sources.config ? services.sources.config->idleSeconds() : 0;
    music_sequence_load();
    startLoaderThread();
    int result = runKzmodeScreen(services);
    stopLoaderThread();
    freeSequencedMusic();
    if (result) gamePrintf("game: the career screen chose mode %d\n", gameStatus ? gameStatus->menuState.mode : 0);
    else gamePrintf("game: the career screen ended with nothing chosen\n");
    return result;
}

// A career race; won, the prize cars it earns.
void runCareerRace() {
    raceEnter(0x20000, 2);
    int place = -1;
    char id[64] = {};
    {
        CareerRace race;
        if (race.prepare(gameStatus)) {
            race.run();
            place = race.place;
            std::snprintf(id, sizeof id, "%s", race.raceId);
        }
    }
    raceLeave();
    if (place == 0) kzqx_menu::runCarGet(id, 0);
}

// A championship from the career screen, or the one saved in the status after a load. Won (over
// with the player leading): the trophy-won screen with the series bonus, then the championship
// event's first place.
void runChampionship(bool resume) {
    raceEnter(0x20000, 2);
    bool won = false;
    char id[RaceChampionshipInformation::kIdSize] = {};
    int64_t bonus = 0;
    {
        ChampionshipRun championship;
        if (championship.prepare(gameStatus, resume)) {
            championship.run();
            won = championship.won();
            std::snprintf(id, sizeof id, "%s", championship.information.championshipId());
            bonus = championshipBonus(championship.information);
        }
    }
    raceLeave();
    if (!won) return;
    gamePrintf("game: championship %s won\n", id);
    kzqx_menu::runTrophyGetControl(bonus, -1);
    recordEventResult(*gameStatus, 0, id);
    kzqx_menu::runCarGet(id, 0);
}

void runMachineTest() {
    raceEnter(0x20000, 2);
    {
        MachineTestRun test;
        if (test.prepare(gameStatus)) test.run();
    }
    raceLeave();
}

void runLicenseTest() {
    raceEnter(0x20000, 2);
    int licence = -1, best = 3;
    uint32_t flags = 0;
    char id[64] = {};
    {
        LicenceTestRun test;
        if (test.prepare(gameStatus)) {
            test.run();
            licence = test.licence;
            flags = test.licenceFlags;
            best = test.bestResult;
            std::snprintf(id, sizeof id, "%s", test.raceId);
        }
    }
    raceLeave();
    if (flags & 1) kzqx_menu::runLicenseGetControl(licence);
    // All gold, and gold in this visit: the licence's prize car.
    if (licence >= 0 && gameStatus->licenses.isAllGold(licence) && best == 0) kzqx_menu::runCarGet(id, -1);
}

// The career's free run: the menu state's garage car on its course, shifting by hand unless the
// automatic-gear option is on.
void runFreeRun() {
    kzqx_menu::ArcadeMenuResult chosen{};
    chosen.clear();
    chosen.raceType = kzqx_menu::kRaceTimeAttack;
    chosen.courseCode = gameStatus->menuState.courseName;
    chosen.raceId = gameStatus->menuState.raceId;
    raceEnter(0x20000, 2);
    {
        FreeRunRace race;
        if (race.prepare(chosen, gameStatus, true)) race.run();
    }
    raceLeave();
}
