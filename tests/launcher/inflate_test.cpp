/*
 * Checks gzip and raw DEFLATE unpacking, and the CRC-32 beneath them, on prepared sample members,
 * on members from the builder's writer and on blocks written bit by bit here. Most gzip cases put
 * a member together, damage it if needed and pass it to check, which turns the outcome into a
 * text: L"(ok)" or the decoder's own error. Cases without a gzip wrapper go to inflate_raw, where
 * the caller gives the expected size that a trailer would otherwise announce. The hand-written
 * block builders are first shown to make a block that decodes, so that a later refusal can be
 * blamed on the one thing changed.
 */
#include "base/data/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "disc_fixture.h"
#include "volume_builder/gzip_pack.h"

namespace {

#include "gzip_samples.inc"

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::wstring check(const std::vector<uint8_t>& member, std::vector<uint8_t>* out = nullptr) {
    // Starts with three bytes so that a failing call which leaves its output untouched is noticed
    // by the emptiness check below.
    std::vector<uint8_t> local = {1, 2, 3};
    std::vector<uint8_t>& result = out ? *out : local;
    std::wstring error;
    if (gzip_check(member.data(), member.size(), result, &error)) return L"(ok)";
    // EXPECT and not ASSERT, because the fatal form returns without a value and would not compile
    // in a function that returns a string.
    EXPECT_TRUE(result.empty()) << "a failure empties the output";
    return error;
}

// Writes the least significant byte first, the order of both trailer fields: 0x12345678 becomes 78
// 56 34 12. The four bytes from `at` must already exist, since the indexing doesn't check or grow
// the vector.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A member: 10-byte header, the DEFLATE bytes, then CRC-32 and ISIZE.
std::vector<uint8_t> member(const std::vector<uint8_t>& deflate, uint32_t crc, uint32_t isize) {
    // Index 2 is the method and index 3 the flags, which later tests overwrite. With flags of 0 no
    // optional field follows, so the DEFLATE bytes start at index 10.
    std::vector<uint8_t> m = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    for (uint8_t b : deflate) m.push_back(b);
    // The eight trailer bytes are made first because put32 only overwrites.
    m.resize(m.size() + 8);
    put32(m, m.size() - 8, crc);
    put32(m, m.size() - 4, isize);
    return m;
}

}  // namespace

