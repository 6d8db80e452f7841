/*
 * Builds the menu of operations for the selected memory-card file and carries out the chosen one.
 * A chosen item opens a confirmation or a dialog, and the confirmation's OK item puts up a working
 * window and runs the card operation inside a single open() call. The comment items have an extra
 * lap: they store the comment in the shared control, leave the menu, and are picked up again when
 * the menu is rebuilt with resume set. The control also carries the run's code, the progress
 * values and the data to save or load. Operations that touch the card hold the card workers still,
 * test whether the card has changed, and refresh the listing before the workers resume.
 */
#include "game/menu/screens/memcard_operations.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>

#include "base/stdlib/game_printf.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/memcard/card_icon.h"
#include "game/menu/memcard/memcard_file.h"
#include "game/menu/memcard/memcard_file_manager.h"
#include "game/menu/screens/memcard_browser.h"
#include "game/menu/screens/memcard_game_pages.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/menu/screens/memcard_views.h"
#include "game/save/save_header.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {
namespace {

// Used to flip y: layout records count downwards, menus upwards. A record with bottom() 100 and
// height 40 has its centre at 448 - 120 = 328.
constexpr float kOpScreenLines = 448;

// Until the first operation menu of the game has been built.
float g_confirmX = 320, g_confirmY = 180;

// The page-layout names one kind of operation menu needs: its layer, the window in that layer, and
// the icon face whose offset from the window is measured.
struct OperationLayer {
    const char* layer;
    const char* window;
    const char* face;
};
// Indexed by the menu's kind, so kind 0 uses "operation1". The order must stay in step with the
// kinds tested in the menu's constructor.
const OperationLayer kOperationLayers[4] = {
    {"operation1", "op1_window", "op1_icon_face"},
    {"operation2", "op2_window", "op2_icon_face"},
    {"operation3", "op3_window", "op3_icon_face"},
    {"operation4", "op4_window", "op4_icon_face"},
};

// Gives null both for a null file and for a file of another class, so one test by the caller
// covers both cases.
MemorycardKZ8File* ownKind(MemorycardFile* file) { return dynamic_cast<MemorycardKZ8File*>(file); }

// Free kilobytes of a card with the 2 KB always held back.
int32_t opUsableKb(int card) { return memcardFreeSpace(card) - 2; }

// Null when there is no browser or nothing is selected; callers test the result before using it.
MemorycardFile* currentOf(MemorycardMenuContext& ctx) { return ctx.browser ? ctx.browser->currentFile() : nullptr; }

// The focused list is the card being worked on, and the source of a copy.
MemorycardFileManagerBase* focusedManager(MemorycardMenuContext& ctx) {
    MemorycardSlotList* list = ctx.browser ? ctx.browser->focusedList() : nullptr;
    return list ? list->manager : nullptr;
}

// The list without the focus, which is the destination of a copy.
MemorycardFileManagerBase* otherManager(MemorycardMenuContext& ctx) {
    MemorycardSlotList* list = ctx.browser ? ctx.browser->otherList() : nullptr;
    return list ? list->manager : nullptr;
}

// -1 stands for no manager; the card operations that write test for card >= 0 before they start.
int32_t cardOf(MemorycardFileManagerBase* m) { return m ? m->cardIndex() : -1; }
// A missing manager counts as unchanged.
bool changed(MemorycardFileManagerBase* m) { return m && m->takeChanged(); }

// A record's centre in the menus' coordinates (y up from the bottom of the screen).
void centreOf(ItemRecord r, float* x, float* y) {
    *x = r.left() + r.width() / 2;
    *y = kOpScreenLines - (r.bottom() + r.height() / 2);
}

// An item of a layer, plain or object.
ItemRecord recordInLayer(const PageLayout* layout, const char* name, const char* layerName) {
    // A null layout or name yields an empty record, which tests false like a layer that was not
    // found.
    LayerRecord l = layout && name ? layout->findLayer(layerName) : LayerRecord{};
    if (!l) return {};
    // Object items are searched first, so they win when a plain item has the same name.
    if (ItemRecord r = layout->binary().findItem(l.objectItems(), name)) return r;
    return layout->binary().findItem(l.plainItems(), name);
}

// Shared by load, copy, delete and comment change; the two saving operations use the "confirm2"
// layer instead.
MemorycardConfirmMenu* cancellableConfirm(MemorycardMenuContext& ctx) {
    float x, y;
    memorycardConfirmPosition(&x, &y);
    return new MemorycardConfirmMenu(ctx, true, "confirm", "confirm_window", "confirm_icon_face", x, y);
}

// The working window an operation shows while it runs, with the card workers held still.
MemorycardOperationWindow* openWorkingWindow(MemorycardLayerMenuItem& item, MemorycardMenuContext& ctx,
                                             const char* layerName, const char* windowName, const char* iconFace,
                                             const char* text, const char* bar) {
    // The window becomes the item's sub-menu, so it stays up after the operation returns. Callers
    // that reach their completion message resume the workers themselves.
    auto* window = new MemorycardOperationWindow(ctx, layerName, windowName, iconFace, text, bar);
    if (!window) return nullptr;
    item.subMenu = window;
    ctx.control->suspendWorkers();
    return window;
}

// A dialog at the confirmation position.
MemorycardMenu* readError(MemorycardMenuContext& ctx, bool damaged, bool version) {
    // Callers set damaged for data that was read but is unusable, version for a refused header,
    // and neither for a plain read failure.
    float x, y;
    memorycardConfirmPosition(&x, &y);
    return new MemorycardReadErrorDialog(ctx, x, y, damaged, version);
}
MemorycardMenu* writeError(MemorycardMenuContext& ctx) {
    float x, y;
    memorycardConfirmPosition(&x, &y);
    return new MemorycardWriteErrorDialog(ctx, x, y);
}
// need is the amount that was compared with opUsableKb(), passed on for the dialog.
MemorycardMenu* noSpace(MemorycardMenuContext& ctx, int32_t need) {
    float x, y;
    memorycardConfirmPosition(&x, &y);
    return new MemorycardNoSpaceDialog(ctx, x, y, need);
}

// Both ends are reset together, so that no range from the previous operation is left for the new
// bar.
void zeroProgress(MemorycardControl& c) { c.progressFrom = c.progressTo = 0; }

// The item stays attached to its menu and is merely switched off; null is accepted.
void hideItem(Item* item) {
    if (item) item->enabled = 0;
}

}  // namespace

