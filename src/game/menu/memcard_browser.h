// The memory-card file browser's lists and cursor: the files of the two card slots side by
// side as grids, the focus given to a ready list, the cursor moved across rows, columns and from
// one card to the other, the decide input on a file, and the menu chain stepped and its results
// acted on. The operation menus that the decide opens, the information popup and the grids'
// drawing are not built yet.
#pragma once

#include <cstdint>

#include "game/menu/memcard_menus.h"

namespace kzqx_menu {

class MemorycardFile;
class MemorycardFileManagerBase;

struct MemorycardSlotList {
    MemorycardFileManagerBase* manager = nullptr;
    int32_t topRow = 0;
    int32_t selection = 0;
    bool focused = false;
    bool suspendedCopy = false;
    int32_t menuOpen = 0;
    MemorycardFile* extra = nullptr;  // the file to save, shown ahead of the card's files

    bool ready() const;
    // -1 while the manager's count is unknown.
    int32_t entryCount() const;
    MemorycardFile* entryAt(int32_t index) const;
};

class MemorycardBrowser {
public:
    void setUp(MemorycardFileManagerBase* a, MemorycardFileManagerBase* b, int32_t slots, MemorycardFile* extra);
    // The start of each browser page.
    void resume();
    // One frame of the page: the lists' refresh, the menu chain or the cursor and decide input.
    void step(MemorycardMenuContext& ctx);
    void setFocus(int32_t index);
    void setSelection(MemorycardSlotList& list, int32_t index);
    MemorycardFile* currentFile() const;
    int32_t focusedCardIndex() const;
    void closeMenu();

    MemorycardSlotList lists[2];
    MemorycardMenu* menu = nullptr;
    int32_t focus = -1;
    int32_t resumeFlag = 0;
    int32_t slotCount = 2;

private:
    void refreshList(MemorycardSlotList& list, bool suspended);
    void stepMenu(MemorycardMenuContext& ctx);
    void moveCursor(MemorycardMenuContext& ctx);
    void decide(MemorycardMenuContext& ctx);
    bool readyWithEntries(int index) const;
};

}  // namespace kzqx_menu
