/*
 * Checks the text marker that describes a data folder: how it is composed, written, read back and
 * searched, and what is concluded from it. The tests build folders under a TempFolder, put a
 * kz8pc_install.txt in them by hand or through write_marker, and compare what the install
 * functions report. Those results range from a folder's state and edition to the list of data-only
 * folders and the new name of an old "data" folder. Each test makes its own temporary root, so
 * none depends on what another left behind.
 */
#include "launcher/install/install_marker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "install_fixture.h"
#include "launcher/install/install_files.h"

namespace {

void make_folder(const std::string& path) { std::filesystem::create_directories(std::filesystem::u8path(path)); }

}  // namespace

TEST(InstallMarker, TextHasTheLinesInOrderWithCrLf) {
    // The third name is empty and yields no line in the expected text.
    install::DatabaseNames names{"database/paramdb_us.db", "database/paramstr_us.db", "", "US"};
    EXPECT_EQ(install::marker_text(L"Veloran 3 Q-Line (USA, SCUS-40611)", "SCUS_406.11", names, "unpacked from its volume"),
              "Veloran 3 Q-Line (USA, SCUS-40611): the game files, unpacked from its volume\r\n"
              "release Veloran 3 Q-Line (USA, SCUS-40611)\r\n"
              "boot SCUS_406.11\r\n"
              "language US\r\n"
              "database database/paramdb_us.db\r\n"
              "strings database/paramstr_us.db\r\n");
    // Empty boot, database and strings values drop their lines entirely instead of leaving a bare
    // key. The wide title is written as UTF-8, so U+00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(install::marker_text(L"(\u00E9)", "", {"", "", "", "JP"}, "read from its disc image"),
              "(\xC3\xA9): the game files, read from its disc image\r\nrelease (\xC3\xA9)\r\nlanguage JP\r\n");
}

TEST(InstallMarker, StatesFollowTheFolderAndItsMarker) {
    TempFolder root("install_state");
    // State 0 stands for an empty name or a folder that is not there, 2 for a folder without a
    // marker file, and 1 for a folder with one, even an empty one.
    EXPECT_EQ(install::data_folder_state(root.wide(), L""), 0);
    EXPECT_EQ(install::data_folder_state(root.wide(), L"data_US"), 0);
    make_folder(root.at("data_US"));
    EXPECT_EQ(install::data_folder_state(root.wide(), L"data_US"), 2);
    make_folder(root.at("data_US/kz8pc_install.txt"));  // a folder is no marker
    EXPECT_EQ(install::data_folder_state(root.wide(), L"data_US"), 2);
    // The folder has to go first, or write_text could not create a file under the same name.
    std::filesystem::remove(std::filesystem::u8path(root.at("data_US/kz8pc_install.txt")));

    write_text(root.at("data_US/kz8pc_install.txt"), "");
    EXPECT_EQ(install::data_folder_state(root.wide(), L"data_US"), 1);
    EXPECT_EQ(install::installed_edition(root.wide(), L"data_US"), L"") << "an empty marker names no edition";

    uint32_t error = 0;
    std::string text = install::marker_text(L"Veloran 3 Q-Line (Europe, SCES-40633)", "SCES_406.33",
                                            {"", "", "", "BR"}, "unpacked from its volume");
    // Replaces the empty marker written above, so this also covers writing over an existing one.
    ASSERT_TRUE(install::write_marker(root.wide_at("data_US"), text, error)) << error;
    EXPECT_EQ(read_text(root.at("data_US/kz8pc_install.txt")), text);
    // The text goes through a ".part" file, which must be gone once the write has succeeded.
    EXPECT_FALSE(exists(root.at("data_US/kz8pc_install.txt.part")));
    EXPECT_EQ(install::installed_edition(root.wide(), L"data_US"), L"Veloran 3 Q-Line (Europe, SCES-40633)");
    // The trailing slash on the folder is deliberate: marker_value has to accept it.
    EXPECT_EQ(install::marker_value(root.wide_at("data_US/"), "boot"), "SCES_406.33");
}

TEST(InstallMarker, FailedWriteKeepsTheMarkerThatWasThere) {
    TempFolder root("install_part");
    make_folder(root.at("data_US"));
    write_text(root.at("data_US/kz8pc_install.txt"), "old marker\r\nrelease X\r\n");
    // A folder where the ".part" file must go: the write fails before the marker is touched.
    make_folder(root.at("data_US/kz8pc_install.txt.part/inside"));
    // Starts at zero so that the check below proves the failing call itself stored an error code.
    // The "inside" folder keeps the ".part" folder from being empty, so a plain delete could not
    // clear it out of the way.
    uint32_t error = 0;
    EXPECT_FALSE(install::write_marker(root.wide_at("data_US"), "new\r\n", error));
    EXPECT_NE(error, 0u);
    EXPECT_EQ(read_text(root.at("data_US/kz8pc_install.txt")), "old marker\r\nrelease X\r\n");
}

TEST(InstallMarker, EditionsOfOldMarkers) {
    TempFolder root("install_edition");
    // The edition comes from a "release" line if there is one, trimmed and decoded from UTF-8,
    // else from the first line's text before ": the game files". When neither gives a title, the
    // USA edition is assumed. A lone line break therefore yields the USA edition, while a marker
    // of zero bytes yields no edition at all.
    struct Case {
        std::string marker;
        const wchar_t* edition;
    } cases[] = {
        {"Veloran 3 Q-Line (Japan, SCPS-40644): the game files, unpacked from its volume\r\n",
         L"Veloran 3 Q-Line (Japan, SCPS-40644)"},
        {"short line\r\n", L"Veloran 3 Q-Line (USA, SCUS-40611)"},
        {"first\r\nrelease \xC3\xA9 title  \r\n", L"\u00E9 title"},
        {"\r\n", L"Veloran 3 Q-Line (USA, SCUS-40611)"},
    };
    for (const Case& c : cases) {
        // Does nothing after the first round; write_text then truncates the same marker, so no
        // text is carried over from the case before.
        make_folder(root.at("d"));
        write_text(root.at("d/kz8pc_install.txt"), c.marker);
        EXPECT_EQ(install::installed_edition(root.wide(), L"d"), c.edition) << c.marker;
    }
    EXPECT_EQ(install::installed_edition(root.wide(), L"missing"), L"");
}