// Both forms of the kernel (eight-table slicing and carry-less folding, the one the processor
// runs) against the bit-at-a-time definition: lengths around the 8-, 16- and 64-byte steps,
// starts off every alignment, and a running register carried in.
TEST(Crc32, BothFormsAgreeWithTheBitwiseDefinition) {
    auto bitwise = [](uint32_t crc, const char* p, size_t n) {
        // Inverted here and again on return, so a finished value passed back in continues the same
        // sum, and a length of zero gives the carried value back unchanged.
        uint32_t c = ~crc;
        for (size_t i = 0; i < n; ++i) {
            // Without the cast a signed char of 0x80 or more would extend its sign and disturb the
            // upper 24 bits of the register.
            c ^= uint8_t(p[i]);
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    // The 64 spare bytes keep the longest read inside the string: 262144 bytes from start 13 end
    // at 262157.
    std::string s = pattern_bytes(262144 + 64, 9);
    // 79 and 80 are 64 + 15 and 64 + 16, so one 64-byte step is followed by a rest just short of
    // 16 bytes and then by exactly 16.
    const size_t sizes[] = {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 191, 1000, 4109, 16384, 100003, 262144};
    for (size_t size : sizes) {
        for (size_t start : {size_t(0), size_t(1), size_t(3), size_t(8), size_t(13)}) {
            for (uint32_t carried : {0u, 0x12345678u}) {
                uint32_t want = bitwise(carried, s.data() + start, size);
                EXPECT_EQ(crc32_forms::sliced(carried, s.data() + start, size), want) << size << " at " << start;
                EXPECT_EQ(crc32_forms::folded(carried, s.data() + start, size), want) << size << " at " << start;
                EXPECT_EQ(gzip_crc32(carried, s.data() + start, size), want) << size << " at " << start;
            }
        }
    }
}

TEST(Crc32, KnownValuesAndRunningUpdates) {
    EXPECT_EQ(gzip_crc32(0, "abc", 3), 0x352441C2u);
    EXPECT_EQ(gzip_crc32(0, "", 0), 0u);
    EXPECT_EQ(gzip_crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_forms::sliced(0, "123456789", 9), 0xCBF43926u);
    // Past the folding form's shortest run of 64 bytes: "123456789" eight times, as Python's
    // zlib.crc32 gives it.
    std::string nines;
    while (nines.size() < 72) nines += "123456789";
    EXPECT_EQ(crc32_forms::folded(0, nines.data(), nines.size()), 0x8811A440u);
    std::string text = pattern_bytes(1001, 4);
    uint32_t whole = gzip_crc32(0, text.data(), text.size());
    // The first call's result is carried into the second, which must equal one pass over the whole
    // text. The cuts at 0 and 1001 leave one of the two calls with no bytes.
    for (size_t cut : {size_t(0), size_t(1), size_t(3), size_t(500), size_t(1001)}) {
        EXPECT_EQ(gzip_crc32(gzip_crc32(0, text.data(), cut), text.data() + cut, text.size() - cut), whole) << cut;
    }
}

TEST(Gzip, MembersMadeByPythonUnpackAtEveryLevel) {
    for (const GzipSample& s : gzip_samples) {
        std::vector<uint8_t> packed(s.packed, s.packed + s.packed_size);
        std::vector<uint8_t> out;
        EXPECT_EQ(check(packed, &out), L"(ok)") << s.name;
        // The sizes are compared first, since this form of std::equal takes no end for the second
        // range and would read past s.data if the output were longer.
        EXPECT_TRUE(out.size() == s.data_size && std::equal(out.begin(), out.end(), s.data)) << s.name;
    }
}

// A member unpacked piece by piece into rooms of every size from the least up: the pieces put
// together are Python's data, each room's head holds the 32 KiB before its piece (the window a
// back-reference reaches into), and the end comes only with the last piece; for stored, fixed
// and dynamic blocks alike. A damaged member fails with the whole-member texts.
TEST(Gzip, MembersUnpackPieceByPiece) {
    for (const GzipSample& s : gzip_samples) {
        for (size_t room_size : {GzipPieces::piece_room_least, GzipPieces::window_bytes + 700, size_t(1) << 20}) {
            SCOPED_TRACE(testing::Message() << s.name << ", room " << room_size);
            const std::string expected(reinterpret_cast<const char*>(s.data), s.data_size);
            GzipPieces pieces(s.packed, s.packed_size);
            std::wstring error;
            ASSERT_TRUE(pieces.start(&error)) << wide_to_utf8(error);
            EXPECT_EQ(pieces.size(), expected.size());
            std::vector<uint8_t> room(room_size);
            std::string got;
            // A step of 0 means more pieces follow, 1 that the last one came, and a negative value
            // failure. The bound on calls ends the loop if next keeps answering 0; step is then
            // still 0 and the check after the loop fails.
            int step = 0, calls = 0;
            while (step == 0 && calls++ < 100000) {
                size_t begin = 0, end = 0;
                step = pieces.next(room.data(), room.size(), begin, end, &error);
                ASSERT_GE(step, 0) << wide_to_utf8(error);
                // The window grows with the output until it is full: after 10000 bytes the next
                // piece must begin at 10000, after 40000 at 32768.
                const size_t window = std::min(got.size(), GzipPieces::window_bytes);
                ASSERT_EQ(begin, window);
                // Compared before the append, while `got` still ends exactly where the new piece
                // begins.
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(room.data()), begin), got.substr(got.size() - window));
                got.append(reinterpret_cast<const char*>(room.data()) + begin, end - begin);
                if (step == 0) {
                    // An answer of 0 promises more data, so the final byte must arrive together
                    // with step 1 and not be followed by an empty piece.
                    EXPECT_LT(got.size(), expected.size());
                }
            }
            EXPECT_EQ(step, 1);
            EXPECT_TRUE(got == expected);
        }
    }
    const std::string plain = pattern_bytes(200000, 4);
    std::string bad_crc = gzip_pack(plain);
    // The trailer's last eight bytes are the CRC and then the size, so this flips one bit in the
    // lowest byte of the CRC and leaves the data sound.
    bad_crc[bad_crc.size() - 8] ^= 1;
    // The trailer's size 1000 less (the data overruns it) and 1000 more (the data ends short).
    auto sized = [&plain](uint32_t size) {
        std::string member = gzip_pack(plain);
        for (int k = 0; k < 4; ++k) member[member.size() - 4 + size_t(k)] = char(size >> (8 * k));
        return member;
    };
    const struct {
        std::string member;
        const wchar_t* error;
    } damaged[] = {
        {bad_crc, L"the unpacked data does not match its gzip check"},
        {sized(199000), L"damaged deflate data"},
        {sized(201000), L"the unpacked data does not match its gzip check"},
    };
    for (const auto& d : damaged) {
        const std::string member = d.member;
        GzipPieces pieces(reinterpret_cast<const uint8_t*>(member.data()), member.size());
        std::wstring error;
        std::vector<uint8_t> room(GzipPieces::window_bytes + 4096);
        // A failing start is turned into -1 too, so a refusal from start and one from next meet
        // the same two checks below.
        int step = pieces.start(&error) ? 0 : -1;
        while (step == 0) {
            size_t begin = 0, end = 0;
            step = pieces.next(room.data(), room.size(), begin, end, &error);
        }
        EXPECT_EQ(step, -1);
        EXPECT_EQ(error, std::wstring(d.error));
    }
}