void memorycardConfirmPosition(float* x, float* y) {
    *x = g_confirmX;
    *y = g_confirmY;
}

void memorycardSetConfirmPosition(float x, float y) {
    g_confirmX = x;
    g_confirmY = y;
}

// The order of the tests matters. The new-file entry is recognised before its class is looked at,
// and a game file gives 2 even if it is also an own file. Code 24 turns an own file that would
// give 0 into 1.
int memorycardOperationKind(const MemorycardFile* file, const MemorycardFile* newFile, int32_t code) {
    if (!file) return 2;
    if (file == newFile || file->listingIndex == -1) return 3;
    if (!dynamic_cast<const MemorycardKZ8File*>(file) || dynamic_cast<const MemorycardGameFile*>(file)) return 2;
    if (!file->shown || code == 24) return 1;
    return 0;
}

// The name pointer is kept, not a copy of the text, and complete() builds a name from it later, so
// layerName must outlive the window. The callers pass string literals.
MemorycardOperationWindow::MemorycardOperationWindow(MemorycardMenuContext& ctx, const char* layerName,
                                                     const char* windowName, const char* iconFace, const char* textName,
                                                     const char* barName)
    : MemorycardConfirmMenu(ctx, false, layerName, windowName, iconFace, g_confirmX, g_confirmY), name(layerName) {
    // The warning's name comes from the layer: "working2" gives "working2_text_warning".
    text = addText(textName);
    char warningName[64];
    std::snprintf(warningName, sizeof warningName, "%s_text_warning", layerName);
    warning = addText(warningName);
    if (!ctx.control) return;
    // Must come before the bar is made, as the bar is handed the same control.
    zeroProgress(*ctx.control);
    if (layout && layout->findItem(barName)) {
        bar = new MemorycardProgressBar(ctx.control, barName, layout);
        attach(bar);
    }
}

// Swaps the running texts for the completion text; "working2" gives "working2_text_complete". Call
// it after the card operation has succeeded. With a null okName it stops after the text: the bar
// stays and no OK item is added, so the caller has to end the window itself.
void MemorycardOperationWindow::complete(const char* okName, int32_t okCode) {
    playSe(7);
    hideItem(text);
    hideItem(warning);
    char completeName[64];
    std::snprintf(completeName, sizeof completeName, "%s_text_complete", name);
    addText(completeName);
    if (!okName) return;
    waitFields(4);
    // The pointer is cleared because the bar must not be touched again once terminated.
    if (bar) {
        bar->terminate();
        bar = nullptr;
    }
    append(new MemorycardCancelItem(this, okName, okCode));
    focusLast();
}


// The operation menu.

