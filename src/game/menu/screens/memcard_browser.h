// The memory-card file browser's lists and cursor: the files of the two card slots side by
// side as grids, the focus given to a ready list, the cursor moved across rows, columns and from
// one card to the other, the decide input on a file (the operation menu of the file, or the
// demo loaded at once), the information popup of the selected file, and the menu chain stepped
// and its results acted on.
#pragma once

#include <cstdint>

#include "game/menu/screens/memcard_menus.h"

namespace kzqx_menu {

class MemorycardFile;
class MemorycardFileManagerBase;
class Transitive;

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
    // The start of each browser page: after a comment entry the operation menu comes back.
    void resume(MemorycardMenuContext& ctx);
    // One frame of the page: the lists' refresh, the menu chain or the cursor and decide input.
    void step(MemorycardMenuContext& ctx);
    void setFocus(int32_t index);
    void setSelection(MemorycardSlotList& list, int32_t index);
    MemorycardFile* currentFile() const;
    int32_t focusedCardIndex() const;
    MemorycardSlotList* focusedList();
    // The list that is not focused (list 0 without a focus): the destination of a copy.
    MemorycardSlotList* otherList();
    void closeMenu();
    // The information layer of the current file under the page's root.
    void openPopup(MemorycardMenuContext& ctx);
    void closePopup();
    // After a write or a delete: the popup again over a selection kept inside the list.
    void refreshAfterChange(MemorycardMenuContext& ctx);
    void openOperationMenu(MemorycardMenuContext& ctx, bool resume);

    MemorycardSlotList lists[2];
    MemorycardMenu* menu = nullptr;
    Transitive* popup = nullptr;
    int32_t focus = -1;
    int32_t resumeFlag = 0;
    float menuX = 0, menuY = 0;
    int32_t slotCount = 2;

private:
    void refreshList(MemorycardSlotList& list, bool suspended);
    void stepMenu(MemorycardMenuContext& ctx);
    void moveCursor(MemorycardMenuContext& ctx);
    void decide(MemorycardMenuContext& ctx);
    void loadDemo(MemorycardMenuContext& ctx, MemorycardFile* file);
    bool readyWithEntries(int index) const;
};

}  // namespace kzqx_menu
