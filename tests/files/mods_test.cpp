/*
 * Checks the index of files that mod folders lay over the game's data: which list entries count,
 * which mod wins a file, what a lookup answers and what the folder walk leaves out. The tests put
 * files and a mod list in place through GameFolders before start(), then call mods_load or let the
 * first lookup build the index. Where log lines are checked, LogCapture is set up before the load
 * that writes them.
 */
#include "files/game/mods.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "files_fixture.h"
#include "base/text/util.h"
#include "support/log_capture.h"

TEST(Mods, OnlyEntriesReadOnAreLoadedInListOrder) {
    GameFolders f("mods_on");
    for (const char* name : {"m1", "m2", "m3", "m4", "m5", "m6", "m7"}) f.put(std::string(name) + "\\" + name + ".bin", name);
    // An entry without an On key counts as on, like Mod1 and Mod5; otherwise it takes the word
    // "on" in any letter case. Mod6 is nothing but separators, so no folder is left once they are
    // trimmed.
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
    // The mod number is the position among the folders loaded, not the number in the list: with
    // Mod2 and Mod4 off, Mod3 becomes 1 and Mod5 becomes 2.
    EXPECT_EQ(files.at("m1.bin").mod, 0);
    EXPECT_EQ(files.at("m3.bin").mod, 1);
    EXPECT_EQ(files.at("m5.bin").mod, 2);
    EXPECT_EQ(files.at("m5.bin").size, 2u);
    EXPECT_TRUE(log.contains("mods: " + f.program + "m3: 1 files\n")) << log.text();
    EXPECT_TRUE(log.contains("mods: 3 folders on, 3 files in all\n"));
    // One line for each of the three folders and one for the total.
    EXPECT_EQ(log.lines().size(), 4u) << "skipped entries are not logged";
}

