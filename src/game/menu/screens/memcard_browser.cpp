/*
 * Turns one frame of pad input into a cursor over the files of one or two cards, and turns the
 * results of the file's operation menu into changes of the shared control's state and result. Each
 * step refreshes the lists first, then gives the frame either to the open menu or to the cursor
 * and the decide input. The focus index ties it together: it picks the list whose selection gives
 * the current file, and the popup and menu are built from that file. setUp must come before the
 * first step, and resume starts each later page, since a pending resume flag makes step return
 * early.
 */
#include "game/menu/screens/memcard_browser.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/memcard/memcard_file.h"
#include "game/menu/memcard/memcard_file_manager.h"
#include "game/menu/screens/memcard_operations.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/save/save_header.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {
namespace {

// The comment of the file an operation menu was opened on, put back when a confirmation that
// wrote it into the file does not go ahead.
char g_savedComment[17];

MemorycardKZ8File* ownFile(MemorycardFile* file) { return dynamic_cast<MemorycardKZ8File*>(file); }

bool placeholder(MemorycardFile* file) {
    return dynamic_cast<MemorycardDummyFile*>(file) != nullptr;  // the deleted kind derives from it
}

// Copies the 17 comment bytes at offset 40 of the summary. A null file or one of another kind
// fails the cast and leaves the earlier copy in place, so callers may pass currentFile()
// unchecked.
void saveComment(MemorycardFile* file) {
    if (MemorycardKZ8File* own = ownFile(file)) std::memcpy(g_savedComment, own->summary.bytes + 40, 17);
}

void restoreComment(MemorycardFile* file) {
    if (MemorycardKZ8File* own = ownFile(file)) std::memcpy(own->summary.bytes + 40, g_savedComment, 17);
}

}  // namespace

// A present card that is not yet cardReady still counts as ready here, and entryCount then gives
// it zero files, so an extra entry can be shown alone. Once the card is ready, the file count must
// be known as well.
bool MemorycardSlotList::ready() const {
    if (!manager || !manager->cardPresent() || manager->failed()) return false;
    return !manager->cardReady() || manager->shownCount() >= 0;
}

int32_t MemorycardSlotList::entryCount() const {
    if (!manager) return -1;
    const int32_t files = manager->cardReady() ? manager->shownCount() : 0;
    if (files < 0) return -1;
    return files + (extra ? 1 : 0);
}

// With an extra file the card's files shift by one: index 0 is the extra and index 3 asks the
// manager for file 2. Without one, index 3 is file 3.
MemorycardFile* MemorycardSlotList::entryAt(int32_t index) const {
    if (!manager || index < 0) return nullptr;
    if (extra) return index == 0 ? extra : manager->fileAt(index - 1);
    return manager->fileAt(index);
}

// Both lists share the one extra pointer, and clearing them also drops their selections. Focus -1
// lets the next step pick a list that has entries.
void MemorycardBrowser::setUp(MemorycardFileManagerBase* a, MemorycardFileManagerBase* b, int32_t slots,
                              MemorycardFile* extra) {
    lists[0] = {};
    lists[1] = {};
    lists[0].manager = a;
    lists[1].manager = b;
    lists[0].extra = lists[1].extra = extra;
    slotCount = slots;
    focus = -1;
    closeMenu();
    closePopup();
}

void MemorycardBrowser::closeMenu() {
    delete menu;
    menu = nullptr;
}

void MemorycardBrowser::closePopup() {
    if (popup) popup->terminate();
    popup = nullptr;
}

// Closes the old popup first, so a file with no layer name, or a page with no layout, ends with no
// popup rather than the previous file's.
void MemorycardBrowser::openPopup(MemorycardMenuContext& ctx) {
    closePopup();
    MemorycardFile* file = currentFile();
    const char* name = file ? file->infoLayerName() : nullptr;
    PageLayout* layout = ctx.pages ? ctx.pages->currentLayout() : nullptr;
    if (!name || !layout) return;
    popup = layout->createLayer(name, false);
    if (!popup) return;
    if (Object* parent = ctx.pages->pageRoot(ctx.pages->depth())) popup->attachTo(parent);
}

