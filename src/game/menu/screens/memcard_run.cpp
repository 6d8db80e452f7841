/*
 * Runs one card operation from start to finish. A heap block is pushed as the menu heap, the
 * control, renderer and page manager are created, the control is set up and run through its pages,
 * and then the pages are cleared, the renderer and pads let go and the objects deleted before the
 * heap is popped and its block freed.
 */
#include <new>

#include "base/stdlib/game_printf.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/memcard_game_pages.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/menu/screens/menu_screen.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

int32_t runMemorycardControl(int32_t code, uint32_t courseLow, uint32_t courseHigh, uint32_t carLow, uint32_t carHigh,
                             void* callerObject, void* workBuffer, uint32_t workSize, int32_t raceType,
                             int32_t raceNumber, uint8_t* summaryRecord) {
    void* block = gameHeapMemalign(64, MemorycardControl::kHeapBlock);
    if (!block) {
        gamePrintf("PC: memory card: no room for the screen's menu heap\n");
        return 0;
    }
    menu_heap_push(block, MemorycardControl::kHeapBlock);
    auto* control = new (std::nothrow) MemorycardControl(workBuffer, workSize);
    auto* renderer = new (std::nothrow) RenderBase;
    auto* pages = new (std::nothrow) PageManager;
    int32_t result = 0;
    // Each allocation may give null. Deleting null does nothing, so a partly made screen leaves
    // through the same clean-up and returns 0.
    if (control && renderer && pages) {
        control->attachPads();
        renderer->activate();
        pages->reset(&renderer->root, nullptr);
        if (!pages->loadFile("menu/memorycard.mbl")) gamePrintf("PC: memory card: menu/memorycard.mbl is missing\n");
        // The high word is widened before the shift: high 1 and low 2 give 0x100000002.
        const uint64_t course = uint64_t(courseHigh) << 32 | courseLow;
        const uint64_t car = uint64_t(carHigh) << 32 | carLow;
        control->setUp(code, course, car, callerObject, raceType, raceNumber, summaryRecord);
        MemorycardScreenPages screenPages(*pages, *renderer);
        result = control->run(screenPages);
        pages->clear();
        waitFields(2);
        renderer->deactivate();
        control->detachPads();
        pages->unload();
        waitFields(1);
    } else {
        gamePrintf("PC: memory card: the screen could not be made\n");
    }
    delete pages;
    delete renderer;
    delete control;
    menu_heap_pop();
    gameHeapFree(block);
    return result;
}

}  // namespace kzqx_menu