TEST(Gzip, MembersOfOurOwnWriterUnpack) {
    // The 70000 bytes are more than the 65535 one stored block can hold, so the stored mode has to
    // write several blocks. The last input puts long runs on both sides of pattern data.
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
    // The block takes 10 bits: one final bit, two for the type and the seven zero bits of the end
    // code. No bytes come out, so both the CRC and the size are 0.
    EXPECT_EQ(check(member({0x03, 0x00}, 0, 0), &out), L"(ok)");
    EXPECT_TRUE(out.empty());
    // A header and a trailer with nothing between them make 18 bytes. One byte fewer can't be a
    // member at all, while the full 18 get as far as the decoder, which finds no block.
    std::vector<uint8_t> seventeen = member({}, 0, 0);
    seventeen.pop_back();
    EXPECT_EQ(check(seventeen), L"not a gzip member");
    EXPECT_EQ(check(member({}, 0, 0)), L"damaged deflate data");
    std::vector<uint8_t> not_deflate = member({0x03, 0x00}, 0, 0);
    not_deflate[2] = 7;
    EXPECT_EQ(check(not_deflate), L"not a gzip member");
}

TEST(Gzip, SizeLimitAndTrailerChecks) {
    // This is 2^30 + 1, one more than the limit. Two data bytes couldn't hold that much either, so
    // the text also shows that the limit is tested before the bound taken from the data's length.
    std::vector<uint8_t> m = member({0x03, 0x00}, 0, 1073741825);
    EXPECT_EQ(check(m), L"the gzip member is too large");

    std::vector<uint8_t> good = bytes_of(gzip_pack("hello hello hello", GzipMode::fixed));
    std::vector<uint8_t> wrong_crc = good;
    wrong_crc[wrong_crc.size() - 8] ^= 1;
    EXPECT_EQ(check(wrong_crc), L"the unpacked data does not match its gzip check");

    std::vector<uint8_t> shorter = good;  // decodes to more bytes than announced: no room
    put32(shorter, shorter.size() - 4, 16);
    EXPECT_EQ(check(shorter), L"damaged deflate data");
    // The text has 17 bytes. Announcing 18 leaves enough room, so the stream decodes to its end
    // and the refusal comes from the closing check instead of the decoder.
    std::vector<uint8_t> longer = good;
    put32(longer, longer.size() - 4, 18);
    EXPECT_EQ(check(longer), L"the unpacked data does not match its gzip check");
}