MemorycardOperationMenu::MemorycardOperationMenu(MemorycardMenuContext& ctx, int k, bool resume)
    : MemorycardLayerMenu(ctx, 1, true, kOperationLayers[k & 3].layer, kOperationLayers[k & 3].window), kind(k & 3) {
    // The control is required here, while the layout, window and browser may each be missing.
    MemorycardControl& c = *ctx.control;
    // kind was masked with 3, so the index is in 0..3 whatever k was; 5 would select kind 1.
    const OperationLayer& names = kOperationLayers[kind];
    char item[32];
    // Kind 0 with "write" gives "op1_m_write". All calls share one buffer, so each call overwrites
    // the name returned by the one before.
    auto named = [&](const char* what) {
        std::snprintf(item, sizeof item, "op%d_m_%s", kind + 1, what);
        return item;
    };
    // Slot 0 is save, 1 overwrite and 2 comment change, matching the purposes the item classes
    // pass to their base. Slots whose item is not built stay null, which the resume code below
    // relies on.
    MemorycardCommentMenu* commentItems[3] = {};  // by purpose
    // The items depend on both the kind and the run's code. Kind 0 outside saving and loading, and
    // kind 3 outside saving, get no items.
    if (kind == 0 && memorycardIsSave(c.code)) {
        append(commentItems[1] = new MemorycardOverwriteMenu(this, named("write")));
        append(new MemorycardCopyMenu(this, named("copy")));
        append(new MemorycardDeleteMenu(this, named("delete")));
        append(commentItems[2] = new MemorycardCommentChangeMenu(this, named("comment")));
    } else if (kind == 0 && memorycardIsLoad(c.code)) {
        append(new MemorycardLoadMenu(this, named("load")));
    } else if (kind == 1) {
        append(new MemorycardCopyMenu(this, named("copy")));
        append(new MemorycardDeleteMenu(this, named("delete")));
        append(commentItems[2] = new MemorycardCommentChangeMenu(this, named("comment")));
    } else if (kind == 2) {
        append(new MemorycardCopyMenu(this, named("copy")));
        append(new MemorycardDeleteMenu(this, named("delete")));
    } else if (kind == 3 && memorycardIsSave(c.code)) {
        append(commentItems[0] = new MemorycardSaveMenu(this, named("save")));
    }
    // The items' state before the first step, so that it focuses an item that can be used.
    for (MemorycardMenuItem* i = first; i; i = i->next) static_cast<MemorycardLayerMenuItem*>(i)->enableHook(ctx);
    // The first icon slot holds the copy or delete animation of the last operation.
    cardIconSlotClear(0);
    if (layout) {
        // If the layout has no such window, the position taken earlier stays in force.
        if (ItemRecord confirm = recordInLayer(layout, "confirm_window", "confirm")) {
            float cx, cy;
            centreOf(confirm, &cx, &cy);
            memorycardSetConfirmPosition(cx, cy);
        }
        if (window) {
            // Measured as an offset because the window is about to move: a window centred at (300,
            // 200) with its face at (260, 220) gives (-40, 20), which is added to the menu's final
            // position below.
            if (ItemRecord face = recordInLayer(layout, names.face, names.layer)) {
                float wx, wy, fx, fy;
                centreOf(window, &wx, &wy);
                centreOf(face, &fx, &fy);
                faceX = fx - wx;
                faceY = fy - wy;
            }
        }
    }
    MemorycardBrowser* b = ctx.browser;
    if (resume && b) {
        // Kind 1 has a single comment item, the comment change, so the purpose is fixed for it;
        // otherwise the one stored before the comment entry is used.
        const int32_t purpose = kind == 1 ? 2 : c.commentPurpose;
        MemorycardCommentMenu* again = purpose >= 0 && purpose < 3 ? commentItems[purpose] : nullptr;
        if (again) {
            focused = again;
            MemorycardFile* file = currentOf(ctx);
            MemorycardKZ8File* own = ownKind(file);
            // A comment change that left the comment as it was has nothing to confirm.
            const bool same = purpose == 2 && own && own->summary.comment() == std::string(c.comment);
            if (!same) again->resume = 1;
        }
        // The browser still holds the position worked out when the menu was first built, so the
        // menu comes back in the same place and needs no fitting.
        place(b->menuX, b->menuY);
        show(true);
        idle = true;
    } else if (b) {
        // A fresh menu is centred on the file's cell and then pushed inside the icon grid of the
        // focused slot.
        float px = c.cellX, py = c.cellY;
        if (window) {
            const float halfW = window.width() / 2, halfH = window.height() / 2;
            const char* gridName = b->focus == 1 ? "icon_view_slot2" : "icon_view_slot1";
            ItemRecord grid = layout ? layout->findItemDeep(gridName) : ItemRecord{};
            if (grid) {
                const float left = grid.left(), right = grid.left() + grid.width();
                // The flip swaps the edges: a grid with bottom() 64 and height 288 runs from 96 up
                // to 384 in menu coordinates.
                const float bottom = kOpScreenLines - (grid.bottom() + grid.height()), top = kOpScreenLines - grid.bottom();
                // With half a width of 100 and the grid's left edge at 40, a cell at 90 would put
                // the window's edge at -10, so the centre moves to 140. Right and top are tested
                // last, so a window larger than the grid ends flush with those edges.
                if (px - halfW < left) px = left + halfW;
                if (py - halfH < bottom) py = bottom + halfH;
                if (px + halfW > right) px = right - halfW;
                if (py + halfH > top) py = top - halfH;
            }
        }
        place(px, py);
        // Kept for the rebuild after the comment entry.
        b->menuX = px;
        b->menuY = py;
    }
    // Has to follow place(), since it needs the menu's final position.
    c.opFaceX = x + faceX;
    c.opFaceY = y + faceY;
}

