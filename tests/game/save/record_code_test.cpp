// The race record code read back by an independent reader: SAFER SK-128 decryption of the
// sliding windows, the CRC and keyed checks, the check digit and the fields' bit layout.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "base/data/bignum.h"
#include "base/data/inflate_base.h"
#include "game/save/record_code.h"

namespace {

using Fields = std::array<uint32_t, kRecordCodeFields>;
// The widths add up to 80 bits, which with the 16 check bits in front fill the 12-byte block
// exactly. The order is the packing order, so changing one width moves every field after it.
constexpr int kWidths[kRecordCodeFields] = {5, 9, 8, 1, 12, 12, 3, 22, 4, 4};

// Undoes the step that turns (x, y) into (2x + y, x + y) modulo 256. The second line needs the x
// just restored: 11 and 8 give x = 3, then y = 8 - 3 = 5.
void unpht(uint8_t& x, uint8_t& y) {
    x = uint8_t(x - y);
    y = uint8_t(y - x);
}

// SAFER SK decryption of one block under a schedule made by safer_key_schedule.
void decryptBlock(uint8_t* block, const uint8_t* tables, const uint8_t* schedule) {
    const uint8_t* log = tables;
    const uint8_t* exp = tables + 256;
    const int rounds = schedule[0];
    uint8_t v[8];
    std::memcpy(v, block, 8);
    // The schedule holds one byte for the number of rounds, 16 key bytes per round and 8 more for
    // the closing key layer, which has to come off first.
    const uint8_t* last = schedule + 1 + 16 * rounds;
    auto unmix = [&](const uint8_t* k) {
        for (int i : {0, 3, 4, 7}) v[i] ^= k[i];
        for (int i : {1, 2, 5, 6}) v[i] = uint8_t(v[i] - k[i]);
    };
    unmix(last);
    for (int round = rounds - 1; round >= 0; --round) {
        const uint8_t* k = schedule + 1 + 16 * round;
        const uint8_t* l = k + 8;
        // The letters also undo a byte shuffle: v[1] is read as e and goes back to position 4.
        // Reading the bytes in plain order would pair the wrong ones in the three layers below.
        uint8_t a = v[0], e = v[1], b = v[2], f = v[3], c = v[4], g = v[5], d = v[6], h = v[7];
        unpht(a, e), unpht(b, f), unpht(c, g), unpht(d, h);
        unpht(a, c), unpht(e, g), unpht(b, d), unpht(f, h);
        unpht(a, b), unpht(c, d), unpht(e, f), unpht(g, h);
        v[0] = log[uint8_t(a - l[0])];
        v[1] = exp[uint8_t(b ^ l[1])];
        v[2] = exp[uint8_t(c ^ l[2])];
        v[3] = log[uint8_t(d - l[3])];
        v[4] = log[uint8_t(e - l[4])];
        v[5] = exp[uint8_t(f ^ l[5])];
        v[6] = exp[uint8_t(g ^ l[6])];
        v[7] = log[uint8_t(h - l[7])];
        unmix(k);
    }
    std::memcpy(block, v, 8);
}

// Takes n bits from a bit offset, lowest bit first and across byte borders. Offset 4 with n = 12
// on the bytes A0 3C gives A from the first byte with 3C above it: 0x3CA.
uint32_t bitsAt(const uint8_t* bytes, int offset, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value |= uint32_t((bytes[(offset + i) / 8] >> ((offset + i) % 8)) & 1) << i;
    return value;
}

// The fields of a 30-digit code made at the stamp, or nothing when a check refuses it.
std::optional<Fields> readCode(const std::string& code, uint32_t stamp) {
    if (code.size() != 30) return std::nullopt;
    uint32_t a = 0xFFFFFFFFu;
    // The sum takes character codes, not digit values, and wraps at 32 bits.
    for (size_t i = 1; i < code.size(); ++i) a = a * 3 + uint8_t(code[i]);
    if (code[0] != char('0' + a % 10)) return std::nullopt;
    uint8_t block[12] = {};
    for (size_t i = 1; i < code.size(); ++i) {
        unsigned carry = unsigned(code[i] - '0');
        // Multiplies the little-endian 96-bit number by ten and adds the digit. A carry left after
        // the last byte means a number above 96 bits, which 29 digits can express.
        for (uint8_t& byte : block) {
            const unsigned v = byte * 10u + carry;
            byte = uint8_t(v);
            carry = v >> 8;
        }
        if (carry) return std::nullopt;
    }
    uint8_t tables[512], schedule[kSaferScheduleSize];
    safer_tables(tables);
    safer_key_schedule(schedule, tables, kRecordCodeKey, kRecordCodeKey + 8, 13);
    // The 8-byte windows start at bytes 0 to 4 and overlap, so the one encrypted last has to be
    // decrypted first.
    for (int p = 4; p >= 0; --p) decryptBlock(block + p, tables, schedule);
    const uint32_t keyedBits = bitsAt(block, 0, 4), crcBits = bitsAt(block, 4, 12);
    uint8_t cleared[12];
    std::memcpy(cleared, block, 12);
    // The CRC is taken with its own 12 bits at zero but with the keyed bits in place, so byte 0
    // keeps its lower half.
    cleared[0] &= 0x0F;
    cleared[1] = 0;
    const uint32_t c = GZIP::crc32(cleared, 12);
    if ((((c >> 12) ^ (c >> 24) ^ c) & 0xFFF) != crcBits) return std::nullopt;
    const uint32_t keyed = record_code_keyed_hash(tables, stamp, nullptr);
    // XORs the eight hex digits of the hash into one: 0x12345678 folds to 8.
    uint32_t fold = 0;
    for (int i = 0; i < 8; ++i) fold ^= (keyed >> (4 * i)) & 0xF;
    if (fold != keyedBits) return std::nullopt;
    Fields fields{};
    int offset = 16;
    for (int i = 0; i < kRecordCodeFields; ++i) {
        fields[size_t(i)] = bitsAt(block, offset, kWidths[i]);
        offset += kWidths[i];
    }
    return fields;
}

std::string make(const Fields& fields, uint32_t stamp, int length = 30) {
    char out[32] = {};
    record_code_make(fields.data(), stamp, out, length);
    return out;
}

TEST(RecordCode, ReadsBackToTheSameResult) {
    const Fields cases[] = {
        {0, 123, 45, 1, 280, 1250, 0, 83456, 3, 4},        // a time trial lap
        {0, 511, 255, 1, 4095, 4095, 3, 0x3FFFFF, 15, 15},  // every field full
        {0, 0, 0, 0, 0, 0, 2, 0, 12, 12},                   // a licence test on dirt
    };
    for (const Fields& fields : cases) {
        const std::string code = make(fields, 0x5F3E1234u);
        ASSERT_EQ(code.size(), 30u);
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
        const std::optional<Fields> back = readCode(code, 0x5F3E1234u);
        ASSERT_TRUE(back.has_value()) << code;
        EXPECT_EQ(*back, fields) << code;
    }
}

TEST(RecordCode, AWideValueIsCutAndLeavesItsNeighbours) {
    // Each value keeps only its low bits: 0x3FF becomes 0x1FF in 9 bits, 29 becomes 13 in 4 bits,
    // and 0x400001 becomes 1 in 22 bits. The values that fit must come back untouched.
    const Fields wide = {0, 0x3FF, 7, 2, 1, 2, 9, 0x400001, 29, 5};
    const Fields cut = {0, 0x1FF, 7, 0, 1, 2, 1, 1, 13, 5};
    const std::optional<Fields> back = readCode(make(wide, 77), 77);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, cut);
}

