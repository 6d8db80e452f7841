// The memory-card warning before the opening: when neither card can take the game save, the
// page "warning" of "menu/memorycard.mbl" says why (no card, or too little room on card 1, card
// 2 or both) and how many kilobytes a save needs, and goes by itself once a card can take it.
#pragma once

namespace kzqx_menu {

class Item;
class PageLayout;
class Transitive;

enum MemcardRoom : int { kCardHasRoom = 0, kCardMissing = 1, kCardFull = 2 };

// Whether the card (0 port 1's, 4 port 2's) can take a game save of `need` kilobytes: a memory
// card unformatted, or with its free space less 2 at least the need, or already holding the
// game's save; a card that is none or cannot be listed is missing.
int memcardSaveRoomCheck(int card, int need);
// The kilobytes a game save takes: its stored size and the save icon's file size, each rounded
// up to kilobytes, and 5 more.
int memcardGameSaveNeedKB();
// The state text the warning shows for the two cards' checks (null while one has room).
const char* memcardWarningText(int card1, int card2);

// The warning as the boot runs it: the page only while neither card can take the save; it goes
// once one can, or by its button.
void runMemorycardWarning();

// The warning page's texts in a page's root: the four state texts of the layout, only the one
// of the cards' checks shown, and the need text (its format with the need).
class MemcardWarningPage {
public:
    MemcardWarningPage(PageLayout* layout, Transitive* root, int need, int card1, int card2);
    // One frame: the cards that changed checked again, the state's text shown; false once a
    // card can take the save (the page then goes).
    bool frame(bool card1Changed, bool card2Changed);
    Item* text(int i) const { return texts_[i]; }
    Item* needText() const { return needText_; }

private:
    const char* show();
    int need_;
    int state_[2];
    Item* texts_[4] = {};
    Item* needText_ = nullptr;
};

}  // namespace kzqx_menu