MemorycardMenuResult MemorycardOperationMenu::step(MemorycardMenuContext& ctx) {
    // While the focused list is missing or not ready the items are not stepped, so no operation
    // can start on a listing that is still being built.
    MemorycardSlotList* list = ctx.browser ? ctx.browser->focusedList() : nullptr;
    if (!list || !list->ready()) return {8, 0};
    return MemorycardMenu::step(ctx);
}

// The comment items.

MemorycardMenuResult MemorycardCommentMenu::step(MemorycardMenuContext& ctx) {
    // Once the confirmation or dialog is up, the base class drives it and neither the countdown
    // nor the pad is looked at here.
    if (subMenu) return MemorycardLayerMenuItem::step(ctx);
    MemorycardControl& c = *ctx.control;
    MemorycardKZ8File* own = ownKind(currentOf(ctx));
    // Three steps return without effect and the fourth carries on. Both fields are cleared first,
    // so that the confirmation opens once.
    if (resume) {
        if (++frames < 4) return {};
        resume = 0;
        frames = 0;
        // Just the summary in memory takes the typed comment here; the card is written after the
        // confirmation.
        if (own) own->summary.setComment(c.comment);
        return open(ctx);
    }
    if (!ctx.pad.decide || !own || !enabled(ctx)) return {};
    playSe(7);
    // Read back by the rebuilt operation menu to find this item again.
    c.commentPurpose = purpose;
    // The buffer is cleared and at most its size less one is copied, so the text always ends in a
    // zero; a longer comment is cut.
    std::memset(c.comment, 0, sizeof c.comment);
    std::string now = own->summary.comment();
    std::memcpy(c.comment, now.data(), std::min(now.size(), sizeof c.comment - 1));
    return {9, 1};
}

// Save and overwrite: the confirmation with the space check.
namespace {

// Shared by save and overwrite. It leaves either a confirmation or a no-space dialog as the item's
// sub-menu, and it passes what it found out on to the working item.
MemorycardMenuResult openSaveConfirm(MemorycardLayerMenuItem& item, MemorycardMenuContext& ctx, bool overwrite) {
    MemorycardControl& c = *ctx.control;
    auto* confirm = new MemorycardLayerMenu(ctx, 0, true, "confirm2", "confirm2_window");
    if (!confirm) return {};
    float x, y;
    memorycardConfirmPosition(&x, &y);
    confirm->place(x, y);
    const int card = cardOf(focusedManager(ctx));
    const int32_t newSize = c.fileToSave ? c.fileToSave->clusters : 0;
    bool format = false;
    // -1 means there is room enough; any other value selects the dialog.
    int32_t need = -1;
    // An unformatted card is not tested for space, because it will be formatted before the write.
    if (!overwrite) {
        if (!memcardIsFormatted(card)) format = true;
        else if (opUsableKb(card) < newSize) need = newSize;
    } else {
        MemorycardFile* file = currentOf(ctx);
        // An overwrite is charged for its growth alone. Going from 30 to 40 needs 10 more, so 8
        // usable brings up the dialog with 10; going from 40 to 30 gives -10 and passes even on a
        // full card. A negative old size counts as 0.
        const int32_t more = newSize - (file && file->clusters > 0 ? file->clusters : 0);
        if (opUsableKb(card) < more && more > 0) need = more;
    }
    if (need >= 0) {
        // The confirmation was built before the test and has no owner yet, so it is deleted when
        // the dialog takes its place.
        delete confirm;
        item.subMenu = noSpace(ctx, need);
        return {0, 10};
    }
    auto* ok = new MemorycardSaveWorkingMenu(confirm, "confirm2_m_ok", !overwrite, format);
    confirm->append(ok);
    auto* cancel = new MemorycardCancelItem(confirm, "confirm2_m_cancel", 10);
    confirm->append(cancel);
    if (overwrite) {
        confirm->addText("confirm2_text_overwrite");
        // Where data on the card would be lost, here and when formatting, the focus starts on
        // Cancel; a plain save starts on OK.
        confirm->focused = cancel;
    } else if (format) {
        char text[48];
        // Card 0 is shown to the player as 1, and any other as 2.
        std::snprintf(text, sizeof text, "confirm2_text_format_save_%d", card == 0 ? 1 : 2);
        confirm->addText(text);
        confirm->addText("confirm2_text_approve");
        confirm->focused = cancel;
    } else {
        confirm->addText("confirm2_text_save");
        confirm->focused = ok;
    }
    item.subMenu = confirm;
    return {0, 10};
}

}  // namespace

