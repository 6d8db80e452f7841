/*
 * Checks how the game settles on a data folder, its settings files and the message for a failed
 * start, from its command line and the files beside the program. The tests that need files build a
 * settings_fixture, put files into its program folder and call init with the arguments to try.
 * init leaves its outcome in state that the paths_ functions then read, so they must be asked
 * after it, and another init replaces the earlier answers. Marker reading, candidate order, folder
 * names and parent paths are also checked by direct calls.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "files/settings/paths.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

TEST(InstallMarker, LinesSplitAtTheirFirstBlank) {
    settings_fixture f("marker");
    // The line has 5 + 1100 bytes before its end. A read of 1023 takes "long " and 1018 of the
    // x's; the other 82 come back as a line without a blank and add no pair.
    std::string long_line = "long " + std::string(1100, 'x') + "\n";
    // Two lines have the key "release", and the first one's value is expected: a later duplicate
    // does not replace an earlier pair.
    f.put("marker.txt", "release Veloran  Q \r\n"
                        "lonely\n"
                        " leading blank\n"
                        "image  C:\\discs\\a b.iso\n"
                        "language en   \r\n"
                        "Release other\n"
                        "release second\n" +
                            long_line);
    f.init();  // empties the pairs
    install_read((f.program + "marker.txt").c_str());
    struct Case {
        const char* key;
        std::string value;
    } cases[] = {
        {"release", "Veloran  Q"},             // trailing blanks and line ends go, inner ones stay
        {"lonely", ""},                         // no blank: no pair
        {"", ""},                               // a leading blank gives no pair
        {"leading", ""},
        {"image", " C:\\discs\\a b.iso"},       // one blank separates; the second stays
        {"language", "en"},
        {"Release", "other"},                   // letter case counts
        {"long", std::string(1018, 'x')},      // 1023 bytes a read; the rest is a line of its own
        {"missing", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(install_value(c.key), c.value) << c.key;
}

TEST(DataFolder, CandidatesComeInTheirOrder) {
    const char* argv[] = {"kz8pc.exe", "--data", "A", "--shared", "S", "--data", "B\\", "--data"};
    std::vector<std::string> got = paths_data_candidates(8, const_cast<char**>(argv), "P\\", "disc1", "US", nullptr);
    std::vector<std::string> want = {"A\\",          "A\\data\\",      "B\\",         "B\\data\\",   "P\\discs\\disc1\\",
                                     "P\\data_US\\", "P\\data_US\\",   "P\\data_EU\\", "P\\data_JP\\", "P\\data\\",
                                     "P\\..\\..\\kz8_disc\\files\\data\\"};
    EXPECT_EQ(got, want);
}

TEST(DataFolder, EngineValuesNameOneFolderOnly) {
    struct Case {
        const char* value;
        bool usable;
    } cases[] = {{"US", true},  {"disc 1", true}, {"", false},  {"a\\b", false}, {"a/b", false},
                 {"C:", false}, {"..", false},    {"x..", false}, {".", true}};
    for (const Case& c : cases) EXPECT_EQ(paths_folder_name_usable(c.value), c.usable) << c.value;

    // A count of 1 leaves no argument after the program's name, so argv can be null. Both engine
    // values are refused and add no candidate, which leaves data_US first.
    std::vector<std::string> got = paths_data_candidates(1, nullptr, "P\\", "..", "..\\x", nullptr);
    EXPECT_EQ(got.front(), "P\\data_US\\");
}

// Entries in marker_folders are folders with the marker's name, which must not count as markers:
// in the second case data_US is passed over for data. The fifth case shows the engine's Disc
// winning over its Version, the sixth a Disc with a path in it being ignored.
TEST(DataFolder, FirstFolderWithAMarkerFileIsTaken) {
    struct Case {
        std::vector<std::string> markers, marker_folders;
        std::vector<const char*> arguments;
        std::string engine;
        std::string chosen;  // relative to the program folder; empty: none
    } cases[] = {
        {{"data_EU\\kz8pc_install.txt", "data_JP\\kz8pc_install.txt"}, {}, {}, "", "data_EU\\"},
        {{"data\\kz8pc_install.txt"}, {"data_US\\kz8pc_install.txt"}, {}, "", "data\\"},
        {{"data_US\\kz8pc_install.txt", "mine\\data\\kz8pc_install.txt"}, {}, {"--data", "@mine"}, "", "mine\\data\\"},
        {{"data_US\\kz8pc_install.txt", "data_XX\\kz8pc_install.txt"}, {}, {}, "[Game]\nVersion=XX\n", "data_XX\\"},
        {{"data_US\\kz8pc_install.txt", "discs\\d1\\kz8pc_install.txt"}, {}, {}, "[Game]\nDisc=d1\nVersion=US\n", "discs\\d1\\"},
        {{"data_US\\kz8pc_install.txt"}, {}, {}, "[Game]\nDisc=..\\data_EU\n", "data_US\\"},
        {{}, {"data_US\\kz8pc_install.txt"}, {"--data"}, "", ""},
    };
    for (const Case& c : cases) {
        settings_fixture f("candidates");
        for (const std::string& m : c.markers) f.put(m, "release Test\n");
        for (const std::string& m : c.marker_folders) f.put_folder(m);
        if (!c.engine.empty()) f.put("kz8pc_engine.ini", c.engine);
        std::vector<std::string> owned;
        // A leading @ stands for the fixture's program folder, whose path is not known when the
        // table is written. owned keeps the joined strings alive while init uses their pointers.
        for (const char* a : c.arguments) owned.push_back(a[0] == '@' ? f.program + (a + 1) : a);
        LogCapture log;
        // A braced list has its length fixed in the source, so zero, one and two arguments get a
        // branch each. A case with three would need another.
        bool found = owned.empty() ? f.init() : owned.size() == 1 ? f.init({owned[0].c_str()})
                                                                  : f.init({owned[0].c_str(), owned[1].c_str()});
        EXPECT_EQ(found, !c.chosen.empty()) << c.chosen;
        if (c.chosen.empty()) continue;
        EXPECT_EQ(paths_data_folder(), f.program + c.chosen);
        // The line end pins the whole path: without it "mine\" would also be found in
        // "mine\data\".
        EXPECT_TRUE(log.contains("data: " + f.program + c.chosen + "\n"));
        EXPECT_TRUE(log.contains("data: Test\n"));
    }
}

TEST(DataFolder, NothingInstalledLogsWhereItLookedAndKeepsTheBuiltInText) {
    settings_fixture f("none");
    LogCapture log;
    EXPECT_FALSE(f.init());
    // The expected text goes on with "\data_US", so the backslash that ends program is cut here.
    std::string bare = f.program.substr(0, f.program.size() - 1);
    EXPECT_EQ(log.lines().back(), "data: no installed game files (" + bare +
                                      "\\data_US, _EU, _JP with kz8pc_install.txt) in " + f.program +
                                      " (run the launcher to install them)");
    // With nothing installed there is no error text, and paths_start_message falls back to its
    // built-in one. EXPECT_EQ on two C strings would compare addresses, hence EXPECT_STREQ.
    EXPECT_STREQ(paths_start_error(), "");
    EXPECT_EQ(paths_start_message(),
              "The game files were not found (the data folder next to kz8pc.exe).\n\n"
              "Run the KZ8 launcher to install them from your Veloran 3 Q-Line disc image.");
}

// A folder given with --data that cannot be used ends the start with a message that names it,
// says why and what to do, even when game files lie in the standard folders.
TEST(DataFolder, UnusableDataArgumentEndsTheStartNamingTheFolder) {
    struct Case {
        const char* given;     // relative to the program folder
        const char* made;      // "file", "folder" or "" (nothing made)
        const char* reason;
    } cases[] = {
        {"missing", "", "the folder does not exist"},
        {"plain", "file", "it is a file, not a folder"},
        {"empty\\", "folder", "it holds no installed game files (no kz8pc_install.txt in it or in its data folder)"},
    };
    for (const Case& c : cases) {
        settings_fixture f("bad-data");
        f.put("data_US\\kz8pc_install.txt", "release Test\n");
        if (std::string(c.made) == "file") f.put(c.given, "x");
        if (std::string(c.made) == "folder") f.put_folder(c.given);
        // The log and the message repeat the path as it was given, so "empty\" keeps its backslash
        // there.
        std::string given = f.program + c.given;
        LogCapture log;
        EXPECT_FALSE(f.init({"--data", given.c_str()})) << c.given;
        EXPECT_EQ(log.lines().back(), "data: the folder given with --data, " + given + ", cannot be used: " + c.reason);
        EXPECT_EQ(paths_start_message(),
                  "The data folder given with --data\n\n" + given + "\n\ncannot be used: " + c.reason +
                      ".\n\nInstall the game files with the KZ8 launcher and start the game from its Play tab, "
                      "or give --data the folder that holds kz8pc_install.txt.");
        // The usable data_US folder is not taken as a fallback.
        EXPECT_STREQ(paths_data_folder(), "");
    }

    // One usable folder among several is enough; the first unusable one is named.
    settings_fixture f("some-data");
    f.put("good\\data\\kz8pc_install.txt", "release Test\n");
    std::string bad = f.program + "bad", good = f.program + "good";
    EXPECT_TRUE(f.init({"--data", bad.c_str(), "--data", good.c_str()}));
    EXPECT_EQ(paths_data_folder(), good + "\\data\\");
    EXPECT_FALSE(f.init({"--data", bad.c_str(), "--data", (bad + "2").c_str()}));
    // The blank line after the name matters: bad is also the start of the second folder's path, so
    // without it a message naming bad2 would pass.
    EXPECT_NE(paths_start_message().find("--data\n\n" + bad + "\n\n"), std::string::npos);

    // A --data with nothing after it says so.
    f.put("data_US\\kz8pc_install.txt", "release Test\n");
    LogCapture log;
    // data_US holds a marker by now, so only the dangling --data can end this start. The candidate
    // list merely skips such an argument.
    EXPECT_FALSE(f.init({"--data"}));
    EXPECT_EQ(log.lines().back(), "data: --data is given without a folder after it");
    EXPECT_EQ(paths_start_message(),
              "The option --data is given without a folder after it.\n\n"
              "Start the game as kz8pc.exe --data FOLDER, with the folder that holds the game files, "
              "or start it from the KZ8 launcher's Play tab.");
}

TEST(DataFolder, MarkerWithoutReleaseLogsTheEarlierLaunchersTitle) {
    settings_fixture f("release");
    // Without a blank this line gives no pair, so the marker is found but has no release to log.
    f.put("data_US\\kz8pc_install.txt", "release\n");
    LogCapture log;
    EXPECT_TRUE(f.init());
    EXPECT_EQ(log.lines().back(), "data: Veloran 3 Q-Line (USA) (an earlier launcher's install)");
}

TEST(DataFolder, DiscImageNamedByTheMarkerMustOpen) {
    settings_fixture f("image");
    f.put("data_JP\\kz8pc_install.txt", "image D:\\v3.iso\nvolume KZ8.VOL\nlanguage ja\n");

    // This flag decides whether the image opens, so it is set before init. g_test_disc_call then
    // holds the marker's image, volume and language, joined with bars.
    g_test_disc_opens = true;
    EXPECT_TRUE(f.init());
    EXPECT_EQ(g_test_disc_call, "D:\\v3.iso|KZ8.VOL|ja");

    g_test_disc_opens = false;
    LogCapture log;
    EXPECT_FALSE(f.init());
    EXPECT_EQ(log.lines().back(), "data: the disc image D:\\v3.iso cannot be used: no volume KZ8.VOL in it");
    std::string text = "The disc image\n\nD:\\v3.iso\n\ncannot be used: no volume KZ8.VOL in it.\n\n"
                       "Start it again from the launcher's Play tab (Disc), or play an installed version there.";
    // This failure has a text of its own, and both functions return it.
    EXPECT_EQ(paths_start_error(), text);
    EXPECT_EQ(paths_start_message(), text);
}

TEST(SharedFolder, SettingsFilesFollowTheSharedFolder) {
    settings_fixture f("shared");
    settings_fixture elsewhere("elsewhere");
    {
        // One installation alone keeps its engine keys in kz8pc.ini.
        LogCapture log;
        // The result is ignored: the folder holds no game files, and the settings paths are set
        // even when no data folder is found.
        f.init();
        EXPECT_EQ(paths_shared_ini(), f.program + "kz8pc.ini");
        EXPECT_EQ(paths_engine_ini(), f.program + "kz8pc.ini");
        EXPECT_EQ(paths_screenshots(), f.program + "screenshots\\");
        EXPECT_EQ(paths_save_folders(), f.program + "saves\\");
        EXPECT_EQ(paths_exe_folder(), f.program);
        EXPECT_FALSE(log.contains("settings: "));
    }
    {
        // The engine's own file stays its own even while it does not exist.
        LogCapture log;
        f.init({"--shared", elsewhere.program.c_str()});
        EXPECT_EQ(paths_shared_ini(), elsewhere.program + "kz8pc.ini");
        EXPECT_EQ(paths_engine_ini(), f.program + "kz8pc_engine.ini");
        EXPECT_EQ(log.lines().front(), "settings: " + elsewhere.program + "kz8pc.ini (shared: --shared); this engine's own: " +
                                           f.program + "kz8pc_engine.ini");
    }
    {
        // Once this file exists the engine's keys live in it even without a shared folder; in the
        // first block, without it, they were in kz8pc.ini.
        f.put("kz8pc_engine.ini", "[Game]\n");
        f.init({"--shared"});  // no value follows: ignored
        EXPECT_EQ(paths_engine_ini(), f.program + "kz8pc_engine.ini");
    }
    {
        // Another letter case of the program folder is the program folder.
        settings_fixture lone("lone");
        std::string upper = lone.program;
        // toupper is undefined for negative values other than EOF, which a plain char above 127
        // can become, hence the cast.
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        LogCapture log;
        lone.init({"--shared", upper.c_str()});
        EXPECT_FALSE(log.contains("(shared: --shared)"));
        // The folders compare equal without regard to letter case, but the path keeps the spelling
        // that was given. As this counts as one installation, the engine's file is kz8pc.ini
        // again.
        EXPECT_EQ(paths_engine_ini(), upper + "kz8pc.ini");
    }
}

TEST(DataFolder, ParentEndsBeforeTheLastFolder) {
    // The closing backslash belongs to the last folder, so the cut comes after the one before it.
    // "D:\" has no earlier one and gives an empty text.
    EXPECT_EQ(paths_parent_of("C:\\games\\v3\\data_US\\"), "C:\\games\\v3\\");
    EXPECT_EQ(paths_parent_of("D:\\"), "");
    EXPECT_EQ(paths_parent_of(""), "");
}

#ifdef _WIN32
// The game's own opener of a marker's disc image: a missing image is refused with the reader's
// reason, and a marker without volume or language lines is no fault of its own.
TEST(DataFolder, TheGamesDiscImageOpenerRefusesAMissingImage) {
    settings_fixture f("native_image");
    const std::string missing = f.program + "not here.iso";
    struct Case {
        const char *volume, *language;
    } cases[] = {{nullptr, nullptr}, {"KZ8.VOL", "en"}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(paths_system_native().disc_image_open(missing.c_str(), c.volume, c.language, &error));
        // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
        // text after the bracket open.
        EXPECT_EQ(error.rfind("the file could not be opened (", 0), 0u) << error;
    }
}
#endif
