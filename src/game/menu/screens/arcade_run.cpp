/*
 * Runs the arcade screen from outside. Each pass gives a control a menu heap of its own, starts
 * the file loader and the preloader around it, and takes them down again in reverse order. An
 * outer loop then reads the mode left in the game status: a request for the guest garage or an
 * ending movie is served and the screen runs again, while any other mode hands the control's
 * answer to the caller.
 */
#include <new>

#include "base/log/service_hooks.h"
#include "base/stdlib/game_printf.h"
#include "game/file/background_loader.h"
#include "game/file/preloader.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/arcade_screen.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

namespace {
ArcadeRunHooks g_hooks;

const ArcadeRunHooks kArcadeRunStandIns{};
const service_hook kArcadeRunHookNames[] = {
    KZ8_SERVICE_HOOK(ArcadeRunHooks, startLoader, "menu.arcadeRun.startLoader"),
    KZ8_SERVICE_HOOK(ArcadeRunHooks, stopLoader, "menu.arcadeRun.stopLoader"),
    KZ8_SERVICE_HOOK(ArcadeRunHooks, loadGuestGarage, "menu.arcadeRun.loadGuestGarage"),
    KZ8_SERVICE_HOOK(ArcadeRunHooks, playMovie, "menu.arcadeRun.playMovie"),
};
const bool gArcadeRunHooksListed = service_hooks_listed<g_hooks>(&kArcadeRunStandIns, kArcadeRunHookNames);
}  // namespace

void setArcadeRunHooks(const ArcadeRunHooks& hooks) { g_hooks = hooks; }

int runArcadeControl(ArcadeMenuResult* result) {
    resetView();
    void* block = gameHeapMemalign(64, ArcadeControl::kHeapBlock);
    if (!block) {
        gamePrintf("PC: arcade: no room for the screen's menu heap\n");
        return 0;
    }
    menu_heap_push(block, ArcadeControl::kHeapBlock);
    if (g_hooks.startLoader) g_hooks.startLoader();
    // The car page's 3-D car loads its files through the menus' background loader.
    const bool ownPreloader = !thePreloader;
    // Made only when none exists and destroyed under the same flag, so a preloader that the caller
    // set up outlives the screen.
    if (ownPreloader) createPreloader(0);
    waitFields(2);
    int decided = 0;
    if (auto* control = new (std::nothrow) ArcadeControl(result, arcadeSources())) {
        decided = control->run();
        waitFields(1);
        delete control;
    } else {
        gamePrintf("PC: arcade: the screen could not be made\n");
    }
    if (ownPreloader) destroyPreloader();
    if (g_hooks.stopLoader) g_hooks.stopLoader();
    // The frees the menu cars left to the loader go to this screen's heap, before it goes.
    loaderRunDeferred();
    menu_heap_pop();
    gameHeapFree(block);
    return decided;
}

int runArcadeMenu(ArcadeMenuResult* result) {
    for (;;) {
        const int decided = runArcadeControl(result);
        waitFields(2);
        kzqx_game::GameStatus* status = arcadeSources().status;
        // Without a status the mode reads 0, so the branches below that write through status are
        // not entered.
        const int mode = status ? status->menuState.mode : 0;
        if (mode == 28) {
            if (g_hooks.loadGuestGarage) g_hooks.loadGuestGarage();
            // chooseGame clears the mode too, but a run that finds no heap block returns before
            // that, and the loop would serve the same request again.
            status->menuState.mode = 0;
            waitFields(2);
            continue;
        }
        if (mode == 14 || mode == 15) {
            if (g_hooks.playMovie) g_hooks.playMovie(mode == 14 ? "stream/ending_short_full.pss" : "stream/ending_long_full.pss");
            status->menuState.mode = 0;
            waitFields(2);
            continue;
        }
        return decided;
    }
}

}  // namespace kzqx_menu