TEST(Gzip, HeaderFieldsAreSkipped) {
    std::vector<uint8_t> body = bytes_of(deflate_pack("abc"));
    std::vector<uint8_t> m = member(body, gzip_crc32(0, "abc", 3), 3);
    m[3] = 8 | 16;  // FNAME and FCOMMENT
    // Each text ends at its zero byte, the name before the comment. The seven bytes go in at index
    // 10 and push the DEFLATE data to 17, while the trailer stays the last eight bytes.
    const std::vector<uint8_t> texts = {'n', 'a', 'm', 'e', 0, 'c', 0};
    m.insert(m.begin() + 10, texts.begin(), texts.end());
    std::vector<uint8_t> out;
    EXPECT_EQ(check(m, &out), L"(ok)");
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");

    std::vector<uint8_t> extra = member(body, gzip_crc32(0, "abc", 3), 3);
    extra[3] = 4;  // FEXTRA whose length runs past the member
    // Read least significant byte first, FF 00 is a length of 255. It overwrites the first two
    // DEFLATE bytes, which doesn't matter because the header is refused before any decoding.
    extra[10] = 0xFF;
    extra[11] = 0x00;
    EXPECT_EQ(check(extra), L"truncated gzip header");
}

TEST(Gzip, DamagedStreamsAreRefused) {
    // A stored block gives its length and then the length's complement. 5 goes with 0xFFFA, so
    // only the missing bytes are wrong in that entry, while 3 with 0 disagrees.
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
        // The size asked for is 3 throughout, yet the text must be the decoder's: the entry with
        // no final block yields a single byte and still counts as damaged, not as data of another
        // size.
        EXPECT_FALSE(inflate_raw(deflate.data(), deflate.size(), 3, out, &error)) << what;
        EXPECT_EQ(error, L"damaged deflate data") << what;
        EXPECT_TRUE(out.empty());
    }
    // Every single-byte change of a sound member is caught by the decoder or the check.
    std::vector<uint8_t> good = bytes_of(gzip_pack(pattern_bytes(300, 9) + std::string(300, 'z')));
    // Starts behind the ten fixed header bytes, stops before the trailer and samples one byte in
    // seven. Adding 8 to i instead of subtracting it from the size avoids an unsigned wrap.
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
    // The stream itself is sound and gives 9 bytes, so a wrong size gets its own text here and
    // isn't reported as damage.
    EXPECT_FALSE(inflate_raw(p, body.size(), 10, out, &error));
    EXPECT_EQ(error, L"the unpacked data has another size");
    EXPECT_FALSE(inflate_raw(p, body.size(), 1073741825, out, &error));
    EXPECT_EQ(error, L"the unpacked size is too large");

    // The produced length is told even when the room runs out.
    uint8_t room[4];
    // 99 lies above the room's four bytes, so the last check can pass only if the call stored a
    // length of its own.
    size_t produced = 99;
    EXPECT_FALSE(inflate_into(p, body.size(), room, sizeof room, &produced));
    EXPECT_LE(produced, sizeof room);
}

