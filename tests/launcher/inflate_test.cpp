#include "launcher/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "disc_fixture.h"
#include "volume_builder/gzip_pack.h"

namespace {

#include "gzip_samples.inc"

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::wstring check(const std::vector<uint8_t>& member, std::vector<uint8_t>* out = nullptr) {
    std::vector<uint8_t> local = {1, 2, 3};
    std::vector<uint8_t>& result = out ? *out : local;
    std::wstring error;
    if (gzip_check(member.data(), member.size(), result, &error)) return L"(ok)";
    EXPECT_TRUE(result.empty()) << "a failure empties the output";
    return error;
}

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A member: 10-byte header, the DEFLATE bytes, then CRC-32 and ISIZE.
std::vector<uint8_t> member(const std::vector<uint8_t>& deflate, uint32_t crc, uint32_t isize) {
    std::vector<uint8_t> m = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    for (uint8_t b : deflate) m.push_back(b);
    m.resize(m.size() + 8);
    put32(m, m.size() - 8, crc);
    put32(m, m.size() - 4, isize);
    return m;
}

}  // namespace

TEST(Crc32, LongRunsAgreeWithTheBitwiseDefinition) {
    auto bitwise = [](const std::string& s) {
        uint32_t c = 0xFFFFFFFFu;
        for (char ch : s) {
            c ^= uint8_t(ch);
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    for (size_t size : {size_t(16383), size_t(16384), size_t(16387), size_t(100003), size_t(262144)}) {
        std::string s = pattern_bytes(size, uint32_t(size));
        EXPECT_EQ(crc32(0, s.data(), s.size()), bitwise(s)) << size;
        uint32_t head = crc32(0, s.data(), 5);
        EXPECT_EQ(crc32(head, s.data() + 5, s.size() - 5), bitwise(s)) << size;
    }
}

TEST(Crc32, KnownValuesAndRunningUpdates) {
    EXPECT_EQ(crc32(0, "abc", 3), 0x352441C2u);
    EXPECT_EQ(crc32(0, "", 0), 0u);
    EXPECT_EQ(crc32(0, "123456789", 9), 0xCBF43926u);
    std::string text = pattern_bytes(1001, 4);
    uint32_t whole = crc32(0, text.data(), text.size());
    for (size_t cut : {size_t(0), size_t(1), size_t(3), size_t(500), size_t(1001)}) {
        EXPECT_EQ(crc32(crc32(0, text.data(), cut), text.data() + cut, text.size() - cut), whole) << cut;
    }
}

TEST(Gzip, MembersMadeByPythonUnpackAtEveryLevel) {
    for (const GzipSample& s : gzip_samples) {
        std::vector<uint8_t> packed(s.packed, s.packed + s.packed_size);
        std::vector<uint8_t> out;
        EXPECT_EQ(check(packed, &out), L"(ok)") << s.name;
        EXPECT_TRUE(out.size() == s.data_size && std::equal(out.begin(), out.end(), s.data)) << s.name;
    }
}

TEST(Gzip, MembersOfOurOwnWriterUnpack) {
    const std::string inputs[] = {"", std::string(259, 'x'), pattern_bytes(70000, 1),
                                  std::string(100000, 'a') + pattern_bytes(5000, 2) + std::string(300, 'b')};
    for (GzipMode mode : {GzipMode::stored, GzipMode::fixed}) {
        for (const std::string& input : inputs) {
            std::vector<uint8_t> out;
            EXPECT_EQ(check(bytes_of(gzip_pack(input, mode)), &out), L"(ok)") << input.size();
            EXPECT_EQ(std::string(out.begin(), out.end()), input);
        }
    }
}

TEST(Gzip, SmallestMembers) {
    // Final fixed block holding only the end-of-block code.
    std::vector<uint8_t> out = {9};
    EXPECT_EQ(check(member({0x03, 0x00}, 0, 0), &out), L"(ok)");
    EXPECT_TRUE(out.empty());
    std::vector<uint8_t> seventeen = member({}, 0, 0);
    seventeen.pop_back();
    EXPECT_EQ(check(seventeen), L"not a gzip member");
    EXPECT_EQ(check(member({}, 0, 0)), L"damaged deflate data");
    std::vector<uint8_t> not_deflate = member({0x03, 0x00}, 0, 0);
    not_deflate[2] = 7;
    EXPECT_EQ(check(not_deflate), L"not a gzip member");
}

TEST(Gzip, SizeLimitAndTrailerChecks) {
    std::vector<uint8_t> m = member({0x03, 0x00}, 0, 1073741825);
    EXPECT_EQ(check(m), L"the gzip member is too large");

    std::vector<uint8_t> good = bytes_of(gzip_pack("hello hello hello", GzipMode::fixed));
    std::vector<uint8_t> wrong_crc = good;
    wrong_crc[wrong_crc.size() - 8] ^= 1;
    EXPECT_EQ(check(wrong_crc), L"the unpacked data does not match its gzip check");

    std::vector<uint8_t> shorter = good;  // decodes to more bytes than announced: no room
    put32(shorter, shorter.size() - 4, 16);
    EXPECT_EQ(check(shorter), L"damaged deflate data");
    std::vector<uint8_t> longer = good;
    put32(longer, longer.size() - 4, 18);
    EXPECT_EQ(check(longer), L"the unpacked data does not match its gzip check");
}

TEST(Gzip, HeaderFieldsAreSkipped) {
    std::vector<uint8_t> body = bytes_of(deflate_pack("abc"));
    std::vector<uint8_t> m = member(body, crc32(0, "abc", 3), 3);
    m[3] = 8 | 16;  // FNAME and FCOMMENT
    const std::vector<uint8_t> texts = {'n', 'a', 'm', 'e', 0, 'c', 0};
    m.insert(m.begin() + 10, texts.begin(), texts.end());
    std::vector<uint8_t> out;
    EXPECT_EQ(check(m, &out), L"(ok)");
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");

    std::vector<uint8_t> extra = member(body, crc32(0, "abc", 3), 3);
    extra[3] = 4;  // FEXTRA whose length runs past the member
    extra[10] = 0xFF;
    extra[11] = 0x00;
    EXPECT_EQ(check(extra), L"truncated gzip header");
}

TEST(Gzip, DamagedStreamsAreRefused) {
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"block type 3", {0x07, 0x00}},
        {"stored lengths that disagree", {0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}},
        {"stored bytes past the input", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}},
        {"no final block", {0x00, 0x01, 0x00, 0xFE, 0xFF, 'a'}},
        {"fixed block cut short", {0x4B, 0x4C}},
        {"distance before the start", {0x03, 0x02, 0x00}},
    };
    for (const auto& [what, deflate] : cases) {
        std::vector<uint8_t> out;
        std::wstring error;
        EXPECT_FALSE(inflate_raw(deflate.data(), deflate.size(), 3, out, &error)) << what;
        EXPECT_EQ(error, L"damaged deflate data") << what;
        EXPECT_TRUE(out.empty());
    }
    // Every single-byte change of a sound member is caught by the decoder or the check.
    std::vector<uint8_t> good = bytes_of(gzip_pack(pattern_bytes(300, 9) + std::string(300, 'z')));
    for (size_t i = 10; i + 8 < good.size(); i += 7) {
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0x10;
        EXPECT_NE(check(bad), L"(ok)") << i;
    }
}

