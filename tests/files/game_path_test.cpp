/*
 * Pins the rules that turn a game path into a name or a Windows path: prefix and leading
 * separators go, slashes become backslashes, and the part below the data folder is lowered into a
 * key. Most cases are tables of literal paths, printed on failure; the Windows path test also
 * needs started game folders, as its results hang on where the data folder lies. The closing tests
 * settle which paths count as contained, by depth, colons, odd dots and device names.
 */
#include "files/game/game_path.h"

#include <gtest/gtest.h>

#include "files_fixture.h"
#include "files/settings/paths.h"

TEST(GamePath, NormalisingKeepsEverythingButThePrefixLeadingSeparatorsAndSlashes) {
    struct Case {
        const char* path;
        const char* normalised;
    };
    const Case cases[] = {
        {"host:data/Sound/Engine.bin", "data\\Sound\\Engine.bin"},
        {"host0:/data\\sound\\engine.bin", "data\\sound\\engine.bin"},
        {"data/sound/engine.bin", "data\\sound\\engine.bin"},
        {"HOST:data/a", "HOST:data\\a"},       // the prefixes are matched with letter case
        {"host:host0:x", "host0:x"},           // one prefix only
        {"host0:host:x", "host:x"},
        {"//\\/data//a/../b", "data\\\\a\\..\\b"},  // doubled separators and ".." stay
        {"host:", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(game_path_normalise(c.path), c.normalised) << c.path;
}

// The path is judged before any prefix is taken off, so "host:C:\x" is not absolute. A drive needs
// a letter, a colon and a separator; "C:x" and "1:\x" each miss one.
TEST(GamePath, AbsolutePathsAreTestedAsGiven) {
    for (const char* path : {"C:\\x", "z:/x", "\\\\server\\share\\x"}) EXPECT_TRUE(game_path_is_absolute(path)) << path;
    for (const char* path : {"C:x", "1:\\x", "host:C:\\x", "\\x", "/x", "data\\x", ""}) {
        EXPECT_FALSE(game_path_is_absolute(path)) << path;
    }
}

TEST(GamePath, DataRelativeNamesAndTheirKeys) {
    std::string name;
    EXPECT_TRUE(game_path_data_relative("DATA\\Cars\\A.BIN", &name));
    EXPECT_EQ(name, "Cars\\A.BIN");
    EXPECT_EQ(game_path_key(name), "cars\\a.bin");
    // C4 and D6 are capital letters in Latin-1: a lowering that followed the locale could change
    // them, and the key with them.
    EXPECT_EQ(game_path_key("\xC4\xD6Z"), "\xC4\xD6z") << "only A to Z are lowered";
    // A separator and a further name must follow "data".
    for (const char* path : {"data", "data\\", "database\\x", "datax"}) EXPECT_FALSE(game_path_data_relative(path, &name)) << path;
}

TEST(GamePath, WindowsPathsLieInTheDataFolderOrBesideIt) {
    GameFolders f("game_path");
    f.start();
    const std::string data = paths_data_folder(), parent = paths_data_parent();
    EXPECT_EQ(data, f.program + "data\\");
    EXPECT_EQ(parent, f.program);
    struct Case {
        const char* path;
        std::string windows;
    };
    // "HOST:" is not stripped, so that path does not begin with data and lands beside the folder,
    // its slash still turned.
    const Case cases[] = {
        {"host:data/Sound/Engine.bin", data + "Sound\\Engine.bin"},
        {"data", data},
        {"DATA\\", data},
        {"database\\x", parent + "database\\x"},
        {"HOST:data/a", parent + "HOST:data\\a"},
        {"host0:saves/a", parent + "saves\\a"},
    };
    for (const Case& c : cases) EXPECT_EQ(game_path_to_windows(c.path), c.windows) << c.path;
}

TEST(GamePath, ContainedPathsNeverClimbOutOfTheirFolder) {
    for (const char* path : {"host:data/a/../b", "data\\a\\.\\b", "saves/x", "data", "host:data/x/..", "saves/../x"}) {
        EXPECT_TRUE(game_path_contained(path)) << path;
    }
    // Depth is counted from the data folder for data paths, so "data/../x" is refused while
    // "saves/../x" above passes. Windows drops trailing dots and spaces from names, hence "..."
    // and ". ." are refused too.
    for (const char* path : {"host:data/../../x", "data\\..\\..\\x", "../x", "host:saves/../../x", "C:\\x",
                             "\\\\server\\x", "data/../x", "data/C:x", "data/a:stream", "data/...\\x", "data/. .\\x", "a/../../b"}) {
        EXPECT_FALSE(game_path_contained(path)) << path;
    }
}

TEST(GamePath, DeviceNamesAreNoFileNames) {
    // The system opens the device for these, whatever the folder or extension.
    for (const char* name : {"CON", "con", "Prn", "aux", "NUL", "com1", "COM9", "com0", "LPT0", "lpt1", "LPT9",
                             "conin$", "CONOUT$.log", "com\xC2\xB9", "con.txt", "NUL.tar.gz", "aux .h", "con.",
                             "Com3.bin"}) {
        EXPECT_TRUE(game_name_is_device(name)) << name;
    }
    for (const char* name : {"", "console", "icon", "com", "com10", "lpt", "nul_", "xnul", "conx.txt", ".con",
                             "a.con", "COM1x"}) {
        EXPECT_FALSE(game_name_is_device(name)) << name;
    }
    EXPECT_TRUE(game_name_has_device("cars\\aux\\x.bin"));
    EXPECT_TRUE(game_name_has_device("cars/x/LPT2.dat"));
    EXPECT_FALSE(game_name_has_device("cars\\auxiliary\\x.bin"));
    for (const char* path : {"data/con", "host:data/cars/NUL.bin", "saves/com1.sav", "data\\prn\\a"}) {
        EXPECT_FALSE(game_path_contained(path)) << path;
    }
    EXPECT_FALSE(game_name_contained("a\\aux.txt"));
    EXPECT_TRUE(game_name_contained("a\\auxiliary.txt"));
}
