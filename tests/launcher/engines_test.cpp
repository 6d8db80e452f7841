// The engine list's rules: names from engine.txt, the list read from its keys, what adding a
// folder does, the row that the engine started last selects, and the command line of another
// engine's launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "install_fixture.h"
#include "launcher/install/install_files.h"
#include "launcher/ui/engines.h"

namespace {

TEST(Engines, NamesComeFromTheFirstLineOfEngineTxt) {
    struct Case {
        std::string text;
        const char* name;
    };
    // A leading UTF-8 byte order mark is skipped and trailing blanks and line ends are cut. A
    // blank first line gives an empty name; the second line is not used in its place.
    const Case cases[] = {
        {"\xEF\xBB\xBF" "Fast build  \t\r\nsecond line\n", "Fast build"},
        {"Plain\nmore", "Plain"},
        {"\xEF\xBB\xBF", ""},
        {"   \r\nname on line two", ""},
        {"", ""},
        {std::string(100, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {std::string(512, ' ') + "late", ""},  // only the first 512 bytes count
    };
    for (const Case& c : cases) {
        const std::wstring name = engines::name_from_text(c.text);
        EXPECT_EQ(wide_to_utf8(name), c.name) << c.text.substr(0, 20);
    }
    // Names are cut at 80 characters, even when more of the line lies within the bytes that are
    // read.
    EXPECT_EQ(engines::name_from_text(std::string(600, 'y')).size(), 80u);

    TempFolder t("engine_names");
    std::filesystem::create_directories(t.at("Engines/Nightly"));
    // With no engine.txt the folder's own name is used, and the slash at the end of the path must
    // not make that name empty. The empty file written further down falls back in the same way.
    EXPECT_EQ(wide_to_utf8(engines::read_engine_name(t.wide_at("Engines/Nightly/"))), "Nightly");
    write_text(t.at("Engines/Nightly/engine.txt"), "\xEF\xBB\xBF" "Nightly \xC3\xA9" "dition\r\n");
    EXPECT_EQ(wide_to_utf8(engines::read_engine_name(t.wide_at("Engines/Nightly"))), "Nightly \xC3\xA9" "dition");
    write_text(t.at("Engines/Nightly/engine.txt"), "");
    EXPECT_EQ(wide_to_utf8(engines::read_engine_name(t.wide_at("Engines/Nightly"))), "Nightly");
    EXPECT_EQ(engines::last_component(L"C:\\A\\b/c"), L"c");
    EXPECT_EQ(engines::last_component(L"plain"), L"plain");
}

TEST(Engines, AnEngineFolderHoldsBothProgramsAsFiles) {
    TempFolder t("engine_folder");
    std::filesystem::create_directories(t.at("e/kz8pc.exe"));
    write_text(t.at("e/kz8launcher.exe"), "MZ");
    EXPECT_FALSE(engines::is_engine_folder(t.wide_at("e")));  // kz8pc.exe is a folder
    // Now just the launcher is left, and one program alone is not enough.
    std::filesystem::remove(t.at("e/kz8pc.exe"));
    EXPECT_FALSE(engines::is_engine_folder(t.wide_at("e")));
    write_text(t.at("e/kz8pc.exe"), "MZ");
    EXPECT_TRUE(engines::is_engine_folder(t.wide_at("e")));
}

TEST(Engines, TheListKeepsTheFirst64NonEmptyFolders) {
    std::map<int, std::wstring> keys;
    // Each stored path ends in two backslashes, and the list is expected to drop both.
    for (int n = 1; n <= 100; ++n) keys[n] = L"D:\\E" + std::to_wstring(n) + L"\\\\";
    keys[2] = L"";
    // A key that was not stored reads as an empty string, the same as a key stored empty.
    const auto read = [&](int n) { return keys.count(n) ? keys[n] : std::wstring(); };
    const std::vector<std::wstring> list = engines::list_from_keys(100, read);
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list[0], L"D:\\E1");
    EXPECT_EQ(list[1], L"D:\\E3");  // the empty key takes no place
    // Key 1 and keys 3 to 65 make 1 + 63 = 64 folders, so the limit counts the folders kept and
    // not the keys read.
    EXPECT_EQ(list[63], L"D:\\E65");
    // The count says how many keys are read, not how many folders come back: keys 1 to 3 give two.
    // Zero and negative counts give an empty list.
    EXPECT_EQ(engines::list_from_keys(3, read), (std::vector<std::wstring>{L"D:\\E1", L"D:\\E3"}));
    EXPECT_TRUE(engines::list_from_keys(0, read).empty());
    EXPECT_TRUE(engines::list_from_keys(-4, read).empty());
    // A drive's root keeps its backslash, since "C:" alone means the current folder on that drive.
    EXPECT_EQ(engines::list_from_keys(1, [](int) { return std::wstring(L"C:\\"); }), (std::vector<std::wstring>{L"C:\\"}));
}

TEST(Engines, AddingAFolderChecksItBeforeItJoinsTheList) {
    const std::vector<std::wstring> rows = {L"C:\\Games\\KZ8", L"D:\\Other", L"D:\\Third"};
    struct Case {
        const wchar_t* folder;
        bool engine;
        engines::AddCheck check;
        size_t row;
    };
    // Row 0 is this launcher's own folder, reported apart from the other listed ones. A match
    // gives the row found, ignoring case, and a folder that may be added gives the row it would
    // take, 3 after rows 0 to 2.
    const Case cases[] = {
        {L"E:\\New", false, engines::AddCheck::not_engine, 0},
        {L"c:\\games\\kz8", true, engines::AddCheck::own, 0},
        {L"D:\\OTHER", true, engines::AddCheck::listed, 1},
        {L"D:\\third", true, engines::AddCheck::listed, 2},
        {L"E:\\New", true, engines::AddCheck::add, 3},
    };
    for (const Case& c : cases) {
        // 99 is no valid result here, so a check that leaves the row unset shows up, also for a
        // folder that is not an engine.
        size_t row = 99;
        EXPECT_EQ(engines::check_add(rows, c.folder, c.engine, row), c.check) << wide_to_utf8(c.folder);
        EXPECT_EQ(row, c.row) << wide_to_utf8(c.folder);
    }
    // The own row does not count towards the limit of 64. 65 rows are therefore full, while 64
    // rows leave one place, at row 64.
    std::vector<std::wstring> full(65, L"D:\\E");
    full[0] = L"C:\\Own";
    size_t row = 0;
    EXPECT_EQ(engines::check_add(full, L"E:\\New", true, row), engines::AddCheck::full);
    full.pop_back();
    EXPECT_EQ(engines::check_add(full, L"E:\\New", true, row), engines::AddCheck::add);
    EXPECT_EQ(row, 64u);
}

TEST(Engines, TheEngineStartedLastIsSelected) {
    const std::vector<std::wstring> rows = {L"C:\\Games\\KZ8", L"D:\\Other", L"D:\\Third"};
    EXPECT_EQ(engines::row_of_last(rows, L""), 0u);
    // Case and a backslash at the end are ignored when the stored folder is looked up. An empty or
    // unknown folder selects row 0.
    EXPECT_EQ(engines::row_of_last(rows, L"d:\\third\\"), 2u);
    EXPECT_EQ(engines::row_of_last(rows, L"D:\\Other"), 1u);
    EXPECT_EQ(engines::row_of_last(rows, L"C:\\Games\\KZ8"), 0u);  // the own row is never chosen by Last
    EXPECT_EQ(engines::row_of_last(rows, L"E:\\Gone"), 0u);
}

TEST(Engines, AnotherEnginesLauncherSharesThisLaunchersSettings) {
    // The folder's last backslash is dropped before quoting. A drive's root has to keep its own,
    // so it is doubled: under Windows' argument rules a single backslash before the closing quote
    // would make that quote part of the argument.
    EXPECT_EQ(engines::start_command_line(L"D:\\Other\\kz8launcher.exe", L"C:\\Games\\KZ8\\"),
              L"\"D:\\Other\\kz8launcher.exe\" --engine --shared \"C:\\Games\\KZ8\"");
    EXPECT_EQ(engines::start_command_line(L"D:\\Other\\kz8launcher.exe", L"C:\\"),
              L"\"D:\\Other\\kz8launcher.exe\" --engine --shared \"C:\\\\\"");
}

}  // namespace
