// The game save and load pages of the memory-card screen: the card slot menu with one item per
// card slot, the save and load confirmations, the working window that writes or reads the
// card's one game file, the automatic load at start-up, and the screen's pages over the page
// manager with the screen's items installed, and the comment entry on the framework's text
// entry page.
#pragma once

#include <cstdint>

#include "game/menu/screens/memcard_browser.h"
#include "game/menu/screens/memcard_menus.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/menu/screens/memcard_views.h"

namespace kzqx_menu {

class Item;
class RenderBase;

// The card index a code last used (0 or 4), kept in the menu state; for codes without one, 0.
int32_t memorycardLastSlot(int32_t code);
void memorycardSetLastSlot(int32_t code, int32_t card);

// The progress callbacks: the whole operation, its first half and its second half.
void memorycardProgressFull(float fraction, void* control);

// Loads the card's game file into the run's target: 0 loaded, 1 damaged, 2 refused version,
// 3 read error. The workers are left suspended unless it loaded (or had nothing to load).
int memorycardLoadGame(MemorycardControl& control, int card);

class MemorycardSlotMenu : public MemorycardLayerMenuItem {
public:
    MemorycardSlotMenu(MemorycardLayerMenu* menu, const char* name, int32_t card)
        : MemorycardLayerMenuItem(menu, name), card(card) {}
    MemorycardMenuResult step(MemorycardMenuContext& ctx) override;
    bool enabled(MemorycardMenuContext&) override { return on; }
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
    void enableHook(MemorycardMenuContext& ctx) override;

    bool on = false;
    int32_t card;
    bool present = false;
    bool formatted = false;
};

class MemorycardWorkingMenu : public MemorycardLayerMenuItem {
public:
    MemorycardWorkingMenu(MemorycardLayerMenu* menu, const char* name, int32_t card, bool formatted)
        : MemorycardLayerMenuItem(menu, name), card(card), formatted(formatted) {}
    MemorycardMenuResult step(MemorycardMenuContext& ctx) override;
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;

    int32_t card;
    bool done = false;
    bool formatted;
};

// The working window of the game save and load, at the screen centre.
class MemorycardWorkingWindow : public MemorycardLayerMenu {
public:
    explicit MemorycardWorkingWindow(MemorycardMenuContext& ctx);
    void complete();
    Item* message = nullptr;
    Item* warning = nullptr;
    Item* bar = nullptr;
};

class MemorycardRootMenu {
public:
    ~MemorycardRootMenu() { destroy(); }
    void build(MemorycardMenuContext& ctx, bool saveFlag);
    void step(MemorycardMenuContext& ctx);
    void destroy();

    MemorycardMenu* root = nullptr;  // the slot menu, or the dialog in its place
    MemorycardSlotMenu* slots[2] = {};
    bool saveFlag = false;
    Item* insertText = nullptr;
    Item* selectText = nullptr;
};

// The pages of a run on the screen's page manager, one field a frame.
class MemorycardScreenPages : public MemorycardPages {
public:
    MemorycardScreenPages(PageManager& pages, RenderBase& renderer);
    void browse(MemorycardControl& control) override;
    void enterComment(MemorycardControl& control) override;
    void slotMenu(MemorycardControl& control, bool withFileUtility) override;
    void autoLoad(MemorycardControl& control, int found) override;

private:
    void frame(MemorycardControl& control);
    MemorycardMenuContext context(MemorycardControl& control);
    PageManager& pages_;
    RenderBase& renderer_;
    MemorycardBrowser browser_;
    const MemorycardControl* browserOf_ = nullptr;
    int32_t browserRun_ = -1;
    MemorycardViewContext views_;
};

}  // namespace kzqx_menu
