/*
 * Checks the card's name, path, listing, time and size rules on fixed inputs, without creating
 * files. The path and pattern tests walk tables of cases and print the input that fails. Card
 * names are resolved below one slot folder, full paths are tested for lying below it, and times
 * and sizes are converted between the host's units and the card's.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/memcard/memcard_files.h"

namespace {
// The trailing backslash matters: expected paths are this string with the relative part appended
// directly, and it keeps "card10" from counting as "card1".
const std::string k_slot = "C:\\Kz\\saves\\Main\\card1\\";
}

// Separators at either end are dropped and inner ones become backslashes, so "DIR/" gives "DIR".
// Both "" and "/" resolve to the slot folder itself.
TEST(MemcardPath, CardNamesMapUnderTheSlot) {
    struct Case {
        const char* name;
        const char* relative;
    } cases[] = {
        {"/BASLUS-00000GAMEDATA/data", "BASLUS-00000GAMEDATA\\data"},
        {"\\\\DIR\\FILE", "DIR\\FILE"},
        {"DIR/", "DIR"},
        {"", ""},
        {"/", ""},
        {"icon.sys", "icon.sys"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(memcard_card_path(k_slot, c.name, &out)) << c.name;
        EXPECT_EQ(out, k_slot + c.relative) << c.name;
    }
}

// One bad component refuses the whole name: "DIR/../../x" fails although it starts with a valid
// folder. An empty component in the middle ("DIR//x") is refused, while doubled separators at the
// front are accepted by the test above.
TEST(MemcardPath, HostileNamesRefused) {
    const char* names[] = {
        "..",           "/../card2/x",      "DIR/../../x",  "DIR\\..",         "./x",
        "C:\\Windows",  "C:x",              "x:stream",     "DIR/file::$DATA", "\\\\?\\C:\\x",
        "DIR//x",       "...",              ". .",          "dot.",            "blank ",
        "CON",          "dir/nul.txt",      "COM1",         "LPT0.x",          "con .a",
        "a\tb",         "a\nb",             "a<b",          "a|b",             "a?",
        "a*",           "a\"b",
    };
    for (const char* name : names) {
        // The marker text shows that a refused name leaves the caller's string unchanged.
        std::string out = "untouched";
        EXPECT_FALSE(memcard_card_path(k_slot, name, &out)) << name;
        EXPECT_EQ(out, "untouched") << name;
    }
    std::string out;
    EXPECT_FALSE(memcard_card_path("", "x", &out));  // no card: nothing resolves
}

TEST(MemcardPath, RenameTargetsAreBareNames) {
    // Stricter than a card path: the empty name and any separator are refused too. "COM0x" passes
    // below because the letter after the digit makes it an ordinary name.
    for (const char* bad : {"", "..", "a/b", "a\\b", "C:", "x:y", "NUL", "..\\x", "end.", "a\x01"}) {
        EXPECT_FALSE(memcard_entry_name_ok(bad)) << bad;
    }
    for (const char* good : {"GAMEDATA", "icon.sys", "a b", ".hidden", "COM0x"}) {
        EXPECT_TRUE(memcard_entry_name_ok(good)) << good;
    }
}

TEST(MemcardPath, ResolvedPathsStayUnder) {
    struct Case {
        std::string path;
        bool under;
    } cases[] = {
        {k_slot, true},
        {k_slot + "a\\b", true},
        {"c:\\kz\\SAVES\\main\\CARD1\\x", true},  // letter case ignored
        {"C:/Kz/saves/Main/card1/x", true},
        {k_slot + "a\\..\\b", true},
        {k_slot + "..\\card2\\x", false},
        {k_slot + "a\\..\\..\\x", false},
        {k_slot + "x:stream", false},
        {"C:\\Kz\\saves\\Main\\card10\\x", false},
        {"C:\\Kz\\saves\\Main\\card1", false},
        {"D:\\other", false},
    };
    // Dot-dot steps count by where they end: "a\..\b" stays in the slot, "a\..\..\x" leaves it.
    // The slot folder passes only with its trailing separator.
    for (const Case& c : cases) EXPECT_EQ(memcard_path_under(k_slot, c.path), c.under) << c.path;
    EXPECT_FALSE(memcard_path_under("", "x"));
}

// A "?" takes exactly one character and a "*" any run, even an empty one. The whole name must
// match, so "a*b*c" refuses "abcb" for its last letter.
TEST(MemcardListing, PatternMatchIgnoresCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"A?C*", "abcd", true}, {"A?C*", "ABC", true}, {"A?C*", "AC", false}, {"*", "", true},
        {"*", "anything", true}, {"", "", true},      {"", "x", false},      {"*.ico", "list.ICO", true},
        {"*.ico", "list.icon", false}, {"a*b*c", "aXXbYYbc", true}, {"a*b*c", "abcb", false}, {"???", "ab", false},
    };
    for (const Case& c : cases) EXPECT_EQ(memcard_pattern_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(MemcardListing, LongNamesAreCut) {
    memcard_dir_entry entry{};
    memcard_entry_set_name(&entry, std::string(40, 'n'));
    EXPECT_EQ(std::string(entry.name), std::string(31, 'n'));
    // The shorter name must end with its own terminator, or the 31 letters written before would
    // show behind it.
    memcard_entry_set_name(&entry, "short");
    EXPECT_STREQ(entry.name, "short");
}

TEST(MemcardTime, NineHoursAheadOfUtc) {
    // date -u -d '2001-02-03 04:05:06' +%s gives 981173106.
    memcard_time t = memcard_time_from_utc(981173106);
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 3);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 5);
    EXPECT_EQ(t.second, 6);
    EXPECT_EQ(t.reserved, 0);
    // 2000-12-31 20:00:00 UTC (978292800) is already New Year on the card.
    t = memcard_time_from_utc(978292800);
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 5);
    int64_t back = 0;
    ASSERT_TRUE(memcard_time_to_utc(t, &back));
    EXPECT_EQ(back, 978292800);
    // A leap day is a date; 29 February of 2100 and month 13 are not.
    memcard_time leap{0, 0, 0, 0, 29, 2, 2024};
    ASSERT_TRUE(memcard_time_to_utc(leap, &back));
    // Midnight on the card is 15:00 UTC the day before, hence the 9 x 3600 = 32400 seconds taken
    // off.
    EXPECT_EQ(back, 1709164800 - 32400);  // date -u -d 2024-02-29 +%s
    // 2100 divides by 100 but not by 400, so it has no leap day.
    memcard_time bad{0, 0, 0, 0, 29, 2, 2100};
    EXPECT_FALSE(memcard_time_to_utc(bad, &back));
    memcard_time month13{0, 0, 0, 0, 1, 13, 2024};
    EXPECT_FALSE(memcard_time_to_utc(month13, &back));
    memcard_time hour24{0, 0, 0, 24, 1, 1, 2024};
    EXPECT_FALSE(memcard_time_to_utc(hour24, &back));
}

TEST(MemcardClusters, CountedInWholeKilobytes) {
    EXPECT_EQ(memcard_file_clusters(0), 0);
    EXPECT_EQ(memcard_file_clusters(1), 1);
    EXPECT_EQ(memcard_file_clusters(1024), 1);
    EXPECT_EQ(memcard_file_clusters(1025), 2);
    // The low 32 bits of this size are all zero, so a size cut to 32 bits would count 0 clusters.
    EXPECT_EQ(memcard_file_clusters(uint64_t(5) << 32), int64_t(5) << 22);  // whole 64-bit size
    // An empty card: "." and ".." take one cluster, 7999 free.
    EXPECT_EQ(memcard_free_from_used(memcard_dir_clusters(0)), 7999);
    EXPECT_EQ(memcard_dir_clusters(1), 2);  // three entries, two to a cluster: a second one begun
    EXPECT_EQ(memcard_dir_clusters(2), 2);
    EXPECT_EQ(memcard_dir_clusters(3), 3);
    // Extending a 1000-byte file to 1025 bytes needs one more cluster; inside the file, none.
    EXPECT_EQ(memcard_write_needs(1000, 25, 1000), 1);
    EXPECT_EQ(memcard_write_needs(0, 1000, 1000), 0);
    EXPECT_EQ(memcard_write_needs(0, 2048, 0), 2);
    // 9000 is more than the 8000 clusters a card has.
    EXPECT_EQ(memcard_free_from_used(9000), 0);  // never below 0
}
