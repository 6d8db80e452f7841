#include "game/menu/screens/name_entry.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/named_rows.h"
#include "game/menu/screens/text_box.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"
#include "kernel/static_init.h"

namespace kzqx_menu {

namespace {

constexpr uint32_t kNameEntryHeap = 0x80000;

NamedRows<FactoryRow, 1> kNameItems;
NamedRows<NamedRow<PageCallback>, 1> kNameKeys;

}  // namespace

// The name entry's item: its text box.
void T097_static_init() { kNameItems.add({"text_box", makeTextBox, {0, 0, 0, 0}}); }
// The name entry's action: its keyboard's key.
void T016_static_init() { kNameKeys.add({"input_text", typeKey}); }

namespace {
const static_init_unit kT097Unit(T097_static_init, 0x1286B8, "T097_static_init");
const static_init_unit kT016Unit(T016_static_init, 0x1031D8, "T016_static_init");
}  // namespace

void runNameEntry(char* buffer, kzqx_game::GameStatus* status) {
    char* remembered = status ? status->menuState.entryName : nullptr;
    resetView();
    void* block = gameHeapMemalign(64, kNameEntryHeap);
    if (block) menu_heap_push(block, kNameEntryHeap);
    {
        NameEntryControl control;
        // The page manager's reset forgets loaded files: it comes first, then the link file.
        control.pages.reset(&control.renderer.root, nullptr);
        control.pages.loadFile("menu/name_entry.mbl");
        control.attachPads();
        control.runFrame();
        control.renderer.activate();
        control.pages.setHandlerTable(kNameItems.rows(), kNameItems.count(), &control);
        control.pages.callbacks = {kNameKeys.rows(), kNameKeys.count(), &control};
        setClearing(0);
        // The box writes up to two bytes a character: typed into room for 15 of them, the name
        // keeps the whole characters that fit its 16 bytes.
        char typed[2 * kNameEntryCharacters + 1] = {};
        if (remembered) std::memcpy(typed, remembered, sizeof status->menuState.entryName);
        gamePrintf("menus: name entry page name_entry\n");
        runTextEntryPage(control.pages, control, &control.renderer, "name_entry", remembered, typed,
                         kNameEntryCharacters, nullptr, nullptr);
        uint32_t codes[kNameEntryCharacters] = {};
        const int n = decodeText(typed, int(sizeof typed), codes, kNameEntryCharacters);
        encodeText(codes, n, buffer, kNameEntryCharacters + 1);
        gamePrintf("menus: name entry: \"%s\"\n", buffer);
        if (remembered) std::memcpy(remembered, buffer, kNameEntryCharacters + 1);
        control.pages.clear();
        waitFields(2);
        control.renderer.deactivate();
        control.detachPads();
        control.pages.unload();
        waitFields(1);
    }
    if (block) {
        menu_heap_pop();
        gameHeapFree(block);
    }
}

}  // namespace kzqx_menu