MemorycardSlotList* MemorycardBrowser::focusedList() { return focus == 0 || focus == 1 ? &lists[focus] : nullptr; }

MemorycardSlotList* MemorycardBrowser::otherList() { return focus == 0 ? &lists[1] : &lists[0]; }

// Setting the same selection again clamps it to the new count. Without a focus, list 1 goes to its
// last entry; an unknown count of -1 asks for index -2, which becomes 0.
void MemorycardBrowser::refreshAfterChange(MemorycardMenuContext& ctx) {
    closePopup();
    if (focus < 0) {
        setSelection(lists[1], lists[1].entryCount() - 1);
    } else {
        setSelection(lists[focus], lists[focus].selection);
    }
    openPopup(ctx);
}

void MemorycardBrowser::resume(MemorycardMenuContext& ctx) {
    ctx.browser = this;
    closePopup();
    MemorycardSlotList* list = focusedList();
    // The menu comes back only if the list is still usable and its manager reports no change since
    // the flag was cleared on leaving for the comment entry. Otherwise the selection may stand for
    // another file.
    if (list && list->ready() && list->manager && !list->manager->takeChanged() && resumeFlag == 1) {
        ctx.control->cellX = ctx.control->opFaceX;
        ctx.control->cellY = ctx.control->opFaceY;
        openOperationMenu(ctx, true);
        openPopup(ctx);
    }
    resumeFlag = 0;
}

void MemorycardBrowser::openOperationMenu(MemorycardMenuContext& ctx, bool again) {
    MemorycardFile* file = currentFile();
    if (!file || !file->isLoaded()) return;
    // On a reopened menu the file may already hold the new comment, so the first saved copy is
    // kept for restoreComment.
    if (!again) saveComment(file);
    MemorycardSlotList* list = focusedList();
    const int kind = memorycardOperationKind(file, list ? list->extra : nullptr, ctx.control->code);
    closeMenu();
    menu = new MemorycardOperationMenu(ctx, kind, again);
}

void MemorycardBrowser::setFocus(int32_t index) {
    focus = index;
    lists[0].focused = index == 0;
    lists[1].focused = index == 1;
}

void MemorycardBrowser::setSelection(MemorycardSlotList& list, int32_t index) {
    const int32_t count = list.entryCount();
    // The upper clamp must come before the lower one: an empty list gives -1 and then 0. The
    // manager's cursor counts card files alone, so with an extra entry index 3 sets cursor 2,
    // while 0 and 1 both set 0.
    if (index > count - 1) index = count - 1;
    if (index < 0) index = 0;
    list.selection = index;
    if (list.manager) list.manager->setCursor(list.extra ? (index > 0 ? index - 1 : 0) : index);
}

MemorycardFile* MemorycardBrowser::currentFile() const {
    if (focus < 0 || focus > 1) return nullptr;
    return lists[focus].entryAt(lists[focus].selection);
}

int32_t MemorycardBrowser::focusedCardIndex() const {
    if (focus < 0 || focus > 1 || !lists[focus].manager) return -1;
    return lists[focus].manager->cardIndex();
}

bool MemorycardBrowser::readyWithEntries(int index) const {
    return index < slotCount && lists[index].ready() && lists[index].entryCount() > 0;
}

// Clearing the focused mark of an unready list is what makes step drop the focus later in the same
// frame. The manager is restarted only while the workers are not suspended, so a running card
// operation is not disturbed.
void MemorycardBrowser::refreshList(MemorycardSlotList& list, bool suspended) {
    list.suspendedCopy = suspended;
    if (list.ready()) return;
    list.focused = false;
    list.topRow = 0;
    list.selection = 0;
    MemorycardFileManagerBase* m = list.manager;
    if (m && !suspended && (m->failed() || (m->working() && !m->cardPresent()))) {
        m->reset();
        m->resume();
    }
}

