/*
 * Checks how text labels and 64-bit codes turn into each other, and the steps built on that:
 * making labels unique, naming race display rows, reading label files and renaming codes inside
 * table blocks. label_to_code and code_to_label are held to be inverses, so a label written out
 * for a code must give that code when read. Where no usable label exists, the code is written as #
 * and 16 hex digits. The block tests read their results back by byte offset.
 */
#include <gtest/gtest.h>

#include <map>

#include "console_images.h"
#include "game/database/console_text.h"
#include "game/database/labels.h"
#include "game/database/name_code.h"
#include "game/database/table_catalogue.h"
#include "sqlite_fixtures.h"
#include "test_bytes.h"

// A refused text leaves the output alone, so the two failing cases expect the 77 put there
// beforehand. Leading zeros do not count towards overflow: 19 zeros and a 1 give 1, while 18 F
// digits stop at the largest code. UTF-8 text becomes single bytes before hashing, so C3 A9 hashes
// as E9, and a character without such a byte hashes as '?'.
TEST(LabelToCode, LabelsHexFormsAndRefusals) {
    struct Case {
        std::string text;
        bool ok;
        uint64_t code;
    } cases[] = {
        {"", true, 0},
        {"#0000000000000001", true, 1},
        {"#1", true, 1},
        {"#" + std::string(19, '0') + "1", true, 1},
        {"#FFFFFFFFFFFFFFFFFF", true, ~0ULL},  // saturates
        {"#", false, 77},
        {"#12G", false, 77},
        {"NSX", true, nameToCode("NSX")},
        {"Caf\xC3\xA9", true, nameToCode("Caf\xE9")},
        {"\xCE\xA9", true, nameToCode("?")},
    };
    for (const Case& c : cases) {
        uint64_t code = 77;
        EXPECT_EQ(label_to_code(c.text, code), c.ok) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
}

// A mapped label is used only if it leads back to its code. 12345 is 0x3039 and "WRONG" does not
// hash to it, so the hex form is given instead.
TEST(CodeToLabel, EveryCodeComesBack) {
    LabelMap labels;
    labels[nameToCode("A_LONG_LABEL_NAME")] = "A_LONG_LABEL_NAME";
    labels[nameToCode("Caf\xE9 racer")] = "Caf\xE9 racer";
    labels[12345] = "WRONG";       // a damaged label file: its label hashes elsewhere
    labels[nameToCode("#X")] = "#X";  // would read back as a hex form
    struct Case {
        uint64_t code;
        std::string text;
    } cases[] = {
        {0, ""},
        {nameToCode("A_LONG_LABEL_NAME"), "A_LONG_LABEL_NAME"},
        {nameToCode("Caf\xE9 racer"), "Caf\xC3\xA9 racer"},
        {nameToCode("GEAR"), "GEAR"},  // short labels need no map
        {12345, "#0000000000003039"},
        {nameToCode("#X"), "#" + code_hex16(nameToCode("#X"))},
        {0xFEDCBA9876543210ULL, "#FEDCBA9876543210"},
    };
    for (const Case& c : cases) {
        std::string text = code_to_label(c.code, labels);
        EXPECT_EQ(text, c.text);
        // Starts at 1, so code 0 passes only if label_to_code really writes its output.
        uint64_t back = 1;
        ASSERT_TRUE(label_to_code(text, back));
        EXPECT_EQ(back, c.code) << text;
    }
}

// A name is taken if either its text or its code is in use. GEAR and GEAR_2 clash by text, giving
// GEAR_3, while MAP clashes by its code alone and gives MAP_2. The chosen label is entered in both
// sets, so the next call sees it.
TEST(UniqueLabel, SuffixesCountUpAndCodesAreTakenToo) {
    std::set<std::string> texts = {"GEAR", "GEAR_2"};
    std::set<uint64_t> codes;
    EXPECT_EQ(unique_label(texts, codes, "GEAR"), "GEAR_3");
    EXPECT_TRUE(texts.count("GEAR_3"));
    EXPECT_TRUE(codes.count(nameToCode("GEAR_3")));
    codes.insert(nameToCode("MAP"));
    EXPECT_EQ(unique_label(texts, codes, "MAP"), "MAP_2");
}

TEST(WellKnownLabels, AddsEighteenWithoutReplacing) {
    LabelMap labels;
    labels[nameToCode("-")] = "kept";
    well_known_labels(labels);
    // The 18 include the entry put in first.
    EXPECT_EQ(labels.size(), 18u);
    EXPECT_EQ(labels[nameToCode("-")], "kept");
    EXPECT_EQ(labels[nameToCode("RACE_MODE_LOGGER")], "RACE_MODE_LOGGER");
}

// Some pairs of type and index have a name of their own; others get the type's base name and the
// index, as 11 and 15 give TIME15. An unknown type gives TYPE and its number without the index: 30
// and 5 give TYPE30.
TEST(RaceDisplayName, ByTypeAndIndex) {
    struct Case {
        uint16_t type, index;
        const char* name;
    } cases[] = {
        {11, 0, "TIME0"}, {11, 10, "TIME"}, {11, 1, "LAP_TIMES"}, {11, 15, "TIME15"}, {8, 3, "RECORD3"},
        {8, 1, "RECORD_2ND"}, {30, 5, "TYPE30"}, {3, 0, "TACHO_SET_ONBOARD"}, {3, 65, "PANEL"}, {3, 7, "METERS7"},
        {10, 0, "MIRROR"}, {10, 2, "MIRROR2"}, {13, 1, "BATTERY"}, {13, 0, "AB_MONITOR"}, {19, 3, "GEAR_LAMP_ABOVE"},
        {19, 4, "GEAR"}, {26, 0, "TITLE"}, {26, 9, "MODE_MESSAGE"}, {0, 9, "EMPTY"}, {25, 0, "EVENTS2"},
    };
    for (const Case& c : cases) EXPECT_EQ(race_display_name(c.type, c.index), c.name) << c.type << " " << c.index;
}

TEST(RaceDisplayUnnamedCount, CountsHexFormsOfBothTables) {
    std::string db = fixtures::sqlite_from_sql(
        "CREATE TABLE RACE_DETAIL (Label); INSERT INTO RACE_DETAIL VALUES ('#0000000000000001'), ('GEAR'), ('#2');"
        "CREATE TABLE RACE_MODE (Label); INSERT INTO RACE_MODE VALUES ('#3');");
    // Two hex forms in RACE_DETAIL and one in RACE_MODE make 3; GEAR is a name and is not counted.
    EXPECT_EQ(race_display_unnamed_count(db.data(), db.size()), 3);
    std::string one = fixtures::sqlite_from_sql("CREATE TABLE RACE_MODE (Label); INSERT INTO RACE_MODE VALUES ('#3');");
    EXPECT_EQ(race_display_unnamed_count(one.data(), one.size()), 1);
    EXPECT_EQ(race_display_unnamed_count("junk", 4), 0);
}

TEST(LabelsFromIndex, OneEntryPerLabel) {
    std::string strings = fixtures::string_file({"", "NSX", "S2000"});
    // Each pair is a code and the number of its string, so code 10 takes string 1, NSX.
    std::string index = fixtures::label_index({{10, 1}, {20, 2}});
    std::vector<LabelEntry> entries;
    labels_from_index(bytes_of(index), bytes_of(strings), entries);
    ASSERT_EQ(entries.size(), 2u);
    std::map<uint64_t, std::string> got;
    for (const LabelEntry& e : entries) got[e.code] = e.label;
    EXPECT_EQ(got[10], "NSX");
    EXPECT_EQ(got[20], "S2000");
}

TEST(RaceDisplayRelabel, RenamesCodesAndResorts) {
    using fixtures::Record;
    // Modes name details in their code columns; details are renamed and the modes follow.
    std::string modes = fixtures::table_block(9, 0xFFFF, 272, {Record(272).u64(0, 100).u64(16, 7).u64(24, 8),
                                                               Record(272).u64(0, 50).u64(16, 8)});
    std::string details = fixtures::table_block(9, 0xFFFF, 40, {Record(40).u64(0, 7).u16(8, 19), Record(40).u64(0, 8).u16(8, 3)});
    // Both blocks are changed in place. Each rename pairs an old code with its new label.
    race_display_relabel(modes, details, {{100, "A_MODE"}}, {{7, "GEAR"}});
    TableBlock m, d;
    ASSERT_TRUE(table_block_read(bytes_of(modes), m));
    ASSERT_TRUE(table_block_read(bytes_of(details), d));
    EXPECT_EQ(m.version, 9);
    EXPECT_EQ(m.id, 0xFFFF);
    auto u64 = [](const std::string& s, size_t at) { return read_u64_le(reinterpret_cast<const uint8_t*>(s.data()) + at); };
    uint64_t gear = nameToCode("GEAR"), mode = nameToCode("A_MODE");
    // Sorted by code: 8 before GEAR's code, 50 before A_MODE's.
    EXPECT_EQ(u64(details, 16), 8u);
    // Records follow a 16-byte head, so the second 40-byte detail starts at 56.
    EXPECT_EQ(u64(details, 56), gear);
    EXPECT_EQ(u64(modes, 16), 50u);
    EXPECT_EQ(u64(modes, 16 + 272), mode);
    // The mode's reference to detail 7 became GEAR's code, while its reference to 8 stays, as 8
    // was not renamed.
    EXPECT_EQ(u64(modes, 16 + 272 + 16), gear);
    EXPECT_EQ(u64(modes, 16 + 272 + 24), 8u);

    // Empty rename lists still sort.
    std::string unsorted = fixtures::table_block(1, 0xFFFF, 40, {Record(40).u64(0, 9), Record(40).u64(0, 3)});
    std::string modesCopy = modes;
    race_display_relabel(modesCopy, unsorted, {}, {});
    EXPECT_EQ(u64(unsorted, 16), 3u);
}
