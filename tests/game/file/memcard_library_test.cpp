// The memory-card library front over cards in a temporary saves root, through the console's
// card calls: slot indexes, whole and partial files, paged listings, result codes and the
// changed flag.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/memcard/memcard_calls.h"
#include "memcard_fixture.h"

namespace fs = std::filesystem;

namespace {

using MemcardLibrary = MemcardCardsTest;

TEST_F(MemcardLibrary, SlotsAndTheirCards) {
    // Slot 1 holds "one"; slot 2 has no folder; each port has one slot.
    EXPECT_EQ(memcardCardType(0), 2);
    EXPECT_EQ(memcardFreeSpace(0), 7999);
    EXPECT_EQ(memcardIsFormatted(0), 1);
    EXPECT_EQ(memcardTakeChanged(0), 1);  // the card was put in
    EXPECT_EQ(memcardTakeChanged(0), 0);
    EXPECT_EQ(memcardCardType(4), 0);
    EXPECT_EQ(memcardMakeDir(5, "/X"), kMemcardNoSlot);
    EXPECT_EQ(memcardLastResult(5), kMemcardNoSlot);
    EXPECT_EQ(memcardCardType(5), 0);
    EXPECT_EQ(memcardCheck(9), 0);
    EXPECT_EQ(memcardMakeDir(4, "/X"), kMemcardCardState);  // no card
    // The console's card information call: a card there is of type 32; none gives the card state.
    EXPECT_EQ(mc_get_info(0, 0, 0), 32);
    EXPECT_EQ(mc_get_info(1, 0, 0), k_memcard_no_card);

    // The card taken out: the next refresh records no card and the change, once.
    fs::rename(card(), fs::path(saves_) / "gone");
    EXPECT_EQ(memcardCheck(0), 1);
    EXPECT_EQ(memcardCardType(0), 0);
    EXPECT_EQ(memcardCheck(0), 0);
    fs::rename(fs::path(saves_) / "gone", card());
    EXPECT_EQ(memcardCheck(0), 1);
    EXPECT_EQ(memcardCardType(0), 2);
}

TEST_F(MemcardLibrary, WholeAndPartialFiles) {
    ASSERT_EQ(memcardMakeDir(0, "/SAVE0001"), kMemcardDone);
    EXPECT_EQ(memcardMakeDir(0, "/SAVE0001"), kMemcardNoEntry);
    const char text[] = "0123456789";
    ASSERT_EQ(memcardWriteFile(0, "/SAVE0001/DATA", text, 10), kMemcardDone);
    char buffer[16] = {};
    ASSERT_EQ(memcardReadFile(0, "/SAVE0001/DATA", buffer, 4, 16), kMemcardDone);
    EXPECT_EQ(memcardBytesRead(0), 6);
    EXPECT_STREQ(buffer, "456789");

    EXPECT_EQ(memcardReadFile(0, "/SAVE0001/NONE", buffer, 0, 4), kMemcardNoEntry);
    EXPECT_EQ(memcardBytesRead(0), -1);
    EXPECT_EQ(memcardTakeResult(0), kMemcardNoEntry);
    EXPECT_EQ(memcardLastResult(0), kMemcardDone);

    // A part written into the file, and a new file made by a part at offset 0 only.
    ASSERT_EQ(memcardWritePart(0, "/SAVE0001/DATA", "ab", 2, 2), kMemcardDone);
    ASSERT_EQ(memcardReadFile(0, "/SAVE0001/DATA", buffer, 0, 16), kMemcardDone);
    EXPECT_EQ(std::string(buffer, 10), "01ab456789");
    EXPECT_EQ(memcardWritePart(0, "/SAVE0001/NEW", "z", 0, 1), kMemcardDone);
    EXPECT_EQ(memcardWritePart(0, "/SAVE0001/NEWER", "z", 3, 1), kMemcardNoEntry);

    EXPECT_EQ(memcardRename(0, "/SAVE0001/NEW", "DATA"), kMemcardNoEntry);
    EXPECT_EQ(memcardDelete(0, "/SAVE0001"), kMemcardDeleteFailed);  // not empty
    EXPECT_EQ(memcardDelete(0, "/SAVE0001/NEW"), kMemcardDone);
    EXPECT_EQ(memcardFormat(0), kMemcardDone);
    EXPECT_TRUE(fs::is_empty(card()));
    EXPECT_EQ(memcardReadFile(0, "/../outside", buffer, 0, 4), kMemcardNoEntry);
}

TEST_F(MemcardLibrary, ListingsGoOnPageByPage) {
    fs::create_directories(card() / "SAVE");
    for (int i = 0; i < 70; ++i) std::ofstream(card() / "SAVE" / ("F" + std::to_string(100 + i))) << i;
    MemcardEntry entries[40];
    ASSERT_EQ(memcardListDir(0, "/SAVE/*", entries, 0, 32), kMemcardDone);
    EXPECT_STREQ(entries[0].name, ".");
    EXPECT_STREQ(entries[1].name, "..");
    std::string at32;
    ASSERT_EQ(memcardListDir(0, "/SAVE/*", entries, 32, 32), kMemcardDone);
    at32 = entries[0].name;
    EXPECT_EQ(memcardListedCount(0), 32);  // this listing's entries
    // The rest: 72 entries in all, so 8 of 32, the others cleared.
    ASSERT_EQ(memcardListDir(0, "/SAVE/*", entries, 64, 32), kMemcardDone);
    EXPECT_NE(entries[7].name[0], 0);
    EXPECT_EQ(entries[8].name[0], 0);
    EXPECT_EQ(memcardListedCount(0), 8);
    // Asking for 32 again restarts and skips to the same place.
    ASSERT_EQ(memcardListDir(0, "/SAVE/*", entries, 32, 1), kMemcardDone);
    EXPECT_EQ(at32, entries[0].name);
    EXPECT_EQ(memcardListDir(0, "/NONE/*", entries, 0, 4), kMemcardNoEntry);
}

TEST_F(MemcardLibrary, ACardChangedUnderTheGame) {
    fs::create_directories(fs::path(saves_) / "two");
    ASSERT_TRUE(memcard_set_slot_folder(0, "two"));
    EXPECT_EQ(memcardMakeDir(0, "/X"), kMemcardCardState);
    EXPECT_EQ(memcardTakeChanged(0), 1);
    memcardCheck(0);
    EXPECT_EQ(memcardMakeDir(0, "/X"), kMemcardDone);
    EXPECT_TRUE(fs::is_directory(fs::path(saves_) / "two" / "X"));
}

}  // namespace