void MemorycardBrowser::step(MemorycardMenuContext& ctx) {
    MemorycardControl& c = *ctx.control;
    ctx.browser = this;
    for (MemorycardSlotList& list : lists) refreshList(list, c.workersSuspended);
    // After a menu result has set the flag, the browser takes no input until resume clears it at
    // the start of the next page.
    if (resumeFlag) return;
    if (menu) {
        stepMenu(ctx);
        return;
    }
    if (ctx.pad.cancel) {
        ctx.pages->done = 1;
        c.state = kRunFinished;
        closePopup();
        return;
    }
    // The focus is dropped before moveCursor can run, because that method uses the focused list's
    // manager without a null check.
    if (focus >= 0 && (!lists[focus].focused || !lists[focus].ready() || lists[focus].entryCount() <= 0)) {
        closePopup();
        setFocus(-1);
    }
    if (focus < 0) {
        closePopup();
        for (int i = 0; i < slotCount && focus < 0; ++i)
            if (readyWithEntries(i)) setFocus(i);
        if (focus < 0) return;
    }
    moveCursor(ctx);
    lists[focus].menuOpen = 0;
    if (ctx.pad.decide) decide(ctx);
}

// Works on rows and columns and lets setSelection clamp the result. With 4 columns and 10 entries,
// down from entry 7 (row 1, column 3) gives 11, which is clamped to 9; a further down asks for row
// 3, past the last row (10 - 1) / 4 = 2, and is ignored.
void MemorycardBrowser::moveCursor(MemorycardMenuContext& ctx) {
    MemorycardSlotList* s = &lists[focus];
    const int32_t columns = s->manager->columns() > 0 ? s->manager->columns() : 1;
    const int32_t oldSelection = s->selection, oldFocus = focus;
    const int32_t oldRow = oldSelection / columns, oldColumn = oldSelection % columns;
    const MenuPad& pad = ctx.pad;
    int32_t row = s->selection / columns;
    if (pad.up || pad.down) {
        const int32_t wanted = pad.up ? row - 1 : row + 1;
        if (wanted >= 0 && wanted <= (s->entryCount() - 1) / columns) {
            s->selection = s->selection % columns + wanted * columns;
            row = wanted;
        }
    }
    int32_t column = s->selection % columns;
    MemorycardSlotList* target = s;
    if (pad.left) {
        --column;
        if (column < 0) {
            if (focus == 1 && slotCount == 2 && readyWithEntries(0)) {
                target = &lists[0];
                // The row is carried over by its distance from the top row: row 3 under top row 2
                // becomes row 1 in a list whose top row is 0. setSelection clamps it if that list
                // is shorter.
                row = lists[0].topRow + (row - s->topRow);
                column = 3;
                setFocus(0);
            } else {
                column = 0;
            }
        }
    } else if (pad.right) {
        ++column;
        // The right edge is the last column or the last entry. With 10 entries in 4 columns, right
        // from entry 9 gives 2 + 8 = 10, which crosses to the other card or stays on 9 after the
        // clamp.
        if (column >= columns || column + row * columns >= s->entryCount()) {
            if (focus == 0 && slotCount == 2 && readyWithEntries(1)) {
                target = &lists[1];
                row = lists[1].topRow + (row - s->topRow);
                column = 0;
                setFocus(1);
            } else {
                column = columns - 1;
            }
        }
    }
    // Runs without pad input too, so a list that has shrunk pulls its selection back in.
    setSelection(*target, row * columns + column);
    // The missing-popup test opens the first popup after a focus is given, when nothing has moved.
    if (column != oldColumn || row != oldRow || focus != oldFocus || !popup) openPopup(ctx);
    // Compares the clamped selection, not the column, so a press at the end of a short row plays 4
    // although the computed column changed.
    if (pad.up || pad.down || pad.left || pad.right)
        playSe(focus != oldFocus || target->selection != oldSelection ? 3 : 4);
}

