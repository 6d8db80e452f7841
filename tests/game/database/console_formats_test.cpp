/*
 * Feeds byte images built by the fixtures to the readers of table blocks, paramdb, string and
 * label files, car colours and realtime texts, and checks that padding bytes are zero. The refusal
 * tests share a pattern: build a good image, damage one spot, and expect false, often with an
 * exact error text. The patched offsets follow each format's layout, so a layout change in the
 * fixtures has to be followed here.
 */
#include <gtest/gtest.h>

#include "console_images.h"
#include "game/database/console_formats.h"
#include "game/database/table_catalogue.h"
#include "test_bytes.h"

using fixtures::Record;

// Rows come back as positions in the image: after a 16-byte head, 24-byte records start at 16 and
// 16 + 24 = 40. A record size of 4 passes while there are no rows and fails with one.
TEST(TableBlockRead, ChecksSizeMagicAndRecordArea) {
    std::string good = fixtures::table_block(2087, 7, 24, {Record(24).u64(0, 1), Record(24).u64(0, 2)});
    TableBlock block;
    ASSERT_TRUE(table_block_read(bytes_of(good), block));
    EXPECT_EQ(block.version, 2087);
    EXPECT_EQ(block.id, 7);
    EXPECT_EQ(block.recordSize, 24);
    EXPECT_EQ(block.records, (std::vector<size_t>{16, 40}));

    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"short", good.substr(0, 15), false},
        {"wrong magic", fixtures::with_byte(good, 0, 'X'), false},
        {"records cut", fixtures::truncated(good, good.size() - 1), false},
        {"no rows, record size 4", fixtures::table_block(1, 0, 4, {}), true},
        {"one row, record size 4", fixtures::table_block(1, 0, 4, {Record(4)}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(table_block_read(bytes_of(c.bytes), block), c.valid) << c.what;
}

TEST(ParamdbRead, RefusesEachDefectWithItsText) {
    std::string good = fixtures::paramdb({fixtures::table_block(1, 0, 8, {Record(8).u64(0, 5)}), fixtures::table_block(1, 1, 8, {})});
    std::vector<ParamdbBlock> blocks;
    uint32_t magic = 0;
    std::string error;
    ASSERT_TRUE(paramdb_read(bytes_of(good), blocks, magic, error));
    EXPECT_EQ(magic, kMagicQZPK);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].block.records.size(), 1u);
    EXPECT_EQ(blocks[1].start % 8, 0u);

    // The fourth magic byte may be K or k, and the caller learns which; a Q there is refused
    // below.
    std::string lower = fixtures::paramdb({fixtures::table_block(1, 0, 8, {})}, "QZPk");
    ASSERT_TRUE(paramdb_read(bytes_of(lower), blocks, magic, error));
    EXPECT_EQ(magic, kMagicQZPk);

    const auto* p = reinterpret_cast<const uint8_t*>(good.data());
    // Index words are relative to the base held at offset 8, so this sum is the file position of
    // block 0.
    size_t first = read_u32_le(p + 16) + read_u32_le(p + 8);
    // Two tables need 16 + 4 * 3 = 28 bytes of head and index, so a cut to 24 fails. The word at
    // 20 is the index entry of table 1, which is why that error names table 1.
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"short head", good.substr(0, 15), "not a paramdb (no QZPK head)"},
        {"wrong magic", fixtures::with_byte(good, 3, 'Q'), "not a paramdb (no QZPK head)"},
        {"too many tables", fixtures::with_u32(good, 4, 257), "paramdb's table index runs past the file"},
        // 16 + 4n bytes exactly: one word more is needed.
        {"index without its last word", good.substr(0, 16 + 4 * 2), "paramdb's table index runs past the file"},
        {"block past the end", fixtures::with_u32(good, 20, 0x100000), "paramdb table 1 is not a QZRB block"},
        {"block damaged", fixtures::with_byte(good, first, 'X'), "paramdb table 0 is not a QZRB block"},
        {"block cut", good.substr(0, good.size() - 1), "paramdb table 1 is not a QZRB block"},
    };
    for (const Case& c : cases) {
        // Neighbouring cases expect the same text, so a leftover message could hide a missing one.
        error.clear();
        EXPECT_FALSE(paramdb_read(bytes_of(c.bytes), blocks, magic, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(StringFileRead, ReadsStringsWithoutTrailingNulsAndRefusesDamage) {
    std::string good = fixtures::string_file({"", "abc", "x"}, 0xFFFF, true);
    std::vector<std::string> strings;
    ASSERT_TRUE(string_file_read(bytes_of(good), strings));
    EXPECT_EQ(strings, (std::vector<std::string>{"", "abc", "x"}));
    // The explicit length keeps both nuls, which a plain C string would lose, so the reader has
    // something to strip.
    std::string ends_in_nul = fixtures::string_file({std::string("ab\0\0", 4)});
    ASSERT_TRUE(string_file_read(bytes_of(ends_in_nul), strings));
    EXPECT_EQ(strings, (std::vector<std::string>{"ab"}));

    // As a count, 0x3FFFFFFC makes 16 + 4 * n exactly 2^32, which is 0 in 32 bits, so a bound
    // worked out in that width would let it through. The cut at 16 + 4 * 2 leaves two of the three
    // index words.
    for (const std::string& bad : {good.substr(0, 15), fixtures::with_byte(good, 0, 'X'), fixtures::with_u32(good, 4, 0x3FFFFFFC),
                                   good.substr(0, 16 + 4 * 2), fixtures::with_u32(good, 16, uint32_t(good.size() - 1)),
                                   good.substr(0, good.size() - 2)}) {
        EXPECT_FALSE(string_file_read(bytes_of(bad), strings));
    }
}

TEST(LabelFileRead, ReadsLabelsAndIgnoresWhatItCannotUse) {
    std::string strings = fixtures::string_file({"", "NSX", "S2000"});
    // Each pair is a code and a string number. Code 30 asks for string 9 of a file with three, so
    // it is dropped, and the repeated code 10 adds nothing, which leaves 2 labels.
    std::string index = fixtures::label_index({{10, 1}, {20, 2}, {10, 2}, {30, 9}});
    LabelMap labels;
    label_file_read(bytes_of(index), bytes_of(strings), labels);
    EXPECT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[10], "NSX");  // the first entry of a code wins
    EXPECT_EQ(labels[20], "S2000");

    // One map serves all three calls below, so it must still be empty after the two damaged
    // inputs.
    LabelMap none;
    label_file_read(bytes_of(fixtures::with_byte(index, 0, 'X')), bytes_of(strings), none);
    label_file_read(bytes_of(index), bytes_of(strings.substr(0, 10)), none);
    EXPECT_TRUE(none.empty());
    // An entry cut by the end of the file stops the reading quietly.
    label_file_read(bytes_of(index.substr(0, 8 + 16 + 8)), bytes_of(strings), none);
    // The cut leaves an 8-byte head, one whole 16-byte entry and half of the next, so just code 10
    // gets in.
    EXPECT_EQ(none.size(), 1u);
}

TEST(CarcolorRead, ReadsListsAndTheColourTable) {
    std::string good = fixtures::carcolor({{0x1122334455667788ULL, 4, {1, 2}}, {5, 6, {1}}}, {{1, 0, 1, 0x102030}, {2, 2, 3, 0}});
    CarColorData data;
    std::string error;
    ASSERT_TRUE(carcolor_read(bytes_of(good), data, error)) << error;
    ASSERT_EQ(data.cars.size(), 2u);
    EXPECT_EQ(data.cars[0].colours, (std::vector<uint32_t>{1, 2}));
    // An offset of 6 reads from 4 past the list area's count word.
    EXPECT_EQ(data.cars[1].colours, (std::vector<uint32_t>{1}));
    ASSERT_EQ(data.colours.size(), 2u);
    EXPECT_EQ(data.colours[0].swatch, 0x102030u);
}

TEST(CarcolorRead, RefusesEachDefectWithItsText) {
    std::string good = fixtures::carcolor({{0x1122334455667788ULL, 4, {1, 2}}}, {{1, 0, 1, 0}});
    // The word at 16 is the colour table's start, and the table opens with its row count; writing
    // 2 there claims a row the file does not hold.
    uint32_t table = read_u32_le(reinterpret_cast<const uint8_t*>(good.data()) + 16);
    // The head takes 24 bytes, so the car's 8-byte code lies at 24 and the patched word at 32
    // follows it. A colour table starting 3 bytes before the end has no room for its 4-byte count.
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"short", good.substr(0, 23), "carcolor.db is not one (no KZQX head)"},
        {"magic", fixtures::with_byte(good, 0, 'k'), "carcolor.db is not one (no KZQX head)"},
        {"word 4", fixtures::with_u32(good, 4, 1), "carcolor.db: its header's word 4 is not 0"},
        {"car entries", fixtures::with_u32(good, 8, 1000), "carcolor.db: its parts run past the file"},
        {"list area", fixtures::with_u32(good, 12, uint32_t(good.size())), "carcolor.db: its parts run past the file"},
        {"colour table start", fixtures::with_u32(good, 16, uint32_t(good.size() - 3)), "carcolor.db: its parts run past the file"},
        {"colour table", fixtures::with_u32(good, table, 2), "carcolor.db: its colour table runs past the file"},
        {"car list", fixtures::with_u32(good, 32, 100), "carcolor.db: car 1122334455667788's colours run past the file"},
    };
    CarColorData data;
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(carcolor_read(bytes_of(c.bytes), data, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(RealtimeRead, ReadsNamesAndTextsPerLanguage) {
    std::string good = fixtures::realtime(3, {"menu_ok", "menu_no"}, {{"OK", "NO"}, {"Oui", "Non"}}, 16);
    RealtimeTexts texts;
    std::string error;
    ASSERT_TRUE(realtime_read(bytes_of(good), texts, error)) << error;
    EXPECT_EQ(texts.version, 3u);
    EXPECT_EQ(texts.names, (std::vector<std::string>{"menu_ok", "menu_no"}));
    ASSERT_EQ(texts.languages.size(), 2u);
    EXPECT_EQ(texts.languages[1], (std::vector<std::string>{"Oui", "Non"}));

    std::string empty = fixtures::realtime(1, {}, {}, 0);
    ASSERT_TRUE(realtime_read(bytes_of(empty), texts, error));
    // The same object held two languages a moment ago, so the reader has to drop old results. A
    // block size of 0 is accepted here because there are no entries; with two entries it is
    // refused below.
    EXPECT_TRUE(texts.languages.empty());
}

TEST(RealtimeRead, RefusesEachDefectWithItsText) {
    std::string good = fixtures::realtime(3, {"a", "b"}, {{"x", "y"}}, 8);
    // After a 20-byte head, each entry is a name offset and a text offset: 20 and 24 for entry 0,
    // 28 and 32 for entry 1. A count of 0x1FFFFFFE makes 20 + 8 * n wrap to 4 in 32 bits. Text
    // offset 8 is the first byte beyond an 8-byte block.
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"short", good.substr(0, 19), "not a realtime.dat (no MLTX head)"},
        {"magic", fixtures::with_byte(good, 1, 'X'), "not a realtime.dat (no MLTX head)"},
        {"count", fixtures::with_u32(good, 12, 0x1FFFFFFE), "realtime.dat: its index runs past the file"},
        {"index", fixtures::with_u32(good, 12, 1000), "realtime.dat: its index runs past the file"},
        {"first block", fixtures::with_u32(good, 8, uint32_t(good.size() + 1)), "realtime.dat: its index runs past the file"},
        {"block size 0", fixtures::with_u32(good, 16, 0), "realtime.dat: its index runs past the file"},
        {"name", fixtures::with_u32(good, 28, uint32_t(good.size())), "realtime.dat: entry 1 points past the file"},
        {"text", fixtures::with_u32(good, 24, 8), "realtime.dat: entry 0 points past the file"},
    };
    RealtimeTexts texts;
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(realtime_read(bytes_of(c.bytes), texts, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(RealtimeRead, CountsAreBoundedByWhatTheFileCanHold) {
    // Every text of every block needs a byte of the file.
    // 21 KB: 2,000 entries, then language blocks of 1 byte: 4,980 blocks, 10 million texts.
    std::string crafted = fixtures::realtime(1, {}, {}, 0);
    crafted.resize(21000, '\0');
    // Blocks start at 20 + 16,000 = 16,020, leaving 4,980 bytes. The index and the blocks each
    // fit; it is the product, 4,980 * 2,000 = 9,960,000 texts against 21,000 bytes, that has to be
    // refused.
    crafted = fixtures::with_u32(crafted, 8, 20 + 8 * 2000);
    crafted = fixtures::with_u32(crafted, 12, 2000);
    crafted = fixtures::with_u32(crafted, 16, 1);
    RealtimeTexts texts;
    std::string error;
    EXPECT_FALSE(realtime_read(bytes_of(crafted), texts, error));
    EXPECT_EQ(error, "realtime.dat: more texts than the file can hold");
    // The refusal has to come before texts are stored, so the first language, if there is one,
    // must hold none.
    EXPECT_TRUE(texts.languages.empty() || texts.languages[0].empty());
}

TEST(PaddingCheck, AnyNonZeroPaddingByteRefusesTheTable) {
    const TableDescription& brakeController = db_table_schemas()[1];
    std::string record(32, '\0');
    // This is label 1 in little-endian order, which the error prints as a 16-digit row name.
    record[0] = 1;
    // The vector points into the string, so the later write to record[26] is seen without
    // rebuilding it; growing the string could leave the pointer dangling.
    std::vector<const uint8_t*> records = {reinterpret_cast<const uint8_t*>(record.data())};
    std::string error;
    EXPECT_TRUE(padding_check(brakeController, records, error));
    record[26] = 7;
    EXPECT_FALSE(padding_check(brakeController, records, error));
    EXPECT_EQ(error, "BRAKECONTROLLER: padding byte 0x1A is not 0 (row 0000000000000001): the schema does not fit");
}