TEST(Mods, AtMost256EntriesAreRead) {
    GameFolders f("mods_count");
    f.put("a\\a.bin", "a");
    f.put("b\\b.bin", "b");
    // A Count of 300 is cut to 256, so Mod256 is still read and Mod257 is not. The numbers between
    // have no entry and are passed over, and the missing folder of Mod1 does not stop the load.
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
    // The description files are left out at the top of the mod folder only, in any letter case;
    // the mod.txt under sub is indexed like other files.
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
    // The count is of files taken into the index, not of files found: A.BIN already belongs to the
    // first mod, which leaves b.bin.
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
    // A .gz name is hidden when a mod has the same name without the ending. No file is handed out
    // then, and the pointer left by the lookup before is cleared.
    EXPECT_EQ(mods_lookup("data/sound/x.bin.GZ", &file), ModAnswer::hidden);
    EXPECT_EQ(file, nullptr);
    // The first has no plain y.bin in the mod, and ".gz" alone leaves an empty name. The mod does
    // hold saves\a and sound\x.bin, but neither path asked for begins with data.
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
    // mods_load is not called first, so the eight threads compete to be the first user. A lookup
    // that saw a half-built index would miss files, and the sum would fall short of 8 * 50 = 400.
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
    // += adds to the name itself, where / would start a new path component.
    file += ".bin";
    std::ofstream(file, std::ios::binary) << "left out";
    std::filesystem::create_directories(m / odd);
    // This file's own name is plain; it is left out because its folder's name cannot be converted.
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
#ifdef _WIN32
// The attributes read are those of the link itself, not of the folder it points to.
bool is_folder_link(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(utf8_to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Wine makes no links of its own, nor removes them, but shows the Unix side's as reparse points:
// there ln and rm do it, given the paths through Wine's conversion and their arguments split by
// the Windows rules.
std::string unix_path(const std::string& path) {
    using unix_name_fn = char*(CDECL*)(const wchar_t*);
    // Wine's kernel32 has this export and Windows' own does not: there the result is an empty
    // string, which callers take as no Unix side.
    auto unix_name = reinterpret_cast<unix_name_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) return {};
    // Only the parent folder is converted and the last name is added as it stands, so the link
    // need not exist yet. The path must hold a backslash.
    const size_t cut = path.find_last_of('\\');
    char* name = unix_name(utf8_to_wide(path.substr(0, cut)).c_str());
    std::string folder = name ? name : "";
    // Wine allocates the name on the process heap and leaves it to the caller to free.
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return folder.empty() ? folder : folder + "/" + path.substr(cut + 1);
}

// True means that the program was started, not that it succeeded: the exit code is not read, so
// callers look for the effect on the disk.
bool run_unix(const char* program, const std::string& arguments) {
    std::string command = std::string(program) + " " + arguments;
    // CreateProcess takes a writable command line, hence the copy with its own terminating zero.
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::string exe = std::string("Z:") + program;
    if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool make_unix_link(const std::string& link, const std::string& target) {
    const std::string from = unix_path(target), at = unix_path(link);
    if (from.empty() || at.empty() || !run_unix("/bin/ln", "-s \"" + from + "\" \"" + at + "\"")) return false;
    // The Unix program may finish a moment after Wine's side of it.
    for (int i = 0; i < 3000 && !is_folder_link(link); ++i) Sleep(10);
    return is_folder_link(link);
}
#endif

// A symbolic link to a folder, made by the system (or, under Wine, by its Unix side).
bool make_folder_link(const std::string& link, const std::string& target) {
#ifdef _WIN32
    // The call's own success is not enough: the link must also show up as a folder link, or the
    // Unix side is tried.
    if (CreateSymbolicLinkW(utf8_to_wide(link).c_str(), utf8_to_wide(target).c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        is_folder_link(link))
        return true;
    return make_unix_link(link, target);
#else
    std::error_code error;
    std::filesystem::create_directory_symlink(GameFolders::native(target), GameFolders::native(link), error);
    // is_directory follows the link, so a link whose target is missing counts as a failure.
    return !error && std::filesystem::is_directory(GameFolders::native(link), error);
#endif
}
// The links go before their folder: a walk of the folder that followed them would not end.
struct FolderLinks {
    std::vector<std::string> made;
    bool make(const std::string& link, const std::string& target) {
        if (!make_folder_link(link, target)) return false;
        // Noted only once it exists, so the destructor still clears the earlier links when a later
        // one fails and the test returns early.
        made.push_back(link);
        return true;
    }
    ~FolderLinks() {
        for (const std::string& link : made) {
#ifdef _WIN32
            // RemoveDirectoryW on a folder link takes away the link and leaves the target's files
            // alone.
            if (!RemoveDirectoryW(utf8_to_wide(link).c_str())) {
                const std::string at = unix_path(link);
                if (!at.empty()) run_unix("/bin/rm", "\"" + at + "\"");
                for (int i = 0; i < 3000 && GetFileAttributesW(utf8_to_wide(link).c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
                    Sleep(10);
            }
#else
            std::error_code ignored;
            // remove deletes the link, not its target, and this form reports a failure through the
            // error code instead of throwing from a destructor.
            std::filesystem::remove(GameFolders::native(link), ignored);
#endif
        }
    }
};
}  // namespace

TEST(Mods, FolderLinksAreNotFollowedAndEachIsNamed) {
    GameFolders f("mods_links");
    // Declared after f and so destroyed before it, which keeps the order FolderLinks needs.
    FolderLinks links;
    f.put("m\\cars\\a.bin", "a");
    f.put("elsewhere\\b.bin", "b");
    // Two links back into the mod itself, the walk's endless case, and one out of it.
    ASSERT_TRUE(links.make(f.program + "m\\loop", f.program + "m"));
    ASSERT_TRUE(links.make(f.program + "m\\cars\\up", f.program + "m"));
    ASSERT_TRUE(links.make(f.program + "m\\out", f.program + "elsewhere"));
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
    // A walk through "loop" or "up" would list a.bin again under longer names, and one through
    // "out" would add b.bin.
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(files.count("cars\\a.bin"), 1u);
    for (const char* link : {"m\\loop", "m\\cars\\up", "m\\out"}) {
        EXPECT_TRUE(log.contains("mods: " + f.program + link + " left out (a link to another folder: not followed)\n"))
            << link << ":\n" << log.text();
    }
    EXPECT_TRUE(log.contains("mods: " + f.program + "m: 1 files\n")) << log.text();
}
