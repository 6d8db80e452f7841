/*
 * Follows a save's location from the engine's name down to a card's folder. The first line of the
 * engine's text, or a fallback, becomes the engine name; that is turned into one usable folder
 * name and placed under "saves". Inside that root, save folders must pass a name check, and two
 * slots in an ini file remember which folders are in use. The name rules are tables of input and
 * expected text, while the slot, default-folder and saves-root tests work on real files under a
 * settings_fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/memcard/save_folders.h"
#include "files/disc/game_name.h"
#include "files/settings/save_names.h"
#include "settings_fixture.h"

TEST(EngineName, FirstLineOfEngineTextOrFallback) {
    struct Case {
        std::string text;
        // Picks the fallback when the first line gives no name: true takes the last part of the
        // folder, skipping any backslashes at its end, and false takes the built-in name and
        // ignores the folder. A name on the second line is not looked for.
        bool own;
        const char* folder;
        std::string expected;
    } cases[] = {
        {"\xEF\xBB\xBF  Main  \r\nsecond", false, "", "  Main"},  // leading blanks stay, trailing go
        {"Main\t \nrest", false, "", "Main"},
        {std::string(90, 'e') + "\n", false, "", std::string(80, 'e')},
        {"", false, "C:\\Games\\Kz", "Veloran 3 Q-Line"},
        {"\r\nName", true, "C:\\Games\\Engine2\\\\", "Engine2"},  // empty first line falls back
        {"", true, "Engine3", "Engine3"},
        // Only the first 512 bytes count: a line past them is not seen.
        {std::string(512, ' ') + "Late", true, "D:\\Late\\", "Late"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine_name_from_text(c.text, c.own, c.folder), c.expected) << c.text.size();
    }
}

TEST(EngineName, SaveNameIsOneSafeFolder) {
    struct Case {
        const char* name;
        const char* save;
    } cases[] = {
        {"AUX.old", "_AUX.old"}, {"Main.", "Main"},   {"a/b", "a_b"},     {"...", "_"},
        {"", "_"},               {"CON", "_CON"},     {"  Main", "  Main"}, {"c:\\x?*", "c__x__"},
        {"tab\there", "tab_here"}, {"COM0", "_COM0"}, {"lpt9 ", "_lpt9"}, {"COM10", "COM10"},
    };
    // Unlike a save folder's name, an engine name is repaired and not refused. Forbidden
    // characters each become "_" (c:\x?* gives c__x__), dots and blanks at the end go, and a name
    // left empty becomes "_". Device names get "_" in front: "lpt9 " loses its blank and is still
    // caught. Leading blanks stay.
    for (const Case& c : cases) EXPECT_EQ(engine_save_name(c.name), c.save) << c.name;
    EXPECT_EQ(saves_root_for("C:\\Games\\Kz", "Main"), "C:\\Games\\Kz\\saves\\Main\\");
    // A backslash is added only when the folder lacks one, so both spellings give the same root.
    // The root ends in a backslash so that a folder name can be appended directly.
    EXPECT_EQ(saves_root_for("C:\\Games\\Kz\\", "Main"), "C:\\Games\\Kz\\saves\\Main\\");
}

TEST(SaveFolderName, RulesInOrder) {
    const std::string chars = "A folder's name cannot have any of these characters:  < > : \" / \\ | ? *";
    const std::string edges = "A folder's name cannot start with a space, nor end with a space or a dot.";
    const std::string device = "That name is one Windows keeps for a device (CON, NUL, COM1 ...).";
    // An empty message means the name is accepted. "." and ".." also end with a dot, so their own
    // message shows that their rule comes before the one on edges. The length limit is inclusive:
    // 64 characters pass and 65 do not.
    struct Case {
        std::string name;
        std::string message;
    } cases[] = {
        {"", "A save folder needs a name."},
        {std::string(65, 'a'), "That name is too long (64 characters at most)."},
        {std::string(64, 'a'), ""},
        {"a..\\b", chars},
        {"C:", chars},
        {"a/b", chars},
        {"tab\t", chars},
        {".", "That name is not a folder's name."},
        {"..", "That name is not a folder's name."},
        {" lead", edges},
        {"dot.", edges},
        {"space ", edges},
        {"COM1.txt", device},
        {"nul", device},
        {"COM0", device},
        {"LPT10", ""},
        {"default1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(save_folder_name_check(c.name), c.message) << c.name;
}

// A save folder, the engine's save name and a file named by data follow one rule for the names
// the system keeps for devices: each of these opens a device, whatever follows its first dot.
TEST(SaveFolderName, DeviceNamesAreTheGameFileRulesOnes) {
    const std::string device = "That name is one Windows keeps for a device (CON, NUL, COM1 ...).";
    // The superscript digits one to three (C2 B9, C2 B2 and C2 B3 in UTF-8) count as port digits,
    // while C2 B4 does not. Blanks before the first dot are ignored, as in "NUL .x". The literal
    // ending in "0" is written in two pieces because \xB90 would be read as a single escape.
    struct Case {
        const char* name;
        bool device;
    } cases[] = {
        {"CON", true},        {"prn", true},          {"Aux.sav", true},      {"NUL .x", true},
        {"COM0", true},       {"com9", true},         {"LPT0", true},         {"lpt5.log", true},
        {"CONIN$", true},     {"conout$", true},      {"CONOUT$.txt", true},  {"COM\xC2\xB9", true},
        {"com\xC2\xB2", true}, {"LPT\xC2\xB3", true}, {"lpt\xC2\xB9.a", true},
        {"COM10", false},     {"LPT", false},         {"CONIN", false},       {"console", false},
        {"COM\xC2\xB4", false}, {"COM\xC2\xB9" "0", false}, {"default1", false}, {"NULL", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game_name_is_device(c.name), c.device) << c.name;
        EXPECT_EQ(save_folder_name_check(c.name), c.device ? device : std::string()) << c.name;
        EXPECT_EQ(engine_save_name(c.name), (c.device ? "_" : "") + std::string(c.name)) << c.name;
    }
}

TEST(SaveSlots, WrittenReadAndRemoved) {
    settings_fixture f("slots");
    const std::string ini = f.program + "kz8pc_engine.ini";
    EXPECT_EQ(save_slot_read(ini.c_str(), 1), "");  // no file: absent
    ASSERT_TRUE(save_slot_write(ini.c_str(), 0, "first"));
    ASSERT_TRUE(save_slot_write(ini.c_str(), 1, "second"));
    EXPECT_EQ(save_slot_read(ini.c_str(), 0), "first");
    EXPECT_EQ(save_slot_read(ini.c_str(), 1), "second");
    // Writing an empty name clears the slot, which then reads like one never written; the other
    // slot must keep its name.
    ASSERT_TRUE(save_slot_write(ini.c_str(), 1, ""));
    EXPECT_EQ(save_slot_read(ini.c_str(), 1), "");
    EXPECT_EQ(save_slot_read(ini.c_str(), 0), "first");
    // Only slots 0 and 1 exist: a write outside them fails and a read gives an empty name.
    EXPECT_FALSE(save_slot_write(ini.c_str(), 2, "x"));
    EXPECT_EQ(save_slot_read(ini.c_str(), -1), "");
}

#include <filesystem>

#include "console/memcard/save_folders.h"

#ifdef _WIN32
#include <windows.h>

#include "base/ui_text/ui_text.h"
#include "files/settings/save_names.h"
#endif

TEST(SaveFolders, DefaultFoldersOnlyInAnEmptyRoot) {
    settings_fixture f("defaults");
    const std::string ini = f.program + "kz8pc_engine.ini";
    const std::string root = f.root + "/saves/Main/";
    EXPECT_FALSE(save_folder_create_defaults("", ini.c_str()));
    ASSERT_TRUE(save_folder_create_defaults(root, ini.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root + "default1"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "default2"));
    EXPECT_EQ(save_slot_read(ini.c_str(), 0), "default1");
    EXPECT_EQ(save_slot_read(ini.c_str(), 1), "default2");
    // A root that holds a folder is left alone.
    save_slot_write(ini.c_str(), 0, "mine");
    // The root now holds default1 and default2 from the first call, so this one must return false
    // and not put "default1" back over "mine".
    EXPECT_FALSE(save_folder_create_defaults(root, ini.c_str()));
    EXPECT_EQ(save_slot_read(ini.c_str(), 0), "mine");
}

#ifdef _WIN32
TEST(SaveFolders, AnsiExactNamesAndTheSavesRoot) {
    if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8 here: every name converts";
    const std::string cjk = "\xE4\xB8\x80";  // U+4E00, in no single-byte code page
    // These four East Asian code pages do contain the character, so the refusals below are
    // expected only on the others.
    if (GetACP() != 932 && GetACP() != 936 && GetACP() != 949 && GetACP() != 950) {
        EXPECT_FALSE(save_folder_ansi_exact("card" + cjk));
        // One "_" for the whole character, not one for each of its three UTF-8 bytes.
        EXPECT_EQ(save_folder_ansi_safe("a" + cjk + "b"), "a_b");
        EXPECT_EQ(save_folder_name_check("card" + cjk),
                  "That name has characters kz8pc_engine.ini cannot keep: use plainer letters.");
    }
    EXPECT_TRUE(save_folder_ansi_exact("plain card"));
    EXPECT_EQ(save_folder_ansi_safe("plain"), "plain");

    settings_fixture f("root");
    const std::wstring shared = std::filesystem::path(f.program).wstring();
    // The size is compared first because the subtraction would wrap around for a text shorter than
    // the tail.
    auto ends_with = [](const std::wstring& text, const std::wstring& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    // The same folder (in other letter case) and no engine.txt: the built-in name.
    std::wstring upper = shared;
    // Windows paths ignore letter case, so the upper-case spelling must still count as the shared
    // folder and not as an engine with a folder of its own.
    for (wchar_t& c : upper) c = wchar_t(towupper(c));
    EXPECT_TRUE(ends_with(saves_root(shared, upper), L"\\saves\\Veloran 3 Q-Line\\"));
    // An engine with its own folder: the folder's name, or the first line of its engine.txt.
    f.put_folder("Engine7");
    const std::wstring engine = shared + L"Engine7";
    // The first argument only has to differ from the engine's folder for the engine to count as
    // separate.
    EXPECT_TRUE(ends_with(saves_root(shared + L"shared", engine), L"\\saves\\Engine7\\"));
    f.put("Engine7\\engine.txt", "\xEF\xBB\xBF  Main  \r\nsecond line");
    // The byte order mark and trailing blanks go when the line is read; the two leading blanks
    // survive both that step and the making of the folder name.
    EXPECT_TRUE(ends_with(saves_root(shared + L"shared", engine), L"\\saves\\  Main\\"));
    f.put("Engine7\\engine.txt", "AUX.old\n");
    EXPECT_TRUE(ends_with(saves_root(shared + L"shared", engine), L"\\saves\\_AUX.old\\"));
}
#endif
