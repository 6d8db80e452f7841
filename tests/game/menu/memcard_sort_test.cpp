// The game's own save names and the order of a card's file list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/menu/memcard/memcard_file_sort.h"
#include "game/menu/memcard/memcard_names.h"
#include "support/log_capture.h"

namespace {

using namespace kzqx_menu;

// Serial lookup ignores case, and an unknown or null serial falls back to one default prefix. The
// rest of the test takes one packed value through its name and back to its fields, then feeds in
// names that must be refused.
TEST(MemcardNames, PrefixesAndEncodedKeys) {
    EXPECT_EQ(memorycardSerialPrefixFor("sces_406.33"), "BESCES-40633");
    EXPECT_EQ(memorycardSerialPrefixFor("SCPS_406.44"), "BISCPS-40644");
    EXPECT_EQ(memorycardSerialPrefixFor("other"), "BASCUS-40611");
    EXPECT_EQ(memorycardSerialPrefixFor(nullptr), "BASCUS-40611");

    const std::string prefix = memorycardSerialPrefix();
    // The offsets below count on this length: 12 characters of prefix, the kind letter at index
    // 12, then seven characters that carry the value, 20 in all.
    ASSERT_EQ(prefix.size(), 12u);
    EXPECT_EQ(ownSavePattern('R'), "/" + prefix + "R*");
    // A kind of 0 leaves the letter out, so the pattern takes in own saves of every kind.
    EXPECT_EQ(ownSavePattern(0), "/" + prefix + "*");

    // Car row 5, course row 7, value A 3, value B 2, number 9.
    const int64_t value = 5 | 7 << 12 | 3 << 21 | int64_t(2) << 26 | int64_t(9) << 30;
    const std::string name = encodeSaveName('B', value);
    ASSERT_EQ(name.size(), 20u);
    EXPECT_TRUE(isOwnSaveName(name.c_str()));
    EXPECT_EQ(name.substr(12, 2), "BF");  // 5 is "F", least significant first
    EXPECT_EQ(decodeSaveName(name.c_str()), value);
    SaveNameKey key = saveNameFields(value);
    EXPECT_EQ(key.carRow, 5);
    EXPECT_EQ(key.courseRow, 7);
    EXPECT_EQ(key.valueA, 3);
    EXPECT_EQ(key.valueB, 2);
    std::string bad = name;
    // Index 15 falls among the characters that carry the value, and a slash is not one of them, so
    // the whole name decodes to -1 and not to a wrong number.
    bad[15] = '/';
    EXPECT_EQ(decodeSaveName(bad.c_str()), -1);
    // The failure value can go straight into the field split: its course row is -1 too, so a
    // caller may test for it after either step.
    EXPECT_EQ(saveNameFields(-1).courseRow, -1);
    EXPECT_EQ(decodeSaveName("short"), -1);
    EXPECT_FALSE(isOwnSaveName("BASLUS-99999DATA"));
}

// A card's file list held in memory. Its static source function gets the listing back through the
// context pointer, so the sort reads it entry by entry as it would a card.
struct Listing {
    std::vector<MemcardEntry> entries;
    void add(const std::string& name, int year, int day) {
        MemcardEntry e{};
        std::strncpy(e.name, name.c_str(), sizeof e.name - 1);
        // Day at byte 4, month at 5, year low byte first at 6 and 7: 2024 is 0x07E8, stored as E8
        // then 07. The month stays January, so year and day alone decide which save is newer.
        e.modified[4] = uint8_t(day);
        e.modified[5] = 1;
        e.modified[6] = uint8_t(year & 0xFF);
        e.modified[7] = uint8_t(year >> 8);
        entries.push_back(e);
    }
    static bool source(void* context, int k, MemcardEntry* out) {
        auto* l = static_cast<Listing*>(context);
        if (k < 0 || size_t(k) >= l->entries.size()) return false;
        *out = l->entries[size_t(k)];
        return true;
    }
    std::vector<int> order(int mode, bool matchingOnly, const MemcardSortFilters& filters, int* shown) {
        std::vector<MemcardPosition> table(kMemcardPositions);
        *shown = memcardSortPositions(source, this, int(entries.size()), mode, matchingOnly, filters, table.data());
        std::vector<int> out;
        // Reads a row for each entry, not just the rows counted in shown, so the tests also pin
        // down where the entries that do not match end up.
        for (size_t i = 0; i < entries.size() && i < table.size(); ++i) out.push_back(table[i].index);
        return out;
    }
};

// Value A starts at bit 21 of the packed value, so 3 gives 6291456 and leaves the other fields 0.
int64_t keyOf(int valueA) { return int64_t(valueA) << 21; }

TEST(MemcardSort, WantedKindFirstNewestFirst) {
    Listing l;
    l.add("BASLUS-12345DATA", 2024, 1);              // 0: another program's save
    l.add(encodeSaveName('B', keyOf(3)), 2023, 5);    // 1: a ghost of value A 3, older
    l.add(encodeSaveName('R', keyOf(3)), 2025, 1);    // 2: a replay
    // The 1 at bit 30 gives this ghost another number, and so another name than entry 1, which has
    // the same value A.
    l.add(encodeSaveName('B', keyOf(3) | int64_t(1) << 30), 2024, 9);  // 3: a ghost of value A 3, newer
    l.add(encodeSaveName('B', keyOf(4)), 2022, 1);    // 4: a ghost of value A 4
    l.add(memorycardSerialPrefix() + "GAMEDATA", 2021, 1);  // 5: the game save
    MemcardSortFilters filters;
    filters.valueA = 3;
    int shown = 0;
    EXPECT_EQ(l.order(9, true, filters, &shown), (std::vector<int>{3, 1, 2, 4, 5, 0}));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(l.order(9, false, filters, &shown), (std::vector<int>{3, 1, 2, 4, 5, 0}));
    // Without matchingOnly the order is the same and only the count changes, from the 2 matching
    // ghosts to all 6 entries.
    EXPECT_EQ(shown, 6);

    // Filters start at 0 (any): every ghost matches.
    l.order(9, true, MemcardSortFilters{}, &shown);
    EXPECT_EQ(shown, 3);
    // Game saves after the other own saves.
    EXPECT_EQ(l.order(7, false, filters, &shown), (std::vector<int>{2, 3, 1, 4, 5, 0}));
    // Replays and ghosts.
    EXPECT_EQ(l.order(8, true, filters, &shown), (std::vector<int>{2, 3, 1, 4, 5, 0}));
    // The count takes in entry 4, whose value A is 4, so the value A filter does not narrow this
    // mode.
    EXPECT_EQ(shown, 4);
    // Any other mode: the listing order.
    EXPECT_EQ(l.order(0, true, filters, &shown), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(shown, 6);
}

// The table has a fixed size, so a longer listing must be cut and the cut logged. The cap holds in
// sorted mode 9 and in mode 0, which keeps the listing order.
TEST(MemcardSort, AtMost4000PositionsAndMissingEntries) {
    Listing l;
    for (int i = 0; i < 4003; ++i) l.add("OTHER" + std::to_string(i), 2020, 1);
    LogCapture log;
    int shown = 0;
    std::vector<MemcardPosition> table(kMemcardPositions);
    shown = memcardSortPositions(Listing::source, &l, 4003, 9, false, MemcardSortFilters{}, table.data());
    EXPECT_EQ(shown, 4000);
    EXPECT_TRUE(log.contains("PC: memory card: 4003 directories, the list shows the first 4000"));
    EXPECT_EQ(memcardSortPositions(Listing::source, &l, 4003 + 0, 0, false, MemcardSortFilters{}, table.data()), 4000);
    Listing none;
    // Three entries are announced but the source delivers none; the sort answers -1, which a
    // caller can tell from a count.
    EXPECT_EQ(memcardSortPositions(Listing::source, &none, 3, 9, false, MemcardSortFilters{}, table.data()), -1);
}

}  // namespace

#include "game/menu/memcard/memcard_icon_sys.h"

namespace {

TEST(MemcardIconSys, FieldsAndIconNamesFromAnotherSave) {
    using namespace kzqx_menu;
    // Zero filled, so each text written below without its terminator still ends where its bytes
    // do.
    std::vector<uint8_t> bytes(kIconSysFile, 0);
    bytes[6] = 16;
    const float one = 1.0f;
    std::memcpy(&bytes[0xB0], &one, 4);
    std::memcpy(&bytes[0xC0], "A TITLE", 7);
    std::memcpy(&bytes[0x104], "list.ico", 8);
    std::memset(&bytes[0x144], 'c', 40);  // cut to 32 characters
    // This name climbs out of the save's folder, so the reader leaves it empty. iconSysIconPath
    // joins folder and name into a path, so a name kept here would point elsewhere on the disk.
    std::memcpy(&bytes[0x184], "../../x.ico", 11);
    IconSys sys;
    ASSERT_TRUE(iconSysRead(bytes.data(), bytes.size(), &sys));
    EXPECT_EQ(sys.lineBreak, 16);
    EXPECT_EQ(sys.title, "A TITLE");
    EXPECT_EQ(sys.icons[0], "list.ico");
    EXPECT_EQ(sys.icons[1], std::string(32, 'c'));
    EXPECT_EQ(sys.icons[2], "");
    EXPECT_FLOAT_EQ(sys.ambient[0], 1.0f);
    EXPECT_EQ(iconSysIconPath("BASLUS-12345", sys.icons[0]), "/BASLUS-12345/list.ico");
    EXPECT_FALSE(iconSysRead(bytes.data(), 451, &sys));

    // Parent steps, both separators, drive and stream colons, Windows device names in either case
    // and with an extension, and a control character: each could make the path mean something
    // other than a file in the save's folder.
    const char* refused[] = {"..", ".", "a/b", "a\\b", "C:x", "\\\\?\\C:\\x", "NUL", "con.ico", "x\x01", "a:b"};
    for (const char* name : refused) EXPECT_FALSE(iconSysNameSafe(name)) << name;
    EXPECT_TRUE(iconSysNameSafe("icon0.ico"));
}

}  // namespace
