#include <gtest/gtest.h>

#include "game/database/codepage.h"
#include "game/database/console_text.h"

namespace {
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
}  // namespace

TEST(ConsoleText, EncodingOfSingleCharacters) {
    struct Case {
        std::u16string text;
        const char* bytes;
        bool lost;
    } cases[] = {
        {u"A", "41", false},
        {u"\u00E9", "81 E9", false},                  // Latin-1 beyond EUC-JP: the 0x81 pair
        {u"\u3042", "A4 A2", false},                  // hiragana a
        {u"\uFF71", "8E B1", false},                  // half-width katakana: longer sequence kept
        {u"\U0001F600", "3F", true},                  // a surrogate pair is one lost character
        {u"a\u00E9\u3042", "61 81 E9 A4 A2", false},  // mixed: character by character
        {u"\u0080", "3F", true},
    };
    for (const Case& c : cases) {
        bool lost = false;
        EXPECT_EQ(hex(console_encode(c.text, lost)), c.bytes) << hex(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(lost, c.lost);
    }
}

TEST(ConsoleText, DecodingRefusesBrokenPairsAndSequences) {
    std::u16string wide;
    EXPECT_TRUE(console_decode("\x81\xE9\xA4\xA2z", wide));
    EXPECT_EQ(wide, u"\u00E9\u3042z");
    EXPECT_FALSE(console_decode("\x81\x41", wide));
    EXPECT_FALSE(console_decode("ab\x81", wide));
    EXPECT_FALSE(console_decode("\xA4", wide));       // a lead byte alone
    EXPECT_FALSE(console_decode("\xA4\x41\x42", wide));  // lead byte with an ASCII trail
}

TEST(ConsoleText, Utf8ToConsoleAndBack) {
    struct Case {
        std::string utf8;
        bool console;
        std::string bytes;
        bool lost;
    } cases[] = {
        {"plain", true, "plain", false},
        {"Caf\xC3\xA9", false, "Caf\xE9", false},
        {"Caf\xC3\xA9", true, "Caf\x81\xE9", false},
        {"\xE3\x81\x82\xE3\x81\x84", true, "\xA4\xA2\xA4\xA4", false},
        {"\xCE\xA9", false, "?", true},  // omega is not single-byte text
        {"\xCE\xA9", true, "\xA6\xB8", false},
    };
    for (const Case& c : cases) {
        bool lost = true;
        std::string bytes = text_to_console(c.utf8, c.console, lost);
        EXPECT_EQ(hex(bytes), hex(c.bytes)) << c.utf8;
        EXPECT_EQ(lost, c.lost) << c.utf8;
        if (c.lost) continue;
        std::string back;
        ASSERT_TRUE(console_to_text(bytes, c.console, back)) << c.utf8;
        EXPECT_EQ(back, c.utf8);
    }
}

TEST(ConsoleText, BytesThatWouldNotComeBackTheSameAreRefused) {
    std::string out = "untouched";
    // Decodes (0xE9 via the pair) but a plain "é" would be re-encoded the same; an EUC-JP
    // JIS X 0212 form of it would not.
    EXPECT_FALSE(console_to_text("\xAB\x31", true, out));
    EXPECT_FALSE(console_to_text("\x81\x41", true, out));
    EXPECT_EQ(out, "untouched");
    // Single-byte text always converts.
    EXPECT_TRUE(console_to_text("\xFF", false, out));
    EXPECT_EQ(out, "\xC3\xBF");
}

TEST(ConsoleText, Helpers) {
    EXPECT_TRUE(text_is_ascii("abc\x7F"));
    EXPECT_FALSE(text_is_ascii("ab\x80"));
    EXPECT_EQ(text_lower("AbZ_\xC9"), "abz_\xC9");
    EXPECT_EQ(code_hex16(0x1234ABCDULL), "000000001234ABCD");
    EXPECT_EQ(code_hex16(~0ULL), "FFFFFFFFFFFFFFFF");
    bool lost = true;
    EXPECT_EQ(wide_to_bytes(kCodePageLatin1, u"", lost), "");
    EXPECT_FALSE(lost);
    EXPECT_EQ(bytes_to_wide(kCodePageUtf8, "a\xFF"), u"a\uFFFD");
}