TEST(Gzip, DistanceOneRepeatsTheLastByte) {
    // Literal 'x', then length 258 at distance 1, in one fixed block.
    std::string body = deflate_pack(std::string(259, 'x'));
    std::vector<uint8_t> out;
    // The match reads bytes that it has itself just written: only one byte exists when it begins.
    // A plain block copy of 258 bytes would pick up room not yet filled.
    ASSERT_TRUE(inflate_raw(reinterpret_cast<const uint8_t*>(body.data()), body.size(), 259, out, nullptr));
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(259, 'x'));
    // One match needs 3 header bits, 8 for the literal, 8 for length 258, 5 for the distance and 7
    // for the end: 31 bits, or 4 bytes.
    EXPECT_LE(body.size(), 6u) << "the builder's writer should use one long match";
}

namespace {

// DEFLATE bits written least significant first; Huffman codes go in most significant bit first.
struct Bits {
    std::vector<uint8_t> bytes;
    // Bits filled in the last byte, 0 to 7; at 0 the next bit opens a new byte.
    int used = 0;
    // Calling put(1, 1) and then put(2, 2) on an empty stream gives the bits 1, 0, 1 from the
    // bottom up, so the byte is 5.
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << used);
            used = (used + 1) & 7;
        }
    }
    void code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) put((code >> i) & 1, 1);
    }
};

// The canonical codes of a set of lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> canonical(const std::vector<int>& lengths) {
    int count[16] = {}, next[16] = {};
    for (int l : lengths) count[l]++;
    // Symbols of length 0 have no code. Left in, their count would push up the first one-bit code
    // and all the longer ones after it.
    count[0] = 0;
    for (int bits = 1, code = 0; bits < 16; ++bits) {
        // For lengths 1, 2, 2 the first codes are 0 for one bit and (0 + 1) << 1 = 2 for two bits,
        // which gives 0, 10 and 11. Nothing here rejects a set with too many codes, which the
        // refusal tests rely on.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
        if (lengths[i]) codes[i] = uint32_t(next[lengths[i]]++);
    }
    return codes;
}

// A final dynamic block: the code-length code gives 4 bits to 0..14, 5 bits to 15 and 16 (a
// complete code); every literal/length and distance length is sent as its own symbol unless
// `lengths_symbols` is given. Then the literals and the end of block.
struct Dynamic {
    // The raw header fields: 257 literal/length codes and 1 distance code are added to them, so
    // the defaults mean 257 and 2. They aren't derived from the vectors below, so a change to one
    // must be matched in the other.
    uint32_t hlit_field = 0, hdist_field = 1;
    std::vector<int> literal_lengths, distance_lengths;
    std::vector<int> lengths_symbols;  // code-length symbols with their extra bits, in pairs
    std::string literals = "a";

    std::vector<uint8_t> bytes() const {
        static constexpr int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::vector<int> cl(19, 0);
        // Fifteen codes of 4 bits and two of 5 fill the code space exactly: 15/16 + 2/32 = 1.
        // Symbols 17 and 18 keep length 0 and can't be sent.
        for (int i = 0; i <= 14; ++i) cl[i] = 4;
        cl[15] = cl[16] = 5;
        std::vector<uint32_t> cl_codes = canonical(cl);
        Bits b;
        b.put(1, 1);
        b.put(2, 2);
        b.put(hlit_field, 5);
        b.put(hdist_field, 5);
        b.put(19 - 4, 4);
        for (int i : order) b.put(uint32_t(cl[i]), 3);
        if (lengths_symbols.empty()) {
            for (int l : literal_lengths) b.code(cl_codes[l], cl[l]);
            for (int l : distance_lengths) b.code(cl_codes[l], cl[l]);
        } else {
            for (size_t i = 0; i < lengths_symbols.size(); i += 2) {
                int symbol = lengths_symbols[i];
                b.code(cl_codes[symbol], cl[symbol]);
                // Only symbol 16 has its pair's second number written, as two extra bits; for the
                // other symbols that number is a filler.
                if (symbol == 16) b.put(uint32_t(lengths_symbols[i + 1]), 2);
            }
        }
        std::vector<uint32_t> codes = canonical(literal_lengths);
        auto literal = [&](int symbol) {
            // A symbol without a code is skipped, so a block that lacks the end of block can still
            // be built.
            if (symbol < int(literal_lengths.size()) && literal_lengths[symbol]) b.code(codes[symbol], literal_lengths[symbol]);
        };
        for (char c : literals) literal(uint8_t(c));
        literal(256);
        return b.bytes;
    }
};

