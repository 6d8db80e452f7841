/*
 * Checks the game's own formatter through its three ways out: into a buffer, into a target object
 * that takes one character at a time, and into the log. Expected texts are written out in full
 * because the formatter differs from C in several places, which the tables pin down. The log tests
 * hold a Pieces object while they print; it routes each write into g_pieces, where the number and
 * the sizes of the writes can be checked.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/stdlib/console_printf.h"
#include "base/stdlib/game_printf.h"
#include "game_rounding.h"
#include "support/log_capture.h"

namespace {

struct Case {
    std::string expected;
    std::function<int(char*)> format;
};

// Each write reaches the log as one piece.
std::vector<std::string> g_pieces;
// The tap is a plain function with a spare pointer, unused here, so the pieces are collected in a
// global. The text is copied by its length and needs no terminator.
void recordPiece(const char* bytes, int length, void*) { g_pieces.emplace_back(bytes, size_t(length)); }

// Must be alive before the first print of a test. The constructor drops what an earlier test
// recorded, and the destructor removes the tap so that later output is not collected.
class Pieces {
public:
    Pieces() {
        g_pieces.clear();
        log_set_tap(recordPiece, nullptr);
    }
    ~Pieces() { log_set_tap(nullptr, nullptr); }
};

}  // namespace

TEST(GamePrintf, ConversionsTheGameUses) {
    // Too large for 32 bits, so %ld has to read a 64-bit argument even where long is 32 bits wide.
    const int64_t big = -5000000000LL;
    // Cases that differ from C: zero padding wins over the minus flag (%-05d gives 00042), %c
    // ignores its width, %05s pads with zeros, and an unknown conversion loses only its percent
    // sign (%5y gives 5y). Digits are cut off, not rounded: 1.999 with %.2f gives 1.99. %g keeps
    // trailing zeros in its fixed form but not with an exponent. %t prints an integer with the
    // point moved left by the precision, so 12345 with %.3t gives 12.345.
    const Case cases[] = {
        {"42", [](char* b) { return gameSprintf(b, "%d", 42); }},
        {"   42", [](char* b) { return gameSprintf(b, "%5d", 42); }},
        {"42   |", [](char* b) { return gameSprintf(b, "%-5d|", 42); }},
        {"-0042", [](char* b) { return gameSprintf(b, "%05d", -42); }},
        {"00042", [](char* b) { return gameSprintf(b, "%-05d", 42); }},
        {"+5 5", [](char* b) { return gameSprintf(b, "%+d% d", 5, 5); }},
        {"     007", [](char* b) { return gameSprintf(b, "%8.3d", 7); }},
        {"7   |", [](char* b) { return gameSprintf(b, "%*d|", -4, 7); }},
        {"  7", [](char* b) { return gameSprintf(b, "%*d", 3, 7); }},
        {"7", [](char* b) { return gameSprintf(b, "%.*d", -1, 7); }},
        {"-2147483648", [](char* b) { return gameSprintf(b, "%i", int(-2147483647 - 1)); }},
        {"4294967295", [](char* b) { return gameSprintf(b, "%u", 4294967295u); }},
        {"ff FF 0xff 0x0", [](char* b) { return gameSprintf(b, "%x %X %#x %#x", 255, 255, 255, 0); }},
        {"0x00001234", [](char* b) { return gameSprintf(b, "%#010x", 0x1234); }},
        {"10 010 00", [](char* b) { return gameSprintf(b, "%o %#o %#o", 8, 8, 0); }},
        {"-1 4464", [](char* b) { return gameSprintf(b, "%hd %hu", 65535, 70000); }},
        {"-5000000000", [big](char* b) { return gameSprintf(b, "%ld", big); }},
        {"1 2 3", [](char* b) { return gameSprintf(b, "%d %ld %d", 1, int64_t(2), 3); }},
        {"123456789ab", [](char* b) { return gameSprintf(b, "%llx", uint64_t(0x123456789abULL)); }},
        {"12.345 0.005 150", [](char* b) { return gameSprintf(b, "%.3t %.3t %t", 12345, 5, 150); }},
        {"-0.05|   12.34", [](char* b) { return gameSprintf(b, "%.2t|%8.2t", -5, 1234); }},
        {"A|A", [](char* b) { return gameSprintf(b, "%c|%5c", 'A', 'A'); }},
        {"ab|   ab|ab   |000ab", [](char* b) { return gameSprintf(b, "%.2s|%5s|%-5s|%05s", "abc", "ab", "ab", "ab"); }},
        {"(null)", [](char* b) { return gameSprintf(b, "%s", static_cast<const char*>(nullptr)); }},
        {"100% y 5y", [](char* b) { return gameSprintf(b, "100%% %y %5y"); }},
        {"1.99", [](char* b) { return gameSprintf(b, "%.2f", 1.999); }},
        {"1.250000e-01", [](char* b) { return gameSprintf(b, "%e", 0.125); }},
        {"1.500000", [](char* b) { return gameSprintf(b, "%g", 1.5); }},
        {"1e-05", [](char* b) { return gameSprintf(b, "%g", 0.00001); }},
        {"1.234567e+06", [](char* b) { return gameSprintf(b, "%g", 1234567.0); }},
        {"1.23E-05", [](char* b) { return gameSprintf(b, "%G", 0.0000123); }},
        {"0.000000 3 0.2", [](char* b) { return gameSprintf(b, "%f %.0f %.1f", 0.0, 3.7, 0.25); }},
        {"  -2.500|-002.500|+1.000000", [](char* b) { return gameSprintf(b, "%8.3f|%08.3f|%+f", -2.5, -2.5, 1.0); }},
        {"1.234567E+04", [](char* b) { return gameSprintf(b, "%E", 12345.678); }},
        {"1.000000e+100", [](char* b) { return gameSprintf(b, "%e", 1e100); }},
        {"100000000000000000000.000000", [](char* b) { return gameSprintf(b, "%f", 1e20); }},
        {"4.940656e-324", [](char* b) { return gameSprintf(b, "%e", 5e-324); }},
        {"0.100000 0.100000", [](char* b) { return gameSprintf(b, "%F %f", 0.1f, 0.1); }},
    };
    for (const Case& c : cases) {
        char buffer[256];
        // Filled with a non-zero byte, so a terminator the formatter failed to write can't be
        // supplied by a zero that was already there.
        std::memset(buffer, 'Z', sizeof buffer);
        int n = c.format(buffer);
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(n, int(c.expected.size())) << c.expected;
    }
}

// The exponent comes from the table of powers of ten, so a double that is the table's own
// 10^x, stored just below the true power, prints as that power and not one digit low; the
// same on game threads (toward zero, denormals flushed) as elsewhere. The expected texts are
// C's, but for %g in its fixed form, which keeps its trailing zeros.
TEST(GamePrintf, PowersOfTenStoredJustBelowPrintAsThemselves) {
    const struct {
        const char* format;
        // The double nearest 1e23 lies just below it; since digits are cut off, taking it at face
        // value would print 9.999999e+22.
        double value;
        const char* expected;
    } cases[] = {
        {"%f", 1e-6, "0.000001"},       {"%g", 1e-6, "1e-06"},           {"%e", 1e-7, "1.000000e-07"},
        {"%g", 1e23, "1e+23"},          {"%e", 1e23, "1.000000e+23"},    {"%.0f", 1e22, "10000000000000000000000"},
        {"%g", 1e-300, "1e-300"},       {"%.3e", 1e-5, "1.000e-05"},      {"%g", 0.1, "0.100000"},
        {"%e", 0.125, "1.250000e-01"},  {"%G", 1e-7, "1E-07"},
    };
    for (int mode = 0; mode < 2; ++mode) {
        for (const auto& c : cases) {
            char buffer[128];
            if (mode == 1) {
                // Lives only for the one call, so the comparison below runs outside the game
                // thread's mode.
                GameThreadRounding rounding;
                gameSprintf(buffer, c.format, c.value);
            } else {
                gameSprintf(buffer, c.format, c.value);
            }
            EXPECT_STREQ(buffer, c.expected) << c.format << (mode ? " on a game thread" : "");
        }
    }
}

TEST(GamePrintf, PointersAreHexWithAPrefix) {
    char buffer[64], expected[64];
    int value = 0;
    gameSprintf(buffer, "%p", static_cast<void*>(&value));
    std::snprintf(expected, sizeof expected, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&value)));
    EXPECT_STREQ(buffer, expected);
}

TEST(GamePrintf, ATargetThatRefusesStopsTheFormatting) {
    struct Refuses : omkstd::PrintFormatTargetBase {
        std::string got;
        int put(char c) override {
            // Checked before the character is added, so got never holds more than three and the
            // fourth is the one refused.
            if (got.size() == 3) return -1;
            got += c;
            return 0;
        }
    };
    struct Caller {
        // format takes a va_list, which only a variadic function can make, hence this wrapper.
        static int run(omkstd::PrintFormatTargetBase& target, const char* format, ...) {
            va_list args;
            va_start(args, format);
            int n = target.format(format, args);
            va_end(args);
            return n;
        }
    };
    Refuses target;
    // The refusal comes in the middle of the number, at its 4. The result is -1 and not the count
    // so far, and the rest of the text is not tried.
    EXPECT_EQ(Caller::run(target, "%d and more", 12345), -1);
    EXPECT_EQ(target.got, "123");
    omkstd::PrintFormatTargetBase plain;
    // The base class used directly still returns the full count, 5 for "text!".
    EXPECT_EQ(Caller::run(plain, "%s!", "text"), 5);
}

TEST(GamePrintf, ReachesTheLogInPiecesOf255) {
    Pieces pieces;
    std::string text(600, 'p');
    EXPECT_EQ(gamePrintf("%s", text.c_str()), 600);
    // ASSERT, because the lines below index the pieces and must not run if there are fewer. 600
    // characters split into 255 + 255 + 90.
    ASSERT_EQ(g_pieces.size(), 3u);
    EXPECT_EQ(g_pieces[0].size(), 255u);
    EXPECT_EQ(g_pieces[1].size(), 255u);
    EXPECT_EQ(g_pieces[2].size(), 90u);
    g_pieces.clear();
    EXPECT_EQ(gamePrintf("%s", ""), 0);
    EXPECT_TRUE(g_pieces.empty());
    EXPECT_EQ(gamePrintf("x=%d\n", 3), 4);
    ASSERT_EQ(g_pieces.size(), 1u);
    EXPECT_EQ(g_pieces[0], "x=3\n");
}

TEST(ConsolePrintf, WritesAsItIsAndClipsAt2047) {
    Pieces pieces;
    std::string text(3000, 'c');
    // Returns the clipped count, not the 3000 asked for, and unlike gamePrintf hands the log one
    // long piece.
    EXPECT_EQ(console_printf("%s", text.c_str()), 2047);
    ASSERT_EQ(g_pieces.size(), 1u);
    EXPECT_EQ(g_pieces[0], std::string(2047, 'c'));
    g_pieces.clear();
    EXPECT_EQ(console_printf("%s", ""), 0);
    EXPECT_TRUE(g_pieces.empty());
    // 12 is the length of the text itself: no line feed is added or counted.
    EXPECT_EQ(console_puts("no line feed"), 12);
    EXPECT_EQ(g_pieces.back(), "no line feed");
}
