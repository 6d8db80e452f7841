// The memory-card warning before the opening: when neither card can take the game save, the
// page "warning" of "menu/memorycard.mbl" says why (no card, or too little room on card 1, card
// 2 or both) and how many kilobytes a save needs, and goes by itself once a card can take it.
#pragma once

namespace kzqx_menu {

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

}  // namespace kzqx_menu