MemorycardMenuResult MemorycardSaveMenu::open(MemorycardMenuContext& ctx) { return openSaveConfirm(*this, ctx, false); }

void MemorycardOverwriteMenu::enableHook(MemorycardMenuContext& ctx) {
    MemorycardFile* file = currentOf(ctx);
    // A negative size disables the item, while 0 is allowed. The result is kept for enabled() and
    // for the item's look.
    on = file && file->clusters >= 0;
    disabledLook = !on;
}

MemorycardMenuResult MemorycardOverwriteMenu::open(MemorycardMenuContext& ctx) {
    return openSaveConfirm(*this, ctx, true);
}

MemorycardMenuResult MemorycardSaveWorkingMenu::open(MemorycardMenuContext& ctx) {
    MemorycardControl& c = *ctx.control;
    auto* window = openWorkingWindow(*this, ctx, "working2", "working2_window",
                                       nullptr, "working2_text_save", "working2_bar_base");
    if (!window) return memorycardDialogResult(nullptr);
    MemorycardFileManagerBase* m = focusedManager(ctx);
    const int card = cardOf(m);
    MemorycardKZ8File* current = ownKind(currentOf(ctx));
    bool written = false;
    // If any of these is missing, or no target is chosen below, written stays false and the write
    // error is shown.
    if (current && c.saveData && card >= 0) {
        MemorycardKZ8File* target = nullptr;
        // A new file is written through the selected entry itself. An overwrite also needs an
        // unchanged card and exactly the same class on both sides, so a save of one class cannot
        // replace one of another.
        if (newFile) {
            target = current;
        } else if (ownKind(c.fileToSave) && !changed(m) && typeid(*current) == typeid(*c.fileToSave)) {
            // The save on the card takes the run's data in place: its write puts the new data
            // beside the old and lets the old go only once the new is whole, so a failure at
            // any point leaves one whole save on the card.
            target = current;
        }
        if (target) {
            // The whole summary is replaced, so the comment has to be set after it or it would be
            // lost.
            target->summary = c.saveInfo;
            target->summary.setComment(c.comment);
            written = target->write(card, c.saveData, c.saveSize, format, memorycardProgressFull, &c);
        }
    }
    if (!written) {
        gamePrintf("PC: memory card: the file could not be written on card %d\n", card);
        return memorycardDialogResult(writeError(ctx));
    }
    gamePrintf("PC: memory card: %s was saved on card %d\n", current->name(), card == 0 ? 1 : 2);
    // Set after a successful write; a failure has already returned above.
    c.result = 1;
    window->complete("working2_m_ok", 5);
    if (ctx.browser) ctx.browser->closePopup();
    // The listing is refreshed while the workers are still held, and the browser follows once they
    // run again.
    if (m) m->refresh();
    c.resumeWorkers();
    if (ctx.browser) ctx.browser->refreshAfterChange(ctx);
    return {0, 10};
}

MemorycardMenuResult MemorycardCommentChangeMenu::open(MemorycardMenuContext& ctx) {
    auto* confirm = cancellableConfirm(ctx);
    if (!confirm) return {};
    confirm->append(new MemorycardCommentChangeWorkingMenu(confirm, "confirm_m_ok"));
    confirm->append(new MemorycardCancelItem(confirm, "confirm_m_cancel", 3));
    // The last item is Cancel, so a second press of decide does not write.
    confirm->focusLast();
    confirm->addText("confirm_text_name_change");
    subMenu = confirm;
    return {0, 10};
}

