// The game loop's arcade mode: the arcade menu until it is left, and the race each choice
// names. The menu reads the game's databases and status through its sources; a single race
// runs on the chosen course with the chosen car, and its quick menu follows (a win shows the
// arcade trophy; a place reached, the car-won screens of what it earned); a time trial runs the
// chosen car alone on its race's course, lap after lap from its quick menu (the course's best time
// leads to the car-won screens); a free run the
// chosen car on the chosen course, laps without end; a pod race the chosen car among the event's
// cars, each stopping once a lap; the split-screen battle both players' cars, and the link
// battle one race of the consoles on the link; the two-player pod race both players' cars on a
// split screen, each stopping once a lap.
#include <cstdio>

#include "base/memory/unit_arena.h"
#include "base/stdlib/game_printf.h"
#include "game/boot/game_wiring.h"
#include "game/cars/race_database.h"
#include "game/database/name_code.h"
#include "game/file/background_loader.h"
#include "game/flow/game_object.h"
#include "game/flow/race_memory.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/career/kzmode_car_data.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/screens/arcade_screen.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/kinds/battle_runs.h"
#include "game/race/kinds/career_runs.h"
#include "game/race/kinds/pod_race.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/race_services.h"
#include "game/services/flow_services.h"

namespace {

// The race type whose name two-player races are saved under.
constexpr int kRaceType2PBattle = 2;
constexpr int kRunningSingleRace = 6;
constexpr int kRunningTimeTrial = 0;
constexpr int kRunningFreeRun = 7;
constexpr int kRunningSplitBattle = 1;
constexpr int kRunningLinkBattle = 3;

int gameCourseKind(const char* course) { return course ? race_course_kind(nameToCode(course)) : 0; }
bool gameCarLocked(const char* car) { return car && db_car_is_locked(nameToCode(car)); }
bool gameHasRace(const char* id) { return id && race_event_row(nameToCode(id)) != nullptr; }

void loadGuestGarage() {
    GameContext& context = GameContext::instance();
    if (kzqx_menu::runMemorycardControl(28, 0, 0, 0, 0, context.status(), nullptr, 0, 0, 0, nullptr))
        context.guestLoaded = 1;
}

void playEnding(const char* file) { kzqx_menu::runMovieControl(kzqx_menu::MovieRequest{file, 640, 448, 1, 1, 1}); }

// The game's data as it is at this run: the region, the configuration and the two game statuses.
void useArcadeData() {
    kzqx_menu::useRegionSetting();
    kzqx_menu::ArcadeSources s = kzqx_menu::arcadeSources();
    s.config = ProductConfig::instance();
    s.status = gameStatus;
    s.guest = GameContext::instance().status();
    kzqx_menu::setArcadeSources(s);
}

// The race's replay onto a memory card (the running race gives the saved kind its body).
void saveOrganizationReplay(RaceOrganization& organization) { runRaceMemorycard(16, organization, nullptr); }

// The two-player Pod race's replay goes under the two-player battles' name.
void saveTwoPlayerReplay(RaceOrganization& organization) { runRaceMemorycardAs(16, organization, kRaceType2PBattle, 0, true); }

void runArcadeSingleRace(const kzqx_menu::ArcadeMenuResult& result) {
    raceEnter(0x20000, 2);
    int place = -1;
    char id[64] = {};
    {
        ArcadeRace race;
        race.recordsStatus = gameStatus;
        if (race.prepare(result, gameStatus)) {
            race.run();
            place = race.place;
            std::snprintf(id, sizeof id, "%s", race.raceId);
        }
    }
    raceLeave();
    arcadeCarWon(id, place);
}

void runArcadeFreeRun(const kzqx_menu::ArcadeMenuResult& result) {
    raceEnter(0x20000, 2);
    {
        FreeRunRace race;
        if (race.prepare(result, gameStatus, false)) race.run();
    }
    raceLeave();
}

void runPodRace(const kzqx_menu::ArcadeMenuResult& result) {
    raceEnter(0x20000, 2);
    {
        PodRace race;
        race.distanceStatus = gameStatus;
        race.showOptions = kzqx_menu::runOptionControl;
        race.saveReplay = saveOrganizationReplay;
        if (race.prepare(result, gameStatus)) race.run();
    }
    raceLeave();
}

void runPodRace2P(const kzqx_menu::ArcadeMenuResult& result) {
    raceEnter(0x20000, 2);
    {
        PodRace2P race;
        race.showOptions = kzqx_menu::runOptionControl;
        race.saveReplay = saveTwoPlayerReplay;
        if (race.prepare(result, gameStatus)) race.run();
    }
    raceLeave();
}

void runArcadeTimeTrial(const kzqx_menu::ArcadeMenuResult& result) {
    raceEnter(0x20000, 2);
    bool best = false;
    char id[64] = {};
    {
        TimeTrialRace race;
        if (race.prepare(result, gameStatus)) {
            best = race.run();
            std::snprintf(id, sizeof id, "%s", race.raceId);
        }
    }
    raceLeave();
    // The course's best time set: the car-won screens of the time trial.
    if (best) gamePrintf("game: the time trial's best time was set\n");
    arcadeCarWon(id, best ? 0 : -1);
}

void saveSplitBattleReplay(SplitBattleRace& race) {
    if (race.organization) saveTwoPlayerReplay(*race.organization);
}

void runSplitBattle(const kzqx_menu::ArcadeMenuResult& result) {
    raceEnter(0x20000, 2);
    {
        SplitBattleRace race;
        race.saveReplay = saveSplitBattleReplay;
        if (race.prepare(result, gameStatus)) race.run();
    }
    raceLeave();
}

// One race of the consoles on the link, then back to the arcade menu.
void runLinkBattle(const kzqx_menu::ArcadeMenuResult& result) {
    raceEnter(0x20000, 8);
    {
        LinkBattleRace race;
        if (race.prepare(result, gameStatus)) race.run();
    }
    raceLeave();
}

}  // namespace

