#include "base/data/inflate_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/data/bit_stream.h"

namespace {

#include "gzip_samples.inc"

struct Result {
    int error;
    std::vector<uint8_t> out;
};

Result inflate(const std::vector<uint8_t>& member, size_t capacity, bool bounded = true) {
    Result r;
    r.out.assign(capacity + 16, 0xEE);
    GZIP::InflateBase decoder(r.out.data(), member.data(), member.size(), bounded ? capacity : GZIP::kNoOutputEnd);
    r.error = decoder.error;
    EXPECT_LE(decoder.produced(), capacity);
    for (size_t i = capacity; i < r.out.size(); ++i) EXPECT_EQ(r.out[i], 0xEE) << "written past the end at " << i;
    r.out.resize(decoder.produced());
    return r;
}

std::vector<uint8_t> packed(const GzipSample& s) { return std::vector<uint8_t>(s.packed, s.packed + s.packed_size); }

// A member with a stored block holding the bytes.
std::vector<uint8_t> stored_member(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> m = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1};
    uint16_t n = uint16_t(bytes.size());
    m.push_back(uint8_t(n));
    m.push_back(uint8_t(n >> 8));
    m.push_back(uint8_t(~n));
    m.push_back(uint8_t(~n >> 8));
    m.insert(m.end(), bytes.begin(), bytes.end());
    uint32_t crc = GZIP::crc32(bytes.data(), bytes.size());
    for (uint32_t word : {crc, uint32_t(bytes.size())}) {
        for (int i = 0; i < 4; ++i) m.push_back(uint8_t(word >> (8 * i)));
    }
    return m;
}

}  // namespace

TEST(GameInflate, MembersOfEveryLevelAndHeaderForm) {
    // The disc reader's test members: levels 0 to 9, fixed codes, Huffman only, the gzip
    // module's file name, and extra, name, comment and header-CRC fields together.
    for (const GzipSample& s : gzip_samples) {
        Result r = inflate(packed(s), s.data_size);
        EXPECT_EQ(r.error, GZIP::kInflateOk) << s.name;
        EXPECT_TRUE(r.out == std::vector<uint8_t>(s.data, s.data + s.data_size)) << s.name;
        Result unbounded = inflate(packed(s), s.data_size, false);
        EXPECT_EQ(unbounded.error, GZIP::kInflateOk) << s.name;
        EXPECT_EQ(unbounded.out.size(), s.data_size) << s.name;
    }
}

TEST(GameInflate, StoredAndEmptyMembers) {
    std::vector<uint8_t> bytes = {'s', 't', 'o', 'r', 'e', 'd', 0, 255};
    Result r = inflate(stored_member(bytes), 64);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.out, bytes);
    Result empty = inflate(stored_member({}), 64);
    EXPECT_EQ(empty.error, 0);
    EXPECT_TRUE(empty.out.empty());
}

TEST(GameInflate, AnOutputOneByteShortIsCutThere) {
    for (const GzipSample& s : gzip_samples) {
        if (s.data_size < 2) continue;
        Result r = inflate(packed(s), s.data_size - 1);
        EXPECT_EQ(r.error, GZIP::kInflateOutputFull) << s.name;
        EXPECT_TRUE(r.out == std::vector<uint8_t>(s.data, s.data + s.data_size - 1)) << s.name;
    }
}

TEST(GameInflate, TruncatedInputFailsWithoutReadingPastIt) {
    // Every member cut at several places: the decoder stops at the end of its input (the
    // sanitizers see any read beyond) and reports damage unless the cut fell in the trailer.
    for (const GzipSample& s : gzip_samples) {
        std::vector<uint8_t> whole = packed(s);
        for (size_t cut : {size_t(0), size_t(5), size_t(11), whole.size() / 2, whole.size() - 9}) {
            if (cut >= whole.size() - 8) continue;
            std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
            Result r = inflate(part, s.data_size);
            EXPECT_EQ(r.error, GZIP::kInflateDamaged) << s.name << " cut at " << cut;
        }
    }
}