MemorycardMenuResult MemorycardCommentChangeWorkingMenu::open(MemorycardMenuContext& ctx) {
    MemorycardControl& c = *ctx.control;
    auto* window = openWorkingWindow(*this, ctx, "working", "working_window",
                                       "working_icon_face", "working_text_save", "working_bar_base");
    if (!window) return memorycardDialogResult(nullptr);
    MemorycardFileManagerBase* m = focusedManager(ctx);
    MemorycardKZ8File* own = ownKind(currentOf(ctx));
    // The change test comes first, so a card swapped since the confirmation is never written to.
    if (own && (changed(m) || !own->rewriteComment(cardOf(m), c.comment, memorycardProgressFull, &c))) {
        gamePrintf("PC: memory card: the comment could not be written on card %d\n", cardOf(m));
        return memorycardDialogResult(writeError(ctx));
    }
    window->complete("working_m_ok", 4);
    if (m) m->refresh();
    c.resumeWorkers();
    if (ctx.browser) ctx.browser->refreshAfterChange(ctx);
    return {0, 10};
}

// Load.

MemorycardMenuResult MemorycardLoadMenu::open(MemorycardMenuContext& ctx) {
    auto* confirm = cancellableConfirm(ctx);
    if (!confirm) return {};
    confirm->append(new MemorycardLoadWorkingMenu(confirm, "confirm_m_ok"));
    confirm->append(new MemorycardCancelItem(confirm, "confirm_m_cancel", 10));
    // Loading destroys nothing on the card, so the focus starts on OK, unlike the other
    // confirmations at this position.
    confirm->focused = confirm->first;
    confirm->addText("confirm_text_load");
    subMenu = confirm;
    return {0, 10};
}

MemorycardMenuResult MemorycardLoadWorkingMenu::step(MemorycardMenuContext& ctx) {
    // After a successful load there is no OK item to press, so the item ends the chain by itself.
    if (done) return {6, 0};
    return MemorycardLayerMenuItem::step(ctx);
}

MemorycardMenuResult MemorycardLoadWorkingMenu::open(MemorycardMenuContext& ctx) {
    MemorycardControl& c = *ctx.control;
    auto* window = openWorkingWindow(*this, ctx, "working", "working_window",
                                       "working_icon_face", "working_text_load", "working2_bar_base");
    if (!window) return memorycardDialogResult(nullptr);
    // The name of the class to create for the data, chosen by the run's code; 12 and 17 share one.
    // It stays null for other codes, and then nothing is read.
    const char* kind = nullptr;
    switch (c.code) {
    case 12:
    case 17: kind = "ReplayData"; break;
    case 19: kind = "GhostData"; break;
    case 21: kind = "TrackData"; break;
    case 23: kind = "SettingSerialize"; break;
    default: break;
    }
    MemorycardFile* file = currentOf(ctx);
    MemorycardFileManagerBase* m = focusedManager(ctx);
    const int card = cardOf(m);
    if (kind && file) {
        int32_t size = 0;
        void* data = nullptr;
        // 256 is not a card slot but marks the demonstration files, which have their own reader
        // and need no change test.
        if (card == 256) {
            data = file->readDemo(memorycardProgressFull, &c, &size);
        } else if (changed(m)) {
            return memorycardDialogResult(readError(ctx, false, false));
        } else {
            data = file->read(card, memorycardProgressFull, &c, &size);
        }
        if (!data) {
            // No data although the result is 0, or a result of 2, is shown as damaged; other
            // results are shown as a plain read error. A demonstration has no card result and
            // counts as 0.
            const int32_t last = card == 256 ? 0 : memcardLastResult(card);
            return memorycardDialogResult(readError(ctx, last == 0 || last == 2, false));
        }
        // checkHeader() gets no size, so short data must be turned away before it: 15 bytes are
        // refused, 16 go on. The buffer is ours to free on this path as well.
        if (size <= 15) {
            gameHeapFree(data);
            return memorycardDialogResult(readError(ctx, true, false));
        }
        bool loaded = false, refused = false;
        // If no object can be created, loaded stays false and the file is reported as damaged.
        if (Serialize::Base* object = Serialize::createObject(kind)) {
            // 0 and 1 are accepted; anything higher leads to the version dialog and leaves the
            // caller's object untouched.
            if (object->checkHeader(static_cast<uint8_t*>(data)) > 1) {
                refused = true;
            } else {
                auto* target = static_cast<Serialize::Base*>(c.callerObject);
                loaded = object->loadChecked(static_cast<uint8_t*>(data), target, size_t(size)) != nullptr;
            }
            Serialize::destroyObject(object);
        }
        // Freed before the results are looked at, so that none of the returns below has to do it.
        gameHeapFree(data);
        if (refused) return memorycardDialogResult(readError(ctx, false, true));
        if (!loaded) {
            gamePrintf("PC: memory card: the %s file could not be loaded\n", kind);
            return memorycardDialogResult(readError(ctx, true, false));
        }
        if (card == 256) gamePrintf("PC: memory card: the demonstration %s was loaded\n", file->name());
        else gamePrintf("PC: memory card: %s was loaded from card %d\n", file->name(), card == 0 ? 1 : 2);
        const MemorycardFileInfo* info = file->ownSummary();
        // The caller's record must hold at least 104 bytes: 96 of summary followed by 8 of
        // creation time. It is filled after a successful load, and skipped if either side is
        // missing.
        if (c.summaryRecord && info) {
            std::memcpy(c.summaryRecord, info->bytes, 96);
            std::memcpy(c.summaryRecord + 96, file->entry.created, 8);
        }
    }
    window->complete(nullptr, 0);
    c.resumeWorkers();
    // Leaves the completion text up for 60 fields before the next step ends the menu.
    waitFields(60);
    done = true;
    return {0, 10};
}

