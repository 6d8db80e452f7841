#include "files/game/mods.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "files_fixture.h"
#include "base/text/util.h"
#include "support/log_capture.h"

TEST(Mods, OnlyEntriesReadOnAreLoadedInListOrder) {
    GameFolders f("mods_on");
    for (const char* name : {"m1", "m2", "m3", "m4", "m5", "m6", "m7"}) f.put(std::string(name) + "\\" + name + ".bin", name);
    f.mods({{"Count", "7"},
            {"Mod1", f.program + "m1"},
            {"Mod2", f.program + "m2"}, {"Mod2On", "off"},
            {"Mod3", f.program + "m3"}, {"Mod3On", "ON"},
            {"Mod4", f.program + "m4"}, {"Mod4On", "1"},  // the launcher writes on and off; 1 is not on
            {"Mod5", f.program + "m5\\\\//"},
            {"Mod6", "\\\\/"},
            {"Mod7", f.program + "m7"}, {"Mod7On", "yes"}});
    f.start();
    LogCapture log;
    mods_load();
    ASSERT_EQ(mods_folders().size(), 3u);
    EXPECT_EQ(mods_folders()[2], utf8_to_wide(f.program + "m5"));
    const auto& files = mods_files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files.at("m1.bin").mod, 0);
    EXPECT_EQ(files.at("m3.bin").mod, 1);
    EXPECT_EQ(files.at("m5.bin").mod, 2);
    EXPECT_EQ(files.at("m5.bin").size, 2u);
    EXPECT_TRUE(log.contains("mods: " + f.program + "m3: 1 files\n")) << log.text();
    EXPECT_TRUE(log.contains("mods: 3 folders on, 3 files in all\n"));
    EXPECT_EQ(log.lines().size(), 4u) << "skipped entries are not logged";
}

TEST(Mods, AtMost256EntriesAreRead) {
    GameFolders f("mods_count");
    f.put("a\\a.bin", "a");
    f.put("b\\b.bin", "b");
    f.mods({{"Count", "300"}, {"Mod256", f.program + "a"}, {"Mod257", f.program + "b"}, {"Mod1", f.program + "none"}});
    f.start();
    LogCapture log;
    mods_load();
    EXPECT_EQ(mods_files().size(), 1u);
    EXPECT_EQ(mods_files().count("a.bin"), 1u);
    EXPECT_TRUE(log.contains("mods: " + f.program + "none is not there: left out\n")) << log.text();
}

TEST(Mods, TheFirstModOfTheListKeepsAFileAndDescriptionsAreNotGameFiles) {
    GameFolders f("mods_first");
    f.put("m1\\cars\\a.bin", "mod 1 a");
    f.put("m1\\MOD.TXT", "description");
    f.put("m1\\mod.png", "picture");
    f.put("m1\\sub\\mod.txt", "a game file");
    f.put("m2\\CARS\\A.BIN", "mod 2 a, ignored");
    f.put("m2\\cars\\b.bin", "mod 2 b");
    f.mods({{"Count", "2"}, {"Mod1", f.program + "m1"}, {"Mod2", f.program + "m2"}});
    f.start();
    LogCapture log;
    mods_load();
    const auto& files = mods_files();
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(files.at("cars\\a.bin").mod, 0);
    EXPECT_EQ(files.at("cars\\a.bin").relative_path, "cars\\a.bin");
    EXPECT_EQ(files.at("cars\\b.bin").mod, 1);
    EXPECT_EQ(files.count("sub\\mod.txt"), 1u);
    EXPECT_EQ(files.count("mod.txt"), 0u);
    EXPECT_TRUE(log.contains("mods: " + f.program + "m1: 2 files\n")) << log.text();
    EXPECT_TRUE(log.contains("mods: " + f.program + "m2: 1 files\n"));
    EXPECT_EQ(read_all("data/CARS/A.bin"), "mod 1 a");
    EXPECT_EQ(read_all("data/sub/mod.txt"), "a game file");
}