TEST(GameInflate, DamagedDataFailsCleanly) {
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    std::vector<uint8_t> m = stored_member(bytes);
    m[13] ^= 0xFF;  // the stored length no longer matches its complement
    EXPECT_EQ(inflate(m, 400).error, GZIP::kInflateDamaged);
    std::vector<uint8_t> reserved = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0x07};  // block type 3
    EXPECT_EQ(inflate(reserved, 16).error, GZIP::kInflateDamaged);
    // Random damage anywhere in real members never reads or writes out of bounds.
    uint32_t seed = 12345;
    for (const GzipSample& s : gzip_samples) {
        std::vector<uint8_t> m2 = packed(s);
        for (int round = 0; round < 8 && m2.size() > 20; ++round) {
            seed = seed * 1103515245 + 12345;
            m2[10 + seed % (m2.size() - 18)] ^= uint8_t(1 + (seed >> 16) % 255);
            inflate(m2, s.data_size);
        }
    }
}

TEST(GameInflate, ADistanceBeforeTheStartStops) {
    // Fixed codes: literal 'a' (0x91 in 8 bits), then length 3 (code 257, 7 bits 0000001) with
    // distance 2 (code 1, 5 bits 00001): one byte written so far.
    std::vector<uint8_t> m = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    std::vector<int> bits = {1, 1, 0};  // last block, type 1 (low bit first)
    auto code = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
    };
    code(0x30 + 'a', 8);
    code(1, 7);
    code(1, 5);
    code(0, 7);  // end of block
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t j = 0; j < 8 && i + j < bits.size(); ++j) byte |= uint8_t(bits[i + j] << j);
        m.push_back(byte);
    }
    Result r = inflate(m, 16);
    EXPECT_EQ(r.error, GZIP::kInflateDistanceTooFar);
    EXPECT_EQ(r.out, std::vector<uint8_t>{'a'});
}

TEST(GameInflate, Crc32AndStoredSize) {
    EXPECT_EQ(GZIP::crc32("abc", 3), 0x352441C2u);
    EXPECT_EQ(GZIP::crc32("", 0), 0u);
    std::vector<uint8_t> m = stored_member(std::vector<uint8_t>(40, 'x'));
    EXPECT_EQ(GZIP::gzipStoredSize(m.data(), m.size()), 40u);
    EXPECT_EQ(GZIP::gzipStoredSize(m.data(), 17), 0u);
    EXPECT_EQ(GZIP::gzipStoredSize(nullptr, 100), 0u);
}

TEST(BitStream, ValuesComeBackInOrder) {
    uint8_t buffer[32] = {};
    BitStreamBuffer writer(buffer);
    writer.write(5, 3);
    writer.write(0x1ABC, 13);
    EXPECT_EQ(writer.size(), 2u);
    BitStreamBuffer reader(buffer);
    EXPECT_EQ(reader.read(3), 5u);
    EXPECT_EQ(reader.read(13), 0x1ABCu);

    const std::vector<std::pair<uint64_t, int>> values = {
        {1, 1}, {0, 7}, {0x123456789ABCDEF0ull, 64}, {0x7F, 7}, {0x3FFFFFFFFull, 34}, {0, 0}, {0xA, 4}};
    std::memset(buffer, 0, sizeof buffer);
    BitStreamBuffer w(buffer);
    int total = 0;
    for (auto [value, bits] : values) {
        w.write(value, bits);
        total += bits;
    }
    EXPECT_EQ(w.size(), uint32_t(total / 8));
    BitStreamBuffer r(buffer);
    for (auto [value, bits] : values) EXPECT_EQ(r.read(bits), value) << bits << " bits";
    r.rewind();
    EXPECT_EQ(r.read(1), 1u);
    EXPECT_EQ(buffer[0] >> 7, 1);  // the first bit written is the top of the first byte
}
