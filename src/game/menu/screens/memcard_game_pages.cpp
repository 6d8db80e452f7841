/*
 * Runs the card pages that save or load the game, load it automatically, browse files and take a
 * comment. On the slot page a root menu holds two slot menus; a chosen slot opens a confirmation,
 * whose OK item does the card work in a working window. Outcomes travel back up as menu result
 * codes, and the root menu turns them into the control's result and state and the page's done
 * flag. Card work suspends the control's workers, and whoever handles the outcome must resume
 * them: the work itself on success, the root menu or autoLoad after an error.
 */
#include "game/menu/screens/memcard_game_pages.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/file/memcard_library.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/named_rows.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/memcard/memcard_file_manager.h"
#include "game/menu/screens/memcard_views.h"
#include "game/menu/screens/menu_screen.h"
#include "game/menu/screens/text_box.h"
#include "game/save/game_status.h"
#include "game/save/save_header.h"
#include "kernel/game_heap.h"
#include "kernel/static_init.h"

namespace kzqx_menu {
namespace {

constexpr int32_t kMemoryCard = 2;
constexpr uint32_t kStartButton = 0x10;
// The card marks of a game file: a new save, and the save that is on the card.
constexpr int32_t kNewFile = -1;
constexpr int32_t kOnCard = 0x1000000;

// The card's game save as a file object (its one name, already on the card).
struct GameFileOnCard : MemorycardGameFile {
    GameFileOnCard() : MemorycardGameFile(kNewFile, nullptr) { listingIndex = kOnCard; }
};

// Codes 25 to 27 share one cell, so a save also sets the slot offered by the next load; 28 and 29
// have a cell each. Another code, or no game status, gives null: reading then yields 0 and writing
// does nothing.
int32_t* lastSlotCell(int32_t code) {
    if (!gameStatus) return nullptr;
    int32_t* cells = gameStatus->menuState.memorycard;
    if (code >= 25 && code <= 27) return &cells[0];
    if (code == 29) return &cells[1];
    if (code == 28) return &cells[2];
    return nullptr;
}

void setProgress(void* c, float target) {
    auto* control = static_cast<MemorycardControl*>(c);
    control->progressFrom = control->progressTo;
    control->progressTo = target;
}

// Rounds up: 1 and 1024 bytes both need 1 KB, 1025 bytes need 2.
int32_t kilobytesOf(int32_t bytes) { return (bytes + 1023) / 1024; }

// Free kilobytes with the 2 KB the console always holds back.
int32_t usableKb(int card) { return memcardFreeSpace(card) - 2; }

void hide(Item* item) {
    if (item) item->enabled = 0;
}

}  // namespace

int32_t memorycardLastSlot(int32_t code) {
    int32_t* cell = lastSlotCell(code);
    return cell ? *cell : 0;
}

void memorycardSetLastSlot(int32_t code, int32_t card) {
    if (int32_t* cell = lastSlotCell(code)) *cell = card;
}

void memorycardProgressFull(float x, void* c) { setProgress(c, x); }

// Returns 0 when loaded, 1 for unusable data, 2 when the header check gives 2 or more, and 3 for
// other read failures. The workers run again after a 0 but stay suspended after 1, 2 or 3, so the
// caller must resume them. A code outside 26 to 29 returns 0 without reading the card.
int memorycardLoadGame(MemorycardControl& c, int card) {
    c.suspendWorkers();
    if (c.code < 26 || c.code >= 30) {
        c.resumeWorkers();
        return 0;
    }
    GameFileOnCard game;
    int32_t size = 0;
    auto* data = static_cast<uint8_t*>(game.read(card, memorycardProgressFull, &c, &size));
    if (!data) {
        const int32_t last = memcardLastResult(card);
        return last == 0 || last == 2 ? 1 : 3;
    }
    int outcome = 1;
    // A block of 15 bytes or less never reaches the header check and keeps outcome 1.
    if (size > 15) {
        if (Serialize::Base* object = Serialize::createObject("GameStatus")) {
            // Codes 28 and 29 load into the caller's object; if that is null, they too fall back
            // to the running game status.
            auto* target = static_cast<Serialize::Base*>(c.code >= 28 ? c.callerObject : nullptr);
            // Loads of the game itself go into the running game status.
            if (!target) target = gameStatus;
            // The header is checked before loadChecked is given the target, so a refused header
            // leaves the running status as it was.
            if (object->checkHeader(data) >= 2) {
                outcome = 2;
            } else if (object->loadChecked(data, target, size_t(size))) {
                outcome = 0;
            }
            Serialize::destroyObject(object);
        }
    }
    gameHeapFree(data);
    if (outcome == 0) {
        gamePrintf("PC: memory card: the game was loaded from card %d\n", card == 0 ? 1 : 2);
        c.resumeWorkers();
    }
    return outcome;
}

MemorycardWorkingWindow::MemorycardWorkingWindow(MemorycardMenuContext& ctx)
    : MemorycardLayerMenu(ctx, 0, false, "working", "working_window") {
    place(kMemorycardCentreX, kMemorycardCentreY);
    message = addText("working_text_message");
    warning = addText("working_text_warning");
    if (layout && layout->findItem("working_progress_bar")) {
        bar = new MemorycardProgressBar(ctx.control, "working_progress_bar", layout);
        attach(bar);
    }
    // Both ends go to zero, so the bar does not start from the progress of the previous operation.
    if (ctx.control) ctx.control->progressFrom = ctx.control->progressTo = 0;
}

// Hides the message and the warning before adding the completion text, which takes their place in
// the window. The bar stays; a save removes it afterwards.
void MemorycardWorkingWindow::complete() {
    playSe(7);
    hide(message);
    hide(warning);
    addText("working_text_complete");
}

MemorycardMenuResult MemorycardWorkingMenu::step(MemorycardMenuContext& ctx) {
    // Set after a successful load: the next step returns 6, which makes the root menu finish the
    // whole screen.
    if (done) return {6, 0};
    return MemorycardLayerMenuItem::step(ctx);
}

// The card work runs inside this call, with the progress callback feeding the control. Either
// failure returns early with a dialog, so the last slot is remembered only after a success.
MemorycardMenuResult MemorycardWorkingMenu::open(MemorycardMenuContext& ctx) {
    MemorycardControl& c = *ctx.control;
    auto* window = new MemorycardWorkingWindow(ctx);
    if (!window) return {};
    subMenu = window;
    if (c.code == 25) {
        c.suspendWorkers();
        auto* file = dynamic_cast<MemorycardKZ8File*>(c.fileToSave);
        bool written = false;
        // A file of another kind, or no save data, leaves written false and ends in the same error
        // dialog as a failed write.
        if (file && c.saveData) {
            file->summary = c.saveInfo;
            file->summary.setComment("");
            written = file->write(card, c.saveData, c.saveSize, !formatted, memorycardProgressFull, &c);
        }
        if (!written) {
            gamePrintf("PC: memory card: the game could not be saved on card %d\n", card == 0 ? 1 : 2);
            // The workers are still suspended here; the root menu resumes them when it takes over
            // a dialog with code 11.
            return memorycardDialogResult(new MemorycardWriteErrorDialog(ctx, kMemorycardCentreX, kMemorycardCentreY));
        }
        gamePrintf("PC: memory card: the game was saved on card %d\n", card == 0 ? 1 : 2);
        c.resumeWorkers();
        window->complete();
        waitFields(4);
        // The bar is removed and its pointer cleared before the OK item is added. That item
        // carries code 5, on which the root menu records success and builds the slot choice again.
        if (window->bar) {
            window->bar->terminate();
            window->bar = nullptr;
        }
        window->append(new MemorycardCancelItem(window, "working_m_ok", 5));
        window->focusLast();
    } else {
        const int loaded = memorycardLoadGame(c, card);
        if (loaded != 0) {
            return memorycardDialogResult(
                new MemorycardReadErrorDialog(ctx, kMemorycardCentreX, kMemorycardCentreY, loaded == 1, loaded == 2));
        }
        done = true;
        window->complete();
        waitFields(60);
    }
    memorycardSetLastSlot(c.code, card);
    return {0, 10};
}

// The format is asked for only when a memory card is present, so formatted is never true for an
// empty slot. Both are sampled again at each call, as cards can come and go.
void MemorycardSlotMenu::enableHook(MemorycardMenuContext&) {
    present = memcardCardType(card) == kMemoryCard;
    formatted = present && memcardIsFormatted(card) != 0;
    on = present;
    disabledLook = !on;
}

MemorycardMenuResult MemorycardSlotMenu::step(MemorycardMenuContext& ctx) {
    // A card pulled out under an open confirmation closes it. Code 1 is below 2, so the root menu
    // stays open on the slot choice.
    if (!on && subMenu) {
        closeSubMenu();
        return {1, 11};
    }
    return MemorycardLayerMenuItem::step(ctx);
}

// Checks the card before asking, so that the confirmation offers only what can be done. A failed
// check puts an error or no-space dialog in the confirmation's place.
MemorycardMenuResult MemorycardSlotMenu::open(MemorycardMenuContext& ctx) {
    if (!present) return {};
    MemorycardControl& c = *ctx.control;
    auto* confirm = new MemorycardLayerMenu(ctx, 0, true, "confirm", "confirm_window");
    if (!confirm) return {};
    confirm->place(kMemorycardCentreX, kMemorycardCentreY);
    // The confirmation is not yet the submenu at this point, so nothing else would delete it when
    // a dialog replaces it.
    auto replaceBy = [&](MemorycardMenu* dialog) {
        delete confirm;
        subMenu = dialog;
        return MemorycardMenuResult{0, 10};
    };
    if (c.code == 25) {
        const int32_t need = kilobytesOf(c.saveSize);
        if (formatted) {
            GameFileOnCard existing;
            const int found = existing.existsOnCard(card);
            if (found < 0) {
                const bool damaged = memcardLastResult(card) == 0;
                return replaceBy(new MemorycardReadErrorDialog(ctx, kMemorycardCentreX, kMemorycardCentreY, damaged, false));
            }
            if (found > 0) {
                const int32_t have = existing.dataSizeKB(card);
                // An overwrite needs only the growth. A save of 60000 bytes needs 59 KB; over an
                // old file of 40 KB that is 19 more, and 20 KB free leaves 18 usable, so the
                // dialog asks for 19. An unknown old size counts as 0, and a save that does not
                // grow always passes.
                const int32_t more = need - (have > 0 ? have : 0);
                if (usableKb(card) < more && more > 0)
                    return replaceBy(new MemorycardNoSpaceDialog(ctx, kMemorycardCentreX, kMemorycardCentreY, more));
                if (c.fileToSave) c.fileToSave->listingIndex = kOnCard;
                confirm->addText("confirm_text_same_file_exist");
                confirm->addText("confirm_text_overwrite");
            } else {
                // A new file must fit whole. Its own clusters figure is used when it is above
                // zero, otherwise the rounded-up save size.
                const int32_t whole = c.fileToSave && c.fileToSave->clusters > 0 ? c.fileToSave->clusters : need;
                if (usableKb(card) < whole)
                    return replaceBy(new MemorycardNoSpaceDialog(ctx, kMemorycardCentreX, kMemorycardCentreY, whole));
                if (c.fileToSave) c.fileToSave->listingIndex = kNewFile;
                confirm->addText("confirm_text_default");
            }
        } else {
            // An unformatted card gets no space check, and the text tells the player that it will
            // be formatted. The working menu receives formatted as false and passes that on to the
            // write.
            if (c.fileToSave) c.fileToSave->listingIndex = kNewFile;
            confirm->addText("confirm_text_format_save");
            confirm->addText("confirm_text_approve");
        }
        confirm->append(new MemorycardWorkingMenu(confirm, "confirm_m_ok", card, formatted));
        confirm->append(new MemorycardCancelItem(confirm, "confirm_m_cancel", 10));
    } else {
        // An unformatted card keeps found at 0 and is treated like a card without a game file: the
        // window then has a cancel item and nothing to confirm.
        int found = 0;
        if (formatted) {
            GameFileOnCard existing;
            found = existing.existsOnCard(card);
            if (found < 0)
                return replaceBy(new MemorycardReadErrorDialog(ctx, kMemorycardCentreX, kMemorycardCentreY, false, false));
        }
        if (found > 0) {
            confirm->addText("confirm_text_default");
            confirm->append(new MemorycardWorkingMenu(confirm, "confirm_m_ok", card, true));
            confirm->append(new MemorycardCancelItem(confirm, "confirm_m_cancel", 10));
        } else {
            confirm->addText("confirm_text_nofile");
            confirm->append(new MemorycardCancelItem(confirm, "confirm_m_cancel2", 10));
        }
    }
    // Each branch appends its cancel item last, so the cursor starts on cancel and a hasty press
    // neither overwrites nor loads.
    confirm->focusLast();
    subMenu = confirm;
    return {0, 10};
}

void MemorycardRootMenu::build(MemorycardMenuContext& ctx, bool save) {
    saveFlag = save;
    // An existing root is kept, so a rebuild must go through destroy first, which sets root to
    // null.
    if (root) return;
    auto* menu = new MemorycardLayerMenu(ctx, 0, true, "root", "root_window");
    if (!menu) return;
    menu->autoHide = false;
    slots[0] = new MemorycardSlotMenu(menu, "root_m_slot1", 0);
    slots[1] = new MemorycardSlotMenu(menu, "root_m_slot2", 4);
    menu->append(slots[0]);
    menu->append(slots[1]);
    // The slots' state before the first step, so that it focuses a slot that holds a card.
    slots[0]->enableHook(ctx);
    slots[1]->enableHook(ctx);
    insertText = menu->addText("root_text_insert_card");
    selectText = menu->addText("root_text_select_card");
    hide(insertText);
    hide(selectText);
    const int32_t code = ctx.control->code;
    // The second slot's menu works on card 4, so any remembered value other than 0 means that
    // slot.
    if (code >= 25 && code <= 29 && memorycardLastSlot(code) != 0) menu->focused = slots[1];
    root = menu;
}

void MemorycardRootMenu::destroy() {
    delete root;
    root = nullptr;
    // These pointers lead into the menu just deleted. Cleared, they make the slot and text code in
    // step skip itself while a dialog is the root.
    slots[0] = slots[1] = nullptr;
    insertText = selectText = nullptr;
}

void MemorycardRootMenu::step(MemorycardMenuContext& ctx) {
    MemorycardControl& c = *ctx.control;
    if (root) {
        MemorycardMenuResult r = root->step(ctx);
        if (r.code < 2) {
            root->update(ctx, true);
        } else {
            // The whole tree goes before the code is acted on; the result is a copy, so its dialog
            // survives. Codes 5, 8, 10 and 12 build a fresh slot choice, 6 finishes with success,
            // and unlisted codes finish without setting a result.
            destroy();
            switch (r.code) {
            case 5:
                c.result = 1;
                build(ctx, saveFlag);
                break;
            case 8:
            case 10:
            case 12: build(ctx, saveFlag); break;
            case 6:
                c.result = 1;
                c.state = kRunFinished;
                ctx.pages->done = 1;
                break;
            case 11:
                // The error dialog becomes the root and is stepped like a menu from the next frame
                // on; its own closing code then decides whether the slot choice returns.
                root = r.dialog;
                c.resumeWorkers();
                if (!root) build(ctx, saveFlag);
                return;
            default:
                c.state = kRunFinished;
                ctx.pages->done = 1;
                break;
            }
        }
    }
    if (c.workersSuspended || !root) {
        hide(insertText);
        hide(selectText);
    } else if (slots[0] && slots[1]) {
        const bool any = slots[0]->on || slots[1]->on;
        if (selectText) selectText->enabled = any;
        if (insertText) insertText->enabled = !any;
    }
    // The start button leaves for the file browser, but not during card work nor once the page is
    // done, which would overwrite the finished state.
    if (saveFlag && !c.workersSuspended && (c.menu.pressed() & kStartButton) && !ctx.pages->done) {
        destroy();
        ctx.pages->done = 1;
        c.state = kRunBrowser;
    }
}

MemorycardScreenPages::MemorycardScreenPages(PageManager& pages, RenderBase& renderer)
    : pages_(pages), renderer_(renderer) {
    views_.pages = &pages_;
    views_.browser = &browser_;
    // The page manager is given the address of views_, which in turn points to members of this
    // object, so the object must stay in place while those views are in use.
    memorycardInstallViews(pages_, &views_);
}

MemorycardMenuContext MemorycardScreenPages::context(MemorycardControl& control) {
    views_.control = &control;
    MemorycardMenuContext ctx;
    ctx.pages = &pages_;
    ctx.control = &control;
    ctx.pad = control.menu.menuPad();
    return ctx;
}

// The pad is handed over before the pages step, and the renderer is synchronised after it, so the
// frame shows the result of this input.
void MemorycardScreenPages::frame(MemorycardControl& control) {
    pages_.pad = control.menu.menuPad();
    pages_.step();
    control.syncRender(renderer_);
    control.runFrame();
}

void MemorycardScreenPages::browse(MemorycardControl& control) {
    // A browser flow starts with no focus and its lists at the top; its pages after a comment
    // entry go on where the last one was.
    if (browserOf_ != &control || browserRun_ != control.browserRuns) {
        browserRun_ = control.browserRuns;
        // The file to save is listed as an extra entry for save operations other than 25, which
        // has its own slot page.
        const bool extra = memorycardIsSave(control.code) && control.code != 25;
        browser_.setUp(control.managerA, control.managerB, control.code == 12 ? 1 : 2,
                       extra ? control.fileToSave : nullptr);
        browserOf_ = &control;
    }
    views_.control = &control;
    pages_.setPage(control.code == 12 ? "demo_loader" : "file_operation", nullptr);
    pages_.buildPage(nullptr);
    MemorycardMenuContext ctx = context(control);
    // Reopens the operation menu after a comment entry; it must run before the first step, which
    // does nothing while the resume flag is set.
    browser_.resume(ctx);
    while (!pages_.done) {
        ctx.pad = control.menu.menuPad();
        browser_.step(ctx);
        frame(control);
    }
    browser_.closeMenu();
    // The popup is a layer of this page: it goes with it.
    browser_.closePopup();
    pages_.leave();
}

namespace {
constexpr int kCommentCharacters = 16;
NamedRows<NamedRow<PageCallback>, 1> kCommentKeys;

// The entry ends at once when the focused card goes.
int commentCardGone(void* b) {
    MemorycardSlotList* list = static_cast<MemorycardBrowser*>(b)->focusedList();
    return list && list->manager && !list->manager->cardPresent();
}
}  // namespace

// The card screens' comment entry: its keyboard's key action.
void T069_static_init() { kCommentKeys.add({"input_text", typeKey}); }

namespace {
const static_init_unit kT069Unit(T069_static_init, 0x14C548, "T069_static_init");
}  // namespace

void MemorycardScreenPages::enterComment(MemorycardControl& control) {
    views_.control = &control;
    pages_.callbacks = {kCommentKeys.rows(), kCommentKeys.count(), &control};
    // The box writes up to two bytes a character; the comment keeps the whole characters that
    // fit its 16 bytes.
    char typed[2 * kCommentCharacters + 1] = {};
    const int ran = runTextEntryPage(pages_, control, &renderer_, "name_entry", control.comment, typed,
                                     kCommentCharacters, commentCardGone, &browser_);
    // The key actions are removed before the result is tested, so they do not stay installed when
    // the entry page could not run.
    pages_.callbacks = {};
    if (ran < 0) return;  // no keyboard page: the comment stays as it was
    uint32_t codes[kCommentCharacters] = {};
    const int n = decodeText(typed, int(sizeof typed), codes, kCommentCharacters);
    // Zeroing first keeps the tail of a longer old comment from showing behind a shorter new one.
    std::memset(control.comment, 0, sizeof control.comment);
    encodeText(codes, n, control.comment, int(sizeof control.comment));
}

void MemorycardScreenPages::slotMenu(MemorycardControl& control, bool withFileUtility) {
    const char* page = control.code == 25 ? "gamesave" : control.code >= 28 ? "gameload_g" : "gameload";
    pages_.setPage(page, nullptr);
    pages_.buildPage(nullptr);
    MemorycardRootMenu rootMenu;
    MemorycardMenuContext ctx = context(control);
    rootMenu.build(ctx, withFileUtility);
    while (!pages_.done) {
        ctx.pad = control.menu.menuPad();
        rootMenu.step(ctx);
        frame(control);
    }
    // The menu's layers belong to this page, so the menu is taken down before the page is left.
    rootMenu.destroy();
    pages_.leave();
}

// A negative found skips the load and shows the read error at once. Otherwise the first card is
// loaded without asking; the control's code must be 26 to 29, or memorycardLoadGame returns 0
// without reading. The state ends as finished either way, and the result is set to 1 only on
// success.
void MemorycardScreenPages::autoLoad(MemorycardControl& control, int found) {
    pages_.setPage("autoload", nullptr);
    pages_.buildPage(nullptr);
    MemorycardMenuContext ctx = context(control);
    MemorycardMenu* dialog = nullptr;
    if (found < 0) {
        dialog = new MemorycardReadErrorDialog(ctx, kMemorycardCentreX, kMemorycardCentreY, false, false);
    } else {
        auto* window = new MemorycardWorkingWindow(ctx);
        const int loaded = memorycardLoadGame(control, 0);
        if (loaded == 0) {
            if (window) window->complete();
            control.result = 1;
            memorycardSetLastSlot(27, 0);
            waitFields(90);
            delete window;
        } else {
            // No root menu is there to resume the workers after a failed load, so it is done here
            // before the dialog's loop runs.
            control.resumeWorkers();
            delete window;
            dialog = new MemorycardReadErrorDialog(ctx, kMemorycardCentreX, kMemorycardCentreY, loaded == 1, loaded == 2);
        }
    }
    while (dialog) {
        ctx.pad = control.menu.menuPad();
        MemorycardMenuResult r = dialog->step(ctx);
        if (r.code >= 2) {
            delete dialog;
            dialog = nullptr;
            break;
        }
        dialog->update(ctx, true);
        frame(control);
    }
    control.state = kRunFinished;
    pages_.leave();
}

}  // namespace kzqx_menu
