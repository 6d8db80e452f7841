/*
 * Checks the hash that turns an id into its 64-bit code, the way back for short printable labels,
 * and the splitting of race codes into a type and a number. The hash starts from the sum of the
 * bytes, then for each byte rotates left by 7 bits and adds it. Stored codes depend on these exact
 * values.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/database/name_code.h"

// For "A" the start is 65, and 65 * 128 + 65 = 8385. An empty id has nothing to add and stays 0.
TEST(NameCode, KnownIdsGiveTheirCodes) {
    struct Case {
        const char* id;
        uint64_t code;
    } cases[] = {
        {"", 0},
        {"A", 8385},
        {"abc", 618164579},
        {"-", 5805},
        {"-----", 7743115843245ULL},
    };
    for (const Case& c : cases) EXPECT_EQ(nameToCode(c.id), c.code) << c.id;
}

TEST(NameCode, HighBytesCountUnsignedAndLongIdsRotateAllBits) {
    // Reference: the sum start and a true 64-bit rotation, computed the slow way.
    auto reference = [](const std::string& s) {
        uint64_t code = 0;
        for (unsigned char b : s) code += b;
        code &= 0xFFFF;
        // The top 7 bits come back in at the bottom, so long ids lose none of them.
        for (unsigned char b : s) code = ((code << 7) | (code >> 57)) + b;
        return code;
    };
    const std::string ids[] = {"\xE9t\xE9", std::string(40, '\xFF'), "RACE_MODE_MAX_SPEED_CHALLENGE", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"};
    for (const std::string& id : ids) {
        EXPECT_EQ(nameToCode(id.c_str()), reference(id));
        EXPECT_EQ(label_code(id), reference(id));
    }
    // One byte of 255 gives 32895; read as signed it would count as -1.
    EXPECT_EQ(nameToCode("\xFF"), 255u * 128 + 255);
    // A label with an embedded NUL counts every byte.
    EXPECT_NE(label_code(std::string("a\0b", 3)), nameToCode("a"));
}

// The text is worked out from the code alone, without a label map. Nine characters or a tab give
// an empty text.
TEST(ShortLabel, PrintableLabelsUpToEightCharactersComeBack) {
    for (const char* label : {"00000", "-", "A", "abc", "GEAR", "R34_GTR", "~ ~ ~ ~"}) {
        EXPECT_EQ(short_label(nameToCode(label)), label);
    }
    EXPECT_EQ(short_label(0), "");
    EXPECT_EQ(short_label(nameToCode("NINECHARS")), "");
    EXPECT_EQ(short_label(nameToCode("a\tb")), "");
}

#include "game/database/race_names.h"

// The number counts from 0: AT05 gives 4 and GXX_e_0512 gives 11, from its last two digits. Codes
// without one give -1, and unknown, empty or null codes give type 0.
TEST(RaceNames, TypeAndNumberOfARaceCode) {
    struct Case {
        const char* code;
        int type, number;
    } cases[] = {
        {"AT05", 3, 4},       {"ATA", 4, -1},      {"A2", 2, -1},        {"AECT0001", 1, -1},
        {"LIB0001", 11, 0},   {"L0B0003", 9, 2},   {"LIA0008", 12, 7},   {"L0A0001", 10, 0},
        {"L0S0002", 13, 1},   {"L0R0001", 14, 0},  {"GXX_e_0012", 5, -1}, {"GXX_e_0512", 6, 11},
        {"E0010001", 7, -1},  {"D0010001", 8, -1}, {"M400", 15, -1},      {"M1000", 16, -1},
        {"MMAX", 17, -1},     {"X123", 0, -1},     {"", 0, -1},           {"L", 0, -1},
    };
    for (const Case& c : cases) {
        // 99 is in no expected result, so an output left unwritten shows up.
        int type = 99, number = 99;
        race_name_split(c.code, &type, &number);
        EXPECT_EQ(type, c.type) << c.code;
        EXPECT_EQ(number, c.number) << c.code;
    }
    int type = 99, number = 99;
    race_name_split(nullptr, &type, &number);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(number, -1);
}