// Copy.

void MemorycardCopyMenu::enableHook(MemorycardMenuContext& ctx) {
    MemorycardSlotList* other = ctx.browser ? ctx.browser->otherList() : nullptr;
    MemorycardFile* file = currentOf(ctx);
    // Copying needs the other card's list to be ready as well as a selected file whose size is not
    // negative.
    on = other && other->ready() && file && file->clusters >= 0;
    disabledLook = !on;
}

MemorycardMenuResult MemorycardCopyMenu::step(MemorycardMenuContext& ctx) {
    // The other card can go away while the confirmation is open; its sub-menu is then closed, as
    // the destination it was built for no longer holds.
    if (!on && subMenu) {
        closeSubMenu();
        return {1, 11};
    }
    return MemorycardLayerMenuItem::step(ctx);
}

MemorycardMenuResult MemorycardCopyMenu::open(MemorycardMenuContext& ctx) {
    MemorycardControl& c = *ctx.control;
    cardIconSlotClear(0);
    auto* confirm = cancellableConfirm(ctx);
    if (!confirm) return {};
    // The destination is examined directly here, so the workers are held until that is done; both
    // ways out below resume them.
    c.suspendWorkers();
    MemorycardFile* file = currentOf(ctx);
    MemorycardFileManagerBase* from = focusedManager(ctx);
    MemorycardFileManagerBase* to = otherManager(ctx);
    const int source = cardOf(from), destination = cardOf(to);
    bool overwrite = false, format = false;
    MemorycardMenu* dialog = nullptr;
    if (file && destination >= 0) {
        if (memcardIsFormatted(destination)) {
            // Negative means the card could not be read, 0 that the file is not there, and
            // positive that it is.
            const int found = file->existsOnCard(destination);
            if (found < 0) {
                dialog = readError(ctx, false, false);
            } else {
                int32_t existing = 0;
                if (found > 0) {
                    overwrite = true;
                    // The copy on the destination is measured through a clone, so the selected
                    // file's own size is not overwritten.
                    MemorycardFile* there = file->clone(nullptr);
                    if (there && there->countClusters(destination) && there->clusters >= 0) existing = there->clusters;
                    else dialog = readError(ctx, false, false);
                    if (there) endMemorycardFile(there, false);
                }
                // The old copy's size is credited: 50 over an existing 20 needs 30. With 31 free,
                // 29 are usable and the dialog appears; with 32 free it passes.
                const int32_t need = file->clusters - existing;
                if (!dialog && opUsableKb(destination) < need && need > 0) dialog = noSpace(ctx, need);
            }
        } else {
            format = true;
        }
    }
    // If either card changed during the checks, their results are worthless. Both menus are
    // dropped and the operation menu stays as it was; deleting a null dialog does nothing.
    if (changed(to) || changed(from)) {
        delete confirm;
        delete dialog;
        c.resumeWorkers();
        return {};
    }
    c.resumeWorkers();
    if (dialog) {
        delete confirm;
        subMenu = dialog;
        return {0, 10};
    }
    // The overwrite and format decisions travel with the OK item and are not worked out again.
    confirm->append(new MemorycardCopyWorkingMenu(confirm, "confirm_m_ok", overwrite, format));
    confirm->append(new MemorycardCancelItem(confirm, "confirm_m_cancel", 10));
    confirm->focusLast();
    if (overwrite) {
        confirm->addText("confirm_text_same_file");
        confirm->addText("confirm_text_overwrite");
    } else if (format) {
        char text[48];
        std::snprintf(text, sizeof text, "confirm_text_format_copy_%d", destination == 0 ? 1 : 2);
        confirm->addText(text);
        confirm->addText("confirm_text_approve");
    } else {
        confirm->addText("confirm_text_copy");
    }
    if (file) file->loadIcon(source, 1);
    subMenu = confirm;
    return {0, 10};
}