TEST(Gzip, RawDataChecksItsSize) {
    std::string body = deflate_pack("abcabcabc");
    const auto* p = reinterpret_cast<const uint8_t*>(body.data());
    std::vector<uint8_t> out;
    std::wstring error;
    EXPECT_TRUE(inflate_raw(p, body.size(), 9, out, &error));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abcabcabc");
    EXPECT_FALSE(inflate_raw(p, body.size(), 10, out, &error));
    EXPECT_EQ(error, L"the unpacked data has another size");
    EXPECT_FALSE(inflate_raw(p, body.size(), 1073741825, out, &error));
    EXPECT_EQ(error, L"the unpacked size is too large");

    // The produced length is told even when the room runs out.
    uint8_t room[4];
    size_t produced = 99;
    EXPECT_FALSE(inflate_into(p, body.size(), room, sizeof room, &produced));
    EXPECT_LE(produced, sizeof room);
}

TEST(Gzip, DistanceOneRepeatsTheLastByte) {
    // Literal 'x', then length 258 at distance 1, in one fixed block.
    std::string body = deflate_pack(std::string(259, 'x'));
    std::vector<uint8_t> out;
    ASSERT_TRUE(inflate_raw(reinterpret_cast<const uint8_t*>(body.data()), body.size(), 259, out, nullptr));
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(259, 'x'));
    EXPECT_LE(body.size(), 6u) << "the builder's writer should use one long match";
}