// Literal/length lengths of `count` symbols: 'a' and the end of block 1 bit each.
std::vector<int> two_codes(size_t count) {
    // `count` must be at least 257, because index 256 is written below.
    std::vector<int> lengths(count, 0);
    lengths['a'] = 1;
    lengths[256] = 1;
    return lengths;
}

std::wstring raw_result(const std::vector<uint8_t>& deflate, uint32_t size) {
    std::vector<uint8_t> out;
    std::wstring error;
    if (!inflate_raw(deflate.data(), deflate.size(), size, out, &error)) return error;
    // Each byte is widened by itself, which suits the ASCII data used here, and lets one
    // comparison cover both the decoded text and the error.
    return std::wstring(out.begin(), out.end());
}

}  // namespace

TEST(Inflate, DynamicHeadersOutsideTheFormatAreRefused) {
    Dynamic sound;
    sound.literal_lengths = two_codes(257);
    sound.distance_lengths = {1, 1};
    ASSERT_EQ(raw_result(sound.bytes(), 1), L"a") << "the block builder makes sound blocks";

    struct Case {
        const char* what;
        Dynamic block;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change) {
        // Works on a copy of the sound block, so changes don't add up from case to case.
        Dynamic d = sound;
        change(d);
        cases.push_back({what, d});
    };
    // 257 + 30 = 287 and 257 + 31 = 288 pass the format's 286 literal/length codes; 31 and 32 pass
    // its 30 distance codes. The added lengths are zeros, so the count is the only fault.
    for (uint32_t field : {30u, 31u}) {
        add(field == 30 ? "HLIT 287" : "HLIT 288", [field](Dynamic& d) {
            d.hlit_field = field;
            d.literal_lengths = two_codes(257 + field);
        });
        add(field == 30 ? "HDIST 31" : "HDIST 32", [field](Dynamic& d) {
            d.hdist_field = field;
            d.distance_lengths.assign(1 + field, 0);
            d.distance_lengths[0] = d.distance_lengths[1] = 1;
        });
    }
    add("repeat code 16 first", [](Dynamic& d) {
        // The real lengths follow after the repeat, so the block is refused for having no earlier
        // length to copy.
        d.lengths_symbols = {16, 0};  // nothing to repeat yet
        for (int l : d.literal_lengths) d.lengths_symbols.insert(d.lengths_symbols.end(), {l, 0});
        for (int l : d.distance_lengths) d.lengths_symbols.insert(d.lengths_symbols.end(), {l, 0});
    });
    add("over-subscribed literal lengths", [](Dynamic& d) { d.literal_lengths['b'] = 1; });
    add("over-subscribed distance lengths", [](Dynamic& d) {
        d.hdist_field = 2;
        d.distance_lengths = {1, 1, 1};
    });
    add("no code for the end of block", [](Dynamic& d) {
        // 'b' takes over the freed one-bit code, which keeps the set complete and leaves the
        // missing end as the only fault.
        d.literal_lengths[256] = 0;
        d.literal_lengths['b'] = 1;
    });
    for (const Case& c : cases) EXPECT_EQ(raw_result(c.block.bytes(), 1), L"damaged deflate data") << c.what;
}

