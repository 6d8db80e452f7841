/*
 * Exercises the text and Windows helpers through their return values: size texts, the translator
 * hook, path endings, conversion between UTF-8 and UTF-16, error texts and folder creation. The
 * translator is the one setting shared between tests, so the test that installs it takes it out
 * again. The last group is compiled for Windows alone and touches the real file system.
 */
#include "base/text/util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/log_capture.h"

#ifdef _WIN32
extern "C" __declspec(dllimport) unsigned __stdcall GetACP();
#endif

TEST(TextHelpers, SizesForPeopleRoundByTheirFormat) {
    // The unit is chosen before rounding, so 1048575 bytes, one short of a megabyte, is 1023.999
    // KB and shows as 1024 KB. 5000000000 / 1073741824 = 4.657, shown as 4.66 GB.
    const struct {
        uint64_t n;
        const wchar_t* text;
    } cases[] = {{0, L"0 bytes"},           {1023, L"1023 bytes"},      {1024, L"1 KB"},
                 {1048575, L"1024 KB"},     {1048576, L"1 MB"},         {1073741823, L"1024 MB"},
                 {1073741824, L"1.00 GB"}, {5000000000ull, L"4.66 GB"}};
    for (const auto& c : cases) EXPECT_EQ(format_size(c.n), c.text) << c.n;
}

TEST(TextHelpers, TranslatorSeesTheEnglishFormatBeforeItIsFilled) {
    // Matching on "%.0f KB" proves that the lookup gets the format and not the finished "2 KB".
    util_set_translator([](const std::wstring& english) {
        return english == L"%.0f KB" ? std::wstring(L"%.0f Ko") : english;
    });
    EXPECT_EQ(format_size(2048), L"2 Ko");
    EXPECT_EQ(tr_format_wide(L"read past the end of %s", L"X"), L"read past the end of X");
    util_set_translator(nullptr);
}

TEST(TextHelpers, TrailingBackslashIsAddedOnlyWhenMissing) {
    // An empty path stays empty, as a lone backslash would name the root of the drive. A closing
    // forward slash counts as a separator too.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L""}, {L"C:\\games", L"C:\\games\\"}, {L"C:\\games\\", L"C:\\games\\"}, {L"C:/games/", L"C:/games/"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(with_trailing_backslash(in), out);
}

TEST(TextHelpers, Utf8AndUtf16RoundTripAndReplaceWhatIsIllFormed) {
    std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8F\x81";
    std::wstring wide = utf8_to_wide(text);
    ASSERT_EQ(wide.size(), 9u);  // the flag takes a surrogate pair
    EXPECT_EQ(wide[3], wchar_t(0xE9));
    EXPECT_EQ(wide[7], wchar_t(0xD83C));
    EXPECT_EQ(wide_to_utf8(wide), text);

    EXPECT_EQ(utf8_to_wide(""), L"");
    EXPECT_EQ(wide_to_utf8(L""), "");
    // The first literal is split because \xFF followed directly by b would be read as one longer
    // hex escape.
    const std::pair<std::string, std::wstring> ill_formed[] = {
        {"a\xFF" "b", L"a\xFFFD" L"b"},
        {"\xC0\xAF", L"\xFFFD\xFFFD"},           // overlong
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},  // an encoded surrogate
        {"\xE2\x82", L"\xFFFD"},                 // cut short
    };
    for (const auto& [in, out] : ill_formed) EXPECT_EQ(utf8_to_wide(in), out);
    std::wstring lone = L"x";
    lone.push_back(wchar_t(0xD800));
    EXPECT_EQ(wide_to_utf8(lone), "x\xEF\xBF\xBD");
}

TEST(TextHelpers, PathsInTheAnsiCodePageStillGiveTheirLetters) {
#ifdef _WIN32
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page here is " << GetACP() << ", not 1252";
#endif
    // A lone E9 is not valid UTF-8, so the ANSI reading applies; C3 A9 is valid and must not
    // become two letters.
    EXPECT_EQ(utf8_or_ansi_to_wide("C:\\Spiele\\caf\xE9"), L"C:\\Spiele\\caf\xE9");
    EXPECT_EQ(utf8_or_ansi_to_wide("C:\\Spiele\\caf\xC3\xA9"), L"C:\\Spiele\\caf\xE9");
}

#ifdef _WIN32
TEST(WindowsHelpers, ErrorCodesWithoutTextGiveTheirNumber) {
    EXPECT_EQ(windows_error_text(0x2FFFFFFF), L"error 805306367");
    std::wstring text = windows_error_text(2);  // file not found
    ASSERT_FALSE(text.empty());
    // Windows ends its own messages with a full stop and a line break, which the helper has to
    // strip.
    EXPECT_NE(text.back(), L'.');
    EXPECT_NE(text.back(), L'\n');
}

TEST(WindowsHelpers, ExeFolderEndsInBackslash) {
    std::wstring folder = exe_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'\\');
}

TEST(WindowsHelpers, CreateFoldersMakesParentsButNotOverFiles) {
    std::wstring root = utf8_to_wide(make_temp_folder("create_folders"));
    std::wstring nested = root + L"x\\y\\";
    EXPECT_TRUE(create_folders(nested));
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_TRUE(create_folders(nested));  // already there

    std::wstring file = root + L"file";
    // The temporary stream closes at the end of this statement, so the file exists before the next
    // call.
    std::ofstream(std::filesystem::path(file)) << "x";
    EXPECT_FALSE(create_folders(file));
    EXPECT_FALSE(create_folders(file + L"\\sub"));
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_FALSE(create_folders(L""));
}
#endif