void installArcadeHooks() {
    kzqx_menu::ArcadeSources s = kzqx_menu::arcadeSources();
    s.courseKind = gameCourseKind;
    s.carLocked = gameCarLocked;
    s.ownsPart = kzqx_menu::careerOwnsPart;
    s.car1PowerRatio = kzqx_menu::menuCar1PowerRatio;
    s.hasRace = gameHasRace;
    kzqx_menu::setArcadeSources(s);
    kzqx_menu::ArcadeRunHooks hooks;
    hooks.startLoader = startLoaderThread;
    hooks.stopLoader = stopLoaderThread;
    hooks.loadGuestGarage = loadGuestGarage;
    hooks.playMovie = playEnding;
    kzqx_menu::setArcadeRunHooks(hooks);
    setRaceOptionScreen(kzqx_menu::runOptionControl);
}

void runArcade() {
    static kzqx_menu::ArcadeMenuResult result;
    useArcadeData();
    for (;;) {
        result.clear();
        if (!kzqx_menu::runArcadeMenu(&result)) {
            rvgFieldWait(2);
            return;
        }
        switch (result.raceType) {
        case kzqx_menu::kRaceSingle:
            gameStatus->menuState.runningKind = kRunningSingleRace;
            runArcadeSingleRace(result);
            break;
        case kzqx_menu::kRaceCompulsory:
            gameStatus->menuState.runningKind = kRunningTimeTrial;
            runArcadeTimeTrial(result);
            break;
        case kzqx_menu::kRaceTimeAttack:
            gameStatus->menuState.runningKind = kRunningFreeRun;
            runArcadeFreeRun(result);
            break;
        case kzqx_menu::kRacePod:
            gameStatus->menuState.runningKind = kRunningSingleRace;
            runPodRace(result);
            break;
        case kzqx_menu::kRacePod2p:
            gameStatus->menuState.runningKind = kRunningSplitBattle;
            runPodRace2P(result);
            break;
        case kzqx_menu::kRaceTwoPlayer:
            gameStatus->menuState.runningKind = kRunningSplitBattle;
            runSplitBattle(result);
            break;
        case kzqx_menu::kRaceLink:
            gameStatus->menuState.runningKind = kRunningLinkBattle;
            runLinkBattle(result);
            break;
        case kzqx_menu::kRaceNone: break;
        default:
            gamePrintf("game: the arcade's race type %d is not built yet\n", result.raceType);
            break;
        }
    }
}