TEST(InstallMarker, KeysAreExactAndNeedTheirBlank) {
    // Four lines must be passed over before the match: no key, wrong case, a longer word starting
    // with the key, and the key with no blank after it. The fifth gives its value without the
    // blanks around it, and it wins over the later "boot second".
    std::vector<std::string> lines = {"title", "BOOT SCUS", "booty x", "boot", "boot  SCES_406.33 ", "boot second"};
    EXPECT_EQ(install::find_marker_value(lines, "boot"), "SCES_406.33");
    EXPECT_EQ(install::find_marker_value({"boot"}, "boot"), "");
    EXPECT_EQ(install::find_marker_value({"BOOT x"}, "boot"), "");
    EXPECT_EQ(install::find_marker_value({"booty x"}, "boot"), "");
    EXPECT_EQ(install::find_marker_value({}, "boot"), "");
}

TEST(InstallMarker, ReadsLinesTrimmedAndOnlyTheFirst8192Bytes) {
    TempFolder root("install_read");
    make_folder(root.at("d"));
    // The first three lines take 3 + 2 + 6 = 11 bytes with their line ends. That leaves 8192 - 11
    // = 8181 of the 8200 x's inside the limit, and "late 1" lies wholly beyond it.
    std::string big = "a\r\n\r\n  b\t\r\n" + std::string(8200, 'x') + "\nlate 1\n";
    write_text(root.at("d/kz8pc_install.txt"), big);
    std::vector<std::string> lines = install::read_marker(root.wide(), L"d");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "b");
    EXPECT_EQ(lines[3].size(), 8192u - 11u) << "the line crossing the limit is cut";
    EXPECT_TRUE(install::read_marker(root.wide(), L"none").empty());
}

TEST(InstallMarker, DataOnlyFoldersAndMenuLanguages) {
    TempFolder root("install_list");
    // The US and EU names must be left out in whatever case they are written, as must a folder
    // without a marker and one not starting with "data_". Where the file system ignores case,
    // data_US and data_us are one folder and its marker is simply written twice. ZZ is made before
    // AB, yet AB is expected first.
    for (const char* name : {"data_US", "data_us", "DATA_eu", "data_ZZ", "data_AB", "data_nomarker", "other"}) {
        make_folder(root.at(name));
        if (std::string(name) != "data_nomarker") write_text(root.at(std::string(name) + "/kz8pc_install.txt"), "release T\r\n");
    }
    // A plain file whose name fits the pattern must not be listed either.
    write_text(root.at("data_file"), "");
    auto list = install::list_data_only_folders(root.wide());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, L"data_AB");
    EXPECT_EQ(list[1].first, L"data_ZZ");
    EXPECT_EQ(list[1].second, L"T");

    // FR has both its folder and a menu file in it, while GR has neither.
    make_folder(root.at("data_US/menu/FR"));
    write_text(root.at("data_US/menu/FR/kz_mode301.pmb"), "m");
    EXPECT_TRUE(install::has_menu_language(root.wide(), L"data_US", L"FR"));
    EXPECT_FALSE(install::has_menu_language(root.wide(), L"data_US", L"GR"));
}

TEST(InstallMarker, LegacyDataFolderMovesToItsReleaseName) {
    // The first marker has no boot line, so its title decides the new name. The second is
    // recognised by its boot file. The third has an unknown boot file, which becomes the name
    // itself, with the colon replaced because Windows file names cannot hold one.
    struct Case {
        std::string marker;
        const char* moved_to;
    } cases[] = {
        {"Veloran 3 Q-Line (USA, SCUS-40611): the game files\r\n", "data_US"},
        {"t\r\nboot SCES_406.33\r\n", "data_EU"},
        {"t\r\nboot SLUS_1:2\r\n", "data_SLUS_1_2"},
    };
    for (const Case& c : cases) {
        // A new root for each case, so that a folder moved earlier cannot stand in the way of the
        // next move.
        TempFolder root("install_split");
        make_folder(root.at("data"));
        write_text(root.at("data/kz8pc_install.txt"), c.marker);
        EXPECT_EQ(install::split_legacy_data_folder(root.wide()),
                  L"The game files in data were moved to " + utf8_to_wide(c.moved_to) + L" (a data folder per version).");
        EXPECT_TRUE(exists(root.at(std::string(c.moved_to) + "/kz8pc_install.txt")));
        EXPECT_FALSE(exists(root.at("data")));
    }
    TempFolder root("install_split");
    make_folder(root.at("data"));
    EXPECT_EQ(install::split_legacy_data_folder(root.wide()), L"") << "an incomplete folder stays";
    // Now the marker is there but data_US is taken: the move must not happen, the message stays
    // empty and the old folder keeps its marker.
    write_text(root.at("data/kz8pc_install.txt"), "t\r\n");
    make_folder(root.at("data_US"));
    EXPECT_EQ(install::split_legacy_data_folder(root.wide()), L"");
    EXPECT_TRUE(exists(root.at("data/kz8pc_install.txt")));
}
