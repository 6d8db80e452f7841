/*
 * Checks little-endian byte-array arithmetic, the bit field insert and the SAFER cipher. Numbers
 * go through a machine integer or decimal text and back, so the code under test is compared with a
 * second way of getting the same result; the bit fields and the cipher are held to fixed answers.
 * The random generators have fixed seeds, so a failure repeats. For the cipher the order matters:
 * the tables first, then the key schedule made from them, then encryption with both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/data/bignum.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The first pair of digits becomes byte 0, and an odd last digit is dropped.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Decimal text back to a little-endian number (multiply by ten and add), for round trips.
Bytes fromDecimal(const std::string& text, int length) {
    // The result is kept modulo 256 to the length, as a carry out of the last byte is lost. "258"
    // in two bytes goes 2, 25, 258 and ends as {0x02, 0x01}.
    Bytes n(size_t(length), 0);
    for (char c : text) {
        unsigned carry = unsigned(c - '0');
        for (auto& byte : n) {
            unsigned v = byte * 10u + carry;
            byte = uint8_t(v);
            carry = v >> 8;
        }
    }
    return n;
}

Bytes fromU64(uint64_t v, int length) {
    Bytes out(size_t(length), 0);
    // The bound of 8 keeps the shift below 64 bits; bytes past it stay zero, and a shorter length
    // cuts off the high bytes.
    for (int i = 0; i < length && i < 8; ++i) out[size_t(i)] = uint8_t(v >> (8 * i));
    return out;
}

}  // namespace

TEST(Bignum, DecimalTextWithAndWithoutFill) {
    Bytes n = {0x02, 0x01};  // 258
    char text[16];
    std::memset(text, '#', sizeof text);
    // The '#' after the digits must survive: the text gets no terminator.
    EXPECT_EQ(bignum_to_decimal(text, 5, n.data(), 2, '0'), 5);
    EXPECT_EQ(std::string(text, 6), "00258#");
    std::memset(text, '#', sizeof text);
    // With -1 as the fill the digits start at the front and the result is their count.
    EXPECT_EQ(bignum_to_decimal(text, 5, n.data(), 2, -1), 3);
    EXPECT_EQ(std::string(text, 4), "258#");
    Bytes zero = {0, 0};
    std::memset(text, '#', sizeof text);
    // Zero has no digits of its own, so it gives an empty text or a field of nothing but fill.
    EXPECT_EQ(bignum_to_decimal(text, 5, zero.data(), 2, -1), 0);
    EXPECT_EQ(bignum_to_decimal(text, 3, zero.data(), 2, ' '), 3);
    EXPECT_EQ(std::string(text, 3), "   ");
}

TEST(Bignum, LongNumbersKeepTheirMostSignificantDigits) {
    Bytes n = fromU64(12345678901234567890ULL, 8);
    for (int size : {10, 7, 19, 1}) {
        char text[32];
        // The result is the full digit count even when fewer fit, so it can exceed the size: a
        // size of 7 writes "1234567" and returns 20.
        EXPECT_EQ(bignum_to_decimal(text, size, n.data(), 8, '0'), 20);
        EXPECT_EQ(std::string(text, size_t(size)), std::string("12345678901234567890").substr(0, size_t(size)));
    }
}

TEST(Bignum, DecimalTextRoundTrips) {
    std::mt19937 random(7);
    for (int length : {1, 2, 5, 16, 33}) {
        for (int i = 0; i < 50; ++i) {
            Bytes n(static_cast<size_t>(length));
            for (auto& b : n) b = uint8_t(random());
            char text[100];
            int digits = bignum_to_decimal(text, sizeof text, n.data(), length, -1);
            // Must hold before the text is read, as the count may be larger than the buffer. 33
            // bytes need at most 80 digits.
            ASSERT_LE(digits, int(sizeof text));
            EXPECT_EQ(fromDecimal(std::string(text, size_t(digits)), length), n);
        }
    }
}

TEST(Bignum, ArithmeticMatchesMachineIntegers) {
    std::mt19937_64 random(3);
    for (int i = 0; i < 300; ++i) {
        // The random shifts spread the numbers over all magnitudes, and the low bit set keeps the
        // divisor from being zero.
        uint64_t a = random() >> (random() % 64), b = (random() >> (random() % 64)) | 1;
        // Close operands with a quotient of at most 2: 100 gives 34, so 2 remainder 32.
        if (i % 7 == 0) b = a / 3 + 1;
        Bytes x = fromU64(a, 8), y = fromU64(b, 8), q(8), r(8);
        ASSERT_TRUE(bignum_divmod(q.data(), x.data(), y.data(), r.data(), 8));
        EXPECT_EQ(q, fromU64(a / b, 8)) << a << " / " << b;
        EXPECT_EQ(r, fromU64(a % b, 8)) << a << " % " << b;
        EXPECT_EQ(bignum_compare(x.data(), 8, y.data(), 8), a < b ? -1 : a > b);
        Bytes s = x;
        bignum_add(s.data(), 8, y.data(), 8);
        // The sum wraps at 64 bits like the machine's, and the subtraction below still gets back
        // to x.
        EXPECT_EQ(s, fromU64(a + b, 8));
        bignum_sub(s.data(), 8, y.data(), 8);
        EXPECT_EQ(s, x);
        Bytes t = x;
        EXPECT_EQ(bignum_div10(t.data(), 8), int(a % 10));
        EXPECT_EQ(t, fromU64(a / 10, 8));
        t = x;
        bignum_shl1(t.data(), 8);
        EXPECT_EQ(t, fromU64(a << 1, 8));
        bignum_shr1(t.data(), 8);
        // The left shift dropped bit 63, so shifting back gives the number without it.
        EXPECT_EQ(t, fromU64(a & ~(uint64_t(1) << 63), 8));
    }
    Bytes shortOne = {5};
    Bytes longOne = {5, 0, 0};
    // High zero bytes don't count, so numbers of different lengths can be equal.
    EXPECT_EQ(bignum_compare(shortOne.data(), 1, longOne.data(), 3), 0);
    EXPECT_EQ(bignum_is_zero(longOne.data(), 0), 1);
}

TEST(Bignum, ZeroDivisorIsRefused) {
    // The 9s show that a refused division still clears both results.
    Bytes a = fromU64(1234, 4), zero(4), q(4, 9), r(4, 9);
    EXPECT_FALSE(bignum_divmod(q.data(), a.data(), zero.data(), r.data(), 4));
    EXPECT_EQ(q, Bytes(4, 0));
    EXPECT_EQ(r, Bytes(4, 0));
}

TEST(BitsInsert, WritesOnlyTheField) {
    struct Case {
        Bytes before;
        uint32_t offset, value;
        int n;
        Bytes after;
    } cases[] = {
        {{0, 0}, 6, 0x16, 5, {0x80, 0x05}},
        {{0xFF, 0xFF}, 6, 0x16, 5, {0xBF, 0xFD}},
        {{0, 0, 0}, 3, 0xFFFF, 4, {0x78, 0, 0}},  // masked to 4 bits
        {{0, 0, 0, 0, 0}, 4, 0x89ABCDEF, 32, {0xF0, 0xDE, 0xBC, 0x9A, 0x08}},
        {{0xAA}, 2, 7, 0, {0xAA}},
    };
    // Bits count from the lowest of byte 0. For 0x16 (10110) at offset 6, the low bits 10 fill the
    // top of byte 0, giving 0x80, and 101 goes to the bottom of byte 1, giving 0x05. Over 0xFF
    // bytes the field's zeros must be cleared too.
    for (const Case& c : cases) {
        Bytes b = c.before;
        bits_insert(b.data(), c.offset, c.value, c.n);
        EXPECT_EQ(b, c.after) << "offset " << c.offset << " n " << c.n;
    }
}

TEST(Safer, TablesAndKnownAnswers) {
    uint8_t tables[512];
    safer_tables(tables);
    // 45 to the power 128 is 256 modulo 257, which a byte holds as 0; hence also the log of 0.
    EXPECT_EQ(tables[256 + 128], 0);  // exp[128]
    EXPECT_EQ(tables[0], 128);        // log[0]
    EXPECT_EQ(tables[256 + 1], 45);
    struct Case {
        const char *key1, *key2, *plain;
        int rounds;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "0000000000000000", 8, "62c4803deb82506d"},
        {"0102030405060708", "0102030405060708", "0807060504030201", 13, "81c6815e1ef13952"},
        {"0000000000000001", "0000000000000000", "0000000000000000", 10, "c2c83eba720893da"},
        {"1011121314151617", "ffffffffffffffff", "1020304050607080", 20, "1e6e729f8913a621"},  // 13 rounds at most
        {"0102030405060708", "0000000000000000", "0102030405060708", 10, "ff7811e4b3a72e71"},
    };
    for (const Case& c : cases) {
        uint8_t schedule[kSaferScheduleSize];
        Bytes k1 = fromHex(c.key1), k2 = fromHex(c.key2), block = fromHex(c.plain);
        safer_key_schedule(schedule, tables, k1.data(), k2.data(), c.rounds);
        // The schedule's first byte carries the capped round count; the block encryption is passed
        // no other.
        EXPECT_EQ(schedule[0], c.rounds < 13 ? c.rounds : 13);
        safer_encrypt_block(block.data(), tables, schedule);
        EXPECT_EQ(block, fromHex(c.cipher)) << c.key1 << " " << c.key2 << " " << c.plain;
    }
}

TEST(Safer, SlidingModeWorksOnOverlappingWindows) {
    uint8_t tables[512];
    safer_tables(tables);
    uint8_t schedule[kSaferScheduleSize];
    Bytes k1 = fromHex("0102030405060708"), k2 = fromHex("090a0b0c0d0e0f10");
    safer_key_schedule(schedule, tables, k1.data(), k2.data(), 8);
    // Nine bytes, one more than a block: the data is encrypted in place without padding.
    Bytes data = fromHex("202122232425262728");
    safer_encrypt(SaferContext{tables, schedule}, data.data(), 9);
    EXPECT_EQ(data, fromHex("86883f8e1467ec3767"));
    // Data shorter than one 8-byte block is left as it was.
    Bytes shortData = fromHex("01020304050607");
    safer_encrypt(SaferContext{tables, schedule}, shortData.data(), 7);
    EXPECT_EQ(shortData, fromHex("01020304050607"));
}