TEST(Inflate, FixedCodesWithoutMeaningAreRefused) {
    // Fixed literal/length codes 280..287 are 8 bits from 11000000; distance codes are 5 bits.
    auto fixed = [](std::initializer_list<std::pair<uint32_t, int>> codes) {
        Bits b;
        b.put(1, 1);
        b.put(1, 2);
        for (auto [code, length] : codes) b.code(code, length);
        b.code(0, 7);  // end of block
        return b.bytes;
    };
    // Fixed codes for literals 0 to 143 start at 0x30, so 'a' (97) is 0x91.
    const uint32_t a = 0x30 + 'a';  // literal 'a', 8 bits
    ASSERT_EQ(raw_result(fixed({{a, 8}}), 1), L"a");
    // The 7-bit code 1 is symbol 257, length 3, and distance code 0 means 1: one literal and three
    // repeats make four bytes.
    ASSERT_EQ(raw_result(fixed({{a, 8}, {1, 7}, {0, 5}}), 4), L"aaaa") << "length 3 at distance 1";
    // The fixed code assigns bits to these symbols, 0xC0 + 6 being 280 + 6 = 286, but the format
    // gives them no length or distance. The decoder must therefore refuse them after a successful
    // code lookup.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"length symbol 286", fixed({{a, 8}, {0xC0 + 6, 8}, {0, 5}})},
        {"length symbol 287", fixed({{a, 8}, {0xC0 + 7, 8}, {0, 5}})},
        {"distance code 30", fixed({{a, 8}, {1, 7}, {30, 5}})},
        {"distance code 31", fixed({{a, 8}, {1, 7}, {31, 5}})},
    };
    for (const auto& [what, deflate] : cases) EXPECT_EQ(raw_result(deflate, 4), L"damaged deflate data") << what;
}

TEST(Gzip, OneMemberOnlyAndNothingAfterIt) {
    std::vector<uint8_t> one = bytes_of(gzip_pack("abc"));
    std::vector<uint8_t> two = one;
    two.insert(two.end(), one.begin(), one.end());
    std::vector<uint8_t> trailing = one;
    // The zeros go between the data and the trailer, so the last eight bytes still hold the right
    // CRC and size.
    trailing.insert(trailing.end() - 8, {0, 0, 0});
    EXPECT_EQ(check(one), L"(ok)");
    EXPECT_EQ(check(two), L"the gzip member has bytes after its data") << "the last trailer would match the first member";
    EXPECT_EQ(check(trailing), L"the gzip member has bytes after its data");
}

TEST(Gzip, ASizeTheDataCannotHoldIsRefusedBeforeAnyRoomIsTaken) {
    // A 29-byte member whose trailer says 1 GiB: the limit alone would allow it.
    std::vector<uint8_t> tiny = bytes_of(gzip_pack("abc"));
    put32(tiny, tiny.size() - 4, 1u << 30);
    EXPECT_EQ(check(tiny), L"the gzip member's size cannot be its data's");
    // The bound is DEFLATE's own (258 bytes for every two bits): 2 data bytes may say 2064.
    std::vector<uint8_t> body = {0x03, 0x00};
    // Two bytes are 16 bits, and 16 / 2 * 258 = 2064. At the bound the member is decoded and fails
    // only because nothing comes out; one more is refused by the size alone.
    EXPECT_EQ(check(member(body, 0, 2064)), L"the unpacked data does not match its gzip check") << "decoded";
    EXPECT_EQ(check(member(body, 0, 2065)), L"the gzip member's size cannot be its data's");

    std::vector<uint8_t> out;
    std::wstring error;
    std::vector<uint8_t> good = bytes_of(gzip_pack("hello"));
    EXPECT_TRUE(gzip_check_sized(good.data(), good.size(), 5, out, &error));
    EXPECT_FALSE(gzip_check_sized(good.data(), good.size(), 6, out, &error));
    EXPECT_EQ(error, L"the gzip member has another size");
    std::string raw = deflate_pack("abc");
    EXPECT_FALSE(inflate_raw(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), 1u << 30, out, &error));
    EXPECT_EQ(error, L"the unpacked size cannot be the data's");
}