// Placeholders and files still loading are ignored without a sound, while a damaged file is
// refused with sound 4 when the operation is a load. Card index 256 skips the operation menu and
// loads the demo directly.
void MemorycardBrowser::decide(MemorycardMenuContext& ctx) {
    MemorycardFile* file = currentFile();
    if (!file || placeholder(file) || !file->isLoaded()) return;
    if (dynamic_cast<MemorycardDamageFile*>(file) && memorycardIsLoad(ctx.control->code)) {
        playSe(4);
        return;
    }
    playSe(7);
    if (focusedCardIndex() == 256) {
        loadDemo(ctx, file);
        return;
    }
    // The file was chosen from the list as it stands, listed from the card now in the slot: a
    // card change taken before then no longer stands against it (a later one still does).
    if (MemorycardSlotList* list = focusedList(); list && list->manager) list->manager->clearChanged();
    openOperationMenu(ctx, false);
}

void MemorycardBrowser::loadDemo(MemorycardMenuContext& ctx, MemorycardFile* file) {
    MemorycardControl& c = *ctx.control;
    int32_t size = 0;
    void* data = file->readDemo(nullptr, nullptr, &size);
    bool loaded = false;
    if (Serialize::Base* object = Serialize::createObject("ReplayData")) {
        // The data's own size: a length past the block would let the load read beyond it.
        if (data) {
            loaded = object->loadChecked(static_cast<uint8_t*>(data), static_cast<Serialize::Base*>(c.callerObject),
                                         size_t(size)) != nullptr;
        }
        // The object and the block are released before the outcome is tested, so both paths free
        // them. On failure the page stays open with its cursor.
        Serialize::destroyObject(object);
    }
    if (data) gameHeapFree(data);
    if (!loaded) {
        gamePrintf("PC: memory card: the demo %s could not be loaded\n", file->name());
        return;
    }
    gamePrintf("PC: memory card: the demonstration %s was loaded\n", file->name());
    c.result = 1;
    c.state = kRunFinished;
    ctx.pages->done = 1;
    closePopup();
}

// Result codes below 2 keep the menu open; any other code closes it and is then acted on. Code 1
// with value 11 puts the old comment back without closing.
void MemorycardBrowser::stepMenu(MemorycardMenuContext& ctx) {
    MemorycardControl& c = *ctx.control;
    if (focus >= 0) lists[focus].menuOpen = 1;
    MemorycardMenuResult r = menu->step(ctx);
    if (r.code < 2) {
        if (r.code == 1 && r.value == 11) restoreComment(currentFile());
        menu->update(ctx, true);
        return;
    }
    // The result was returned by value, so its code and dialog stay usable after the menu is
    // deleted. Case 11 relies on this to install the dialog as the next menu.
    closeMenu();
    switch (r.code) {
    case 4:
    case 7: break;
    case 5: c.result = 1; break;
    case 6:
        ctx.pages->done = 1;
        c.state = kRunFinished;
        c.result = 1;
        closePopup();
        break;
    case 9:
        resumeFlag = r.value;
        if (r.value == 1) {
            ctx.pages->done = 1;
            c.state = kRunComment;
            closePopup();
            // Clears the change mark on the way out, so that resume sees only a card change made
            // during the comment entry.
            if (focus >= 0 && lists[focus].manager) lists[focus].manager->clearChanged();
        }
        break;
    case 11:
        for (MemorycardSlotList& list : lists) {
            if (!list.manager) continue;
            list.manager->reset();
            list.manager->resume();
        }
        menu = r.dialog;
        c.resumeWorkers();
        // The managers were just reset, so there may be no current file; restoreComment then does
        // nothing.
        restoreComment(currentFile());
        break;
    default: restoreComment(currentFile()); break;  // 2, 3, 8, 10, 12 and any other
    }
}

}  // namespace kzqx_menu