TEST(Mods, LookupsAnswerAModsFileHiddenOrNotAMods) {
    GameFolders f("mods_lookup");
    f.put("m\\sound\\x.bin", "x");
    f.put("m\\saves\\a", "not a game path under data");
    f.mods({{"Count", "1"}, {"Mod1", f.program + "m"}});
    f.start();
    const ModFile* file = nullptr;
    EXPECT_EQ(mods_lookup("host:data/Sound/X.bin", &file), ModAnswer::mods_file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->relative_path, "sound\\x.bin");
    EXPECT_EQ(mods_lookup("data/sound/x.bin.GZ", &file), ModAnswer::hidden);
    EXPECT_EQ(file, nullptr);
    for (const char* path : {"data/sound/y.bin.gz", "host:saves/a", "data\\", "data/.gz", "sound/x.bin"}) {
        EXPECT_EQ(mods_lookup(path, &file), ModAnswer::not_a_mods) << path;
    }
}

TEST(Mods, ConcurrentFirstUsersAllSeeTheWholeIndex) {
    GameFolders f("mods_threads");
    for (int i = 0; i < 50; ++i) f.put("m\\f" + std::to_string(i), "x");
    f.mods({{"Count", "1"}, {"Mod1", f.program + "m"}});
    f.start();
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (mods_lookup(("data/f" + std::to_string(i)).c_str(), nullptr) == ModAnswer::mods_file) ++found;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(found.load(), 400);
}

TEST(Mods, NamesOutsideTheAnsiCodePageAreLeftOutAndCounted) {
    GameFolders f("mods_names");
    f.put("m\\a.bin", "a");
    // U+0436 has no form in the ANSI code pages of western systems (nor in the host's Latin-1).
#ifdef _WIN32
    const std::wstring odd(1, wchar_t(0x0436));
    std::filesystem::path m(utf8_to_wide(f.program + "m"));
#else
    const std::string odd = "\xD0\xB6";  // the host's file names are UTF-8
    std::filesystem::path m(GameFolders::native(f.program + "m"));
#endif
    std::filesystem::path file = m / odd;
    file += ".bin";
    std::ofstream(file, std::ios::binary) << "left out";
    std::filesystem::create_directories(m / odd);
    std::ofstream(m / odd / "inside.bin", std::ios::binary) << "left out with its folder";
    f.mods({{"Count", "1"}, {"Mod1", f.program + "m"}});
    f.start();
    LogCapture log;
    mods_load();
    EXPECT_EQ(mods_files().size(), 1u);
    EXPECT_TRUE(log.contains("mods: " + f.program + "m: 1 files (some names left out: not in the ANSI code page)\n"))
        << log.text();
}

namespace {
// A link to a folder: a junction where the system makes one (Windows), else a symbolic link.
bool make_folder_link(const std::string& link, const std::string& target) {
    std::error_code error;
    std::filesystem::create_directory_symlink(GameFolders::native(target), GameFolders::native(link), error);
    return !error && std::filesystem::is_directory(GameFolders::native(link), error);
}
}  // namespace

TEST(Mods, FolderLinksAreNotFollowedAndEachIsNamed) {
    GameFolders f("mods_links");
    f.put("m\\cars\\a.bin", "a");
    f.put("elsewhere\\b.bin", "b");
    // Two links back into the mod itself, the walk's endless case, and one out of it.
    ASSERT_TRUE(make_folder_link(f.program + "m\\loop", f.program + "m"));
    ASSERT_TRUE(make_folder_link(f.program + "m\\cars\\up", f.program + "m"));
    ASSERT_TRUE(make_folder_link(f.program + "m\\out", f.program + "elsewhere"));
    f.mods({{"Count", "1"}, {"Mod1", f.program + "m"}});
    f.start();
    LogCapture log;
    // The load runs beside the test so that a walk that never ends fails here, not by the
    // test program's time limit.
    std::atomic<bool> done{false};
    std::thread load([&] {
        mods_load();
        done = true;
    });
    for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
        load.detach();
        FAIL() << "the mods were not loaded within a minute";
    }
    load.join();
    const auto& files = mods_files();
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(files.count("cars\\a.bin"), 1u);
    for (const char* link : {"m\\loop", "m\\cars\\up", "m\\out"}) {
        EXPECT_TRUE(log.contains("mods: " + f.program + link + " left out (a link to another folder: not followed)\n"))
            << link << ":\n" << log.text();
    }
    EXPECT_TRUE(log.contains("mods: " + f.program + "m: 1 files\n")) << log.text();
}
