/*
 * Decides whether either memory card can take a game save and, while neither can, runs a page
 * telling the player why. runMemorycardWarning works out the need in kilobytes, checks both cards
 * and builds the page when memcardWarningText gives a text for the two results. The frame loop
 * then hands the card-change flags to MemcardWarningPage, which holds the last result for each
 * card and reports when no text is due, and the loop turns that into a request to go back.
 * Control, pages and renderer are used between the push and the pop of a menu heap, so setup and
 * teardown mirror each other.
 */
#include "game/menu/screens/memcard_warning.h"

#include <cstring>
#include <new>

#include "game/file/game_volume.h"
#include "game/file/memcard_library.h"
#include "base/stdlib/game_printf.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/memcard/memcard_file.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"
#include "game/save/save_header.h"
#include "game/services/flow_services.h"
#include "game/util/game_texts.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace kzqx_menu {

namespace {

constexpr uint32_t kWarningHeap = 4194304;
constexpr int kMemoryCard = 2;
constexpr int kCards[2] = {0, 4};
const char* const kMemcardWarningTexts[4] = {"text_no_card", "text_lack1", "text_lack2", "text_lack12"};

// Rounds up: 1 byte gives 1, 1024 bytes give 1 and 1025 give 2, while 0 stays 0.
int ceilKB(uint32_t bytes) { return int((bytes + 1023) / 1024); }

class MemorycardWarningControl : public ControlBase {
public:
    RenderBase renderer;
    PageManager pages;
};

}  // namespace

int memcardSaveRoomCheck(int card, int need) {
    bool memoryCard = false, room = false;
    {
        // The type, format and free space together: the card thread changes none between them.
        KernelInterruptsOff off;
        if (memcardCardType(card) == kMemoryCard) {
            memoryCard = true;
            // An unformatted card has room whatever its free space. Otherwise 2 KB are held back,
            // so a need of 100 passes with 102 KB free and fails with 101.
            room = !memcardIsFormatted(card) || memcardFreeSpace(card) - 2 >= need;
        }
    }
    if (!memoryCard) return kCardMissing;
    if (room) return kCardHasRoom;
    // A card holding the game's save can take it again.
    const MemorycardGameFile save(-1, nullptr);
    // Reached by a memory card with too little space, after the guard's scope has ended, so the
    // search of the card runs outside the interrupts-off section.
    const int found = save.existsOnCard(card);
    return found > 0 ? kCardHasRoom : found < 0 ? kCardMissing : kCardFull;
}

int memcardGameSaveNeedKB() {
    uint32_t stored = 0;
    if (Serialize::Base* status = Serialize::createObject("GameStatus")) {
        // For example 100000 bytes become 100032 here and 98 KB below; with an icon of 30000 bytes
        // (30 KB) the need is 98 + 30 + 5 = 133. A status object or icon that cannot be had adds
        // 0.
        stored = (status->totalSize() + 63) & ~63u;
        Serialize::destroyObject(status);
    }
    // The icon read as the save reads it, for its size.
    uint32_t icon = 0;
    if (uint8_t* bytes = readMenuFile("menu/icon/ICON_q_line.ico", &icon)) gameHeapFree(bytes);
    else icon = 0;
    return ceilKB(stored) + ceilKB(icon) + 5;
}

MemcardWarningPage::MemcardWarningPage(PageLayout* layout, Transitive* root, int need, int card1, int card2)
    : need_(need), state_{card1, card2} {
    for (int i = 0; i < 4; ++i) {
        texts_[i] = new Item(kMemcardWarningTexts[i], layout);
        texts_[i]->enabled = 0;
        if (root) texts_[i]->attachTo(root);
    }
    // The need goes into the item's own text, a format of one number.
    needText_ = new Item("text_need", layout);
    if (needText_->record && needText_->record.hasText()) {
        char text[128];
        gameutil::formatDataNumber(text, sizeof text, needText_->record.text(), need);
        needText_->setText(text);
    }
    if (root) needText_->attachTo(root);
    show();
}

// A card whose flag is clear keeps its stored result, so the caller must pass on every change or
// the text goes stale.
bool MemcardWarningPage::frame(bool card1Changed, bool card2Changed) {
    if (card1Changed) state_[0] = memcardSaveRoomCheck(kCards[0], need_);
    if (card2Changed) state_[1] = memcardSaveRoomCheck(kCards[1], need_);
    return show() != nullptr;
}

const char* MemcardWarningPage::show() {
    const char* shown = memcardWarningText(state_[0], state_[1]);
    for (int i = 0; i < 4; ++i) texts_[i]->enabled = shown && std::strcmp(kMemcardWarningTexts[i], shown) == 0 ? 1 : 0;
    return shown;
}

// The order of the tests matters: once both-missing is ruled out, a missing card means the other
// one is full, and the text names that other one. Card 1 full with card 2 missing gives
// "text_lack1".
const char* memcardWarningText(int card1, int card2) {
    if (card1 == kCardHasRoom || card2 == kCardHasRoom) return nullptr;
    if (card1 == kCardMissing && card2 == kCardMissing) return "text_no_card";
    if (card2 == kCardMissing) return "text_lack1";
    if (card1 == kCardMissing) return "text_lack2";
    return "text_lack12";
}

void runMemorycardWarning() {
    void* block = gameHeapMemalign(64, kWarningHeap);
    if (!block) return;
    menu_heap_push(block, kWarningHeap);
    {
        auto* control = new (std::nothrow) MemorycardWarningControl;
        if (control) {
            control->pages.reset(&control->renderer.root, nullptr);
            control->pages.loadFile("menu/memorycard.mbl");
            control->attachPads();
            control->runFrame();
            control->renderer.activate();
            setClearing(0);
            const int need = memcardGameSaveNeedKB();
            int state[2] = {memcardSaveRoomCheck(kCards[0], need), memcardSaveRoomCheck(kCards[1], need)};
            if (memcardWarningText(state[0], state[1]) && control->pages.setPage("warning", nullptr) &&
                control->pages.buildPage(nullptr)) {
                MemcardWarningPage page(control->pages.currentLayout(), control->pages.pageRoot(0), need, state[0],
                                        state[1]);
                gamePrintf("menus: memory-card warning page warning (%d KB a game save)\n", need);
                bool cardTakesIt = false;
                while (!control->pages.done) {
                    if (!page.frame(memcardTakeChanged(kCards[0]), memcardTakeChanged(kCards[1]))) {
                        // Set before pages.step() so that this same frame's step can act on it;
                        // the loop itself runs on until the pages report done.
                        control->pages.backRequested = 1;
                        cardTakesIt = true;
                    }
                    control->pages.pad = control->menu.menuPad();
                    control->syncRender(control->renderer);
                    control->pages.step();
                    control->runFrame();
                }
                control->pages.endSubPage();
                gamePrintf("menus: memory-card warning ended: %s\n",
                           cardTakesIt ? "a card can take the game save" : "left through its button");
            }
            control->pages.clear();
            waitFields(2);
            control->renderer.deactivate();
            control->detachPads();
            control->pages.unload();
            waitFields(1);
            delete control;
        }
    }
    // The menu heap lies inside the block, so it is popped before the block is freed.
    menu_heap_pop();
    gameHeapFree(block);
}

}  // namespace kzqx_menu
