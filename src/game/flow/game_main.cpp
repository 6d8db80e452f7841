/*
 * Boots the game, shows the opening and then loops between the title screen and the chosen mode.
 * The menus and this loop share the menu state: the title screen's result only tells whether it
 * was left idle, and the mode to run is read from that state afterwards. Each handler runs to its
 * end before the loop goes on. A loaded save takes the same path at start-up and from mode 26.
 */
#include "game/flow/game_main.h"

#include "base/stdlib/game_printf.h"
#include "console/storage/iop_modules.h"
#include "game/flow/game_object.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/menu/car/showroom_presets.h"
#include "game/menu/framework/menu_files.h"
#include "game/services/flow_services.h"
#include "kernel/allocator.h"
#include "kernel/console_clock.h"
#include "kernel/game_heap.h"

namespace {

constexpr uint32_t kRaceHeapSize = 0x400000;
constexpr uint32_t kCardWorkBuffer = 0xd00000;
constexpr int kDemoRuns = 5;

enum RunningKind {
    kChampionshipRace = 2,
    kLicenseTest = 4,
    kMachineTest = 5,
    kFreeRun = 7,
};

const kzqx_menu::MovieRequest kOpeningMovie = {"stream/opening.pss", 640, 448, 1, 1, 1};

omkstd::Allocator g_raceAllocator;

kzqx_game::MenuState& menuState() { return gameStatus->menuState; }

// Also decides which modes exist: runGameMode returns at once for a null name, so a new mode needs
// an entry here as well as its case there.
const char* modeName(int mode) {
    switch (mode) {
    case 1: return "arcade";
    case 2: return "championship";
    case 3:
    case 4: return "career race";
    case 5: return "race preview";
    case 6: return "licence test";
    case 7: return "machine test";
    case 8: return "free run";
    case 9: return "options";
    case 11: return "replay theatre";
    case 12: return "demonstration";
    case 13: return "data logger";
    case 24: return "file operation";
    case 25: return "save game";
    case 26: return "load game";
    default: return nullptr;
    }
}

// The memory-card screens of modes 24 and 25 work in a buffer of their own.
void runCardWithBuffer(int operation) {
    // When the allocation fails the screen still runs, with a null buffer and a size of 0 that
    // agree. The buffer is freed as soon as the screen returns.
    void* buffer = gameHeapMemalign(64, kCardWorkBuffer);
    kzqx_menu::runMemorycardControl(operation, buffer, buffer ? kCardWorkBuffer : 0);
    gameHeapFree(buffer);
}

void runChampionshipMode(bool resume) {
    menuState().runningKind = kChampionshipRace;
    challenge_scope_begin();
    runChampionship(resume);
    challenge_scope_end();
}

// After a successful load: the saved region and unlocks, and a championship in progress goes on.
void afterGameLoad() {
    regionSelect(data_set_language());
    arcade_modes_unlock(gameStatus);
    // The resumed championship runs inside the load itself, so the caller gets control back only
    // when it has ended.
    if (gameStatus->championship.head.stored != 0) runChampionshipMode(true);
}

}  // namespace

omkstd::Allocator& raceAllocator() { return g_raceAllocator; }

void bootInit(IOPLoadModuleBase* loader) {
    sysconf_lock_create();
    clock_lock_init();
    rvgInit(1, 0, 2, 1);
    screenBuffers().init();
    if (loader) loader->run();
    fsMount("kz8.vol");
    realtime_text_load();
    regionSelect(data_set_language());
    portTable.init();
    bootLoadFonts();
    loadSoundEffectBanks();
    bootLoadDatabases();
    // Without the block the boot goes on and the allocator stays unattached.
    if (void* block = gameHeapAlloc(kRaceHeapSize)) g_raceAllocator.attachBlock(block, kRaceHeapSize);
    linkInit();
    fileQueueReset();
    ProductConfig::load();
    MenuCarHolder::create();
    kzqx_game::GameStatus::create();
    loadShowroomPresets();
    GameContext::instance().reset();
    GameContext::instance().create();
    // Kept last because it opens the gate the runner thread waits at: from here on frames run
    // alongside this thread. It also starts that thread if nothing has done so yet.
    releaseObjectRunner();
}

void runGameMode(int mode) {
    const char* name = modeName(mode);
    if (!name) return;
    gamePrintf("game: mode %d (%s)\n", mode, name);
    switch (mode) {
    case 1: runArcade(); break;
    case 2: runChampionshipMode(false); break;
    case 3:
    case 4:
        // The kind is stored before the handler starts, so it is in place for the whole run. Modes
        // 3 and 4 share the championship's kind, while modes such as 1 and 5 leave the previous
        // value standing.
        menuState().runningKind = kChampionshipRace;
        runCareerRace();
        break;
    case 5: runRacePreview(); break;
    case 6:
        menuState().runningKind = kLicenseTest;
        runLicenseTest();
        break;
    case 7:
        menuState().runningKind = kMachineTest;
        runMachineTest();
        break;
    case 8:
        menuState().runningKind = kFreeRun;
        runFreeRun();
        break;
    case 9: kzqx_menu::runOptionControl(); break;
    case 11: runReplayTheater(false); break;
    case 12: runReplayTheater(true); break;
    case 13: loggerMode(); break;
    case 24: runCardWithBuffer(24); break;
    case 25: runCardWithBuffer(25); break;
    case 26:
        if (kzqx_menu::runMemorycardControl(26, nullptr, 0)) afterGameLoad();
        break;
    default: break;
    }
}

int gameMain(int, char**) {
    {
        // The inner scope destroys the loader as soon as the boot is over.
        RaceIOPLoadModules loader;
        bootInit(&loader);
    }
    // The memory-card screens at start-up come before any menu screen has taken the region the
    // boot chose: without it they look for their pages in another region's folder.
    kzqx_menu::useRegionSetting();
    kzqx_menu::runMemorycardWarning();
    kzqx_menu::runMovieControl(kOpeningMovie);
    // When a new game was asked for, the short circuit skips the load screen altogether.
    if (!new_game_given() && kzqx_menu::runMemorycardControl(27, nullptr, 0)) afterGameLoad();
    for (;;) {
        challenge_set_state(1);
        if (kzqx_menu::runKzmode() == 0) {
            // The title screen was left idle: the attract demos, then the opening again.
            challenge_set_state(0);
            bool interrupted = false;
            // A demo that returns true ends the series: if the third of the five does, the last
            // two and the movie are skipped and the title screen comes straight back.
            for (int i = 0; i < kDemoRuns && !interrupted; ++i) interrupted = runArcadeDemo();
            if (!interrupted) kzqx_menu::runMovieControl(kOpeningMovie);
            continue;
        }
        rvgFieldWait(2);
        // Read only now, since the title screen may have changed it. A mode without a name does
        // nothing and the loop returns to the title.
        int mode = menuState().mode;
        challenge_set_state(challenge_state_for_mode(mode));
        runGameMode(mode);
    }
}