TEST(RecordCode, AChangedCodeIsRefused) {
    const Fields fields = {0, 200, 31, 1, 350, 1180, 1, 95432, 5, 6};
    const std::string code = make(fields, 1000);
    for (size_t i = 0; i < code.size(); ++i) {
        std::string changed = code;
        // A 9 turns into a 0, so the text stays all digits and the refusal has to come from a
        // check. Index 0 spoils the check digit, the other indexes the number.
        changed[i] = char('0' + (code[i] - '0' + 1) % 10);
        EXPECT_FALSE(readCode(changed, 1000).has_value()) << "digit " << i;
    }
    // A changed number with its check digit made again still fails the CRC check.
    std::string changed = code;
    changed[29] = char('0' + (code[29] - '0' + 1) % 10);
    uint32_t a = 0xFFFFFFFFu;
    for (size_t i = 1; i < changed.size(); ++i) a = a * 3 + uint8_t(changed[i]);
    changed[0] = char('0' + a % 10);
    EXPECT_FALSE(readCode(changed, 1000).has_value());
}

TEST(RecordCode, TheStampChangesTheCode) {
    const Fields fields = {0, 10, 20, 0, 100, 900, 0, 60000, 1, 1};
    int differing = 0;
    for (uint32_t stamp = 1; stamp <= 16; ++stamp) {
        // Stamps whose hashes fold to the same 4 bits give identical codes, so not all 16 need to
        // differ.
        if (make(fields, stamp) != make(fields, 0)) ++differing;
        EXPECT_EQ(readCode(make(fields, stamp), stamp), fields);
    }
    // The 4-bit keyed check follows the stamp: most stamps give another code.
    EXPECT_GE(differing, 10);
}

TEST(RecordCode, TwentyNineDigitsAreTheNumberAlone) {
    const Fields fields = {0, 1, 2, 1, 3, 4, 1, 5, 6, 7};
    const std::string full = make(fields, 9), bare = make(fields, 9, 29);
    ASSERT_EQ(bare.size(), 29u);
    EXPECT_EQ(full.substr(1), bare);
}

}  // namespace