MemorycardMenuResult MemorycardCopyWorkingMenu::open(MemorycardMenuContext& ctx) {
    MemorycardControl& c = *ctx.control;
    auto* window = openWorkingWindow(*this, ctx, "working", "working_window",
                                       "working_icon_face", "working_text_copy", "working_bar_base");
    if (!window) return memorycardDialogResult(nullptr);
    MemorycardFile* file = currentOf(ctx);
    MemorycardFileManagerBase* from = focusedManager(ctx);
    MemorycardFileManagerBase* to = otherManager(ctx);
    const int source = cardOf(from), destination = cardOf(to);
    if (file && source >= 0 && destination >= 0) {
        // The cards may have been swapped since the confirmation. A changed source is reported as
        // a read error, a changed destination as a write error.
        if (changed(from)) return memorycardDialogResult(readError(ctx, false, false));
        if (changed(to)) return memorycardDialogResult(writeError(ctx));
        if (!file->copyTo(source, destination, overwrite, format, memorycardProgressFull, &c)) {
            gamePrintf("PC: memory card: %s could not be copied from card %d to card %d\n", file->name(), source,
                       destination);
            // A failed copy is blamed on the source if that card reports a result other than 0,
            // and otherwise on the destination.
            if (memcardLastResult(source) != 0) return memorycardDialogResult(readError(ctx, false, false));
            return memorycardDialogResult(writeError(ctx));
        }
        gamePrintf("PC: memory card: %s was copied from card %d to card %d\n", file->name(), source == 0 ? 1 : 2,
                   destination == 0 ? 1 : 2);
    }
    window->complete("working_m_ok", 7);
    // The source card was just read, so the destination's listing is the one to refresh.
    if (to) to->refresh();
    c.resumeWorkers();
    return {0, 10};
}

// Delete.

bool MemorycardDeleteMenu::enabled(MemorycardMenuContext& ctx) { return currentOf(ctx) != nullptr; }

MemorycardMenuResult MemorycardDeleteMenu::open(MemorycardMenuContext& ctx) {
    cardIconSlotClear(0);
    auto* confirm = cancellableConfirm(ctx);
    if (!confirm) return {};
    confirm->append(new MemorycardDeleteWorkingMenu(confirm, "confirm_m_ok"));
    confirm->append(new MemorycardCancelItem(confirm, "confirm_m_cancel", 10));
    confirm->focusLast();
    confirm->addText("confirm_text_delete");
    // Goes with the clearing of the icon slot above; the second argument is 2 for deleting and 1
    // for copying.
    if (MemorycardFile* file = currentOf(ctx)) file->loadIcon(cardOf(focusedManager(ctx)), 2);
    subMenu = confirm;
    return {0, 10};
}

MemorycardMenuResult MemorycardDeleteWorkingMenu::open(MemorycardMenuContext& ctx) {
    MemorycardControl& c = *ctx.control;
    auto* window = openWorkingWindow(*this, ctx, "working", "working_window",
                                       "working_icon_face", "working_text_delete", "working_bar_base");
    if (!window) return memorycardDialogResult(nullptr);
    MemorycardFile* file = currentOf(ctx);
    MemorycardFileManagerBase* m = focusedManager(ctx);
    const int card = cardOf(m);
    // A changed card is caught before remove() runs, so nothing is deleted from a card the player
    // did not confirm.
    if (file && card >= 0 && (changed(m) || !file->remove(card, memorycardProgressFull, &c))) {
        gamePrintf("PC: memory card: %s could not be deleted from card %d\n", file->name(), card);
        return memorycardDialogResult(writeError(ctx));
    }
    if (file && card >= 0)
        gamePrintf("PC: memory card: %s was deleted from card %d\n", file->name(), card == 0 ? 1 : 2);
    window->complete("working_m_ok", 7);
    // The popup goes first, then the listing, then the browser; here the workers stay held until
    // the browser has caught up too.
    if (ctx.browser) ctx.browser->closePopup();
    if (m) m->refreshInPlace();
    if (ctx.browser) ctx.browser->refreshAfterChange(ctx);
    c.resumeWorkers();
    return {0, 10};
}

}  // namespace kzqx_menu
