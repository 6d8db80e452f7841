/*
 * Checks how a game path is resolved and served: from a mod, then the data folder, then the disc
 * image, all through the same numbered handles. Each test fills a GameFolders, starts it and then
 * works with game paths, often comparing the log lines as well. Mod keys must be in the engine
 * file before start, and a LogCapture made after start sees only the lines of the calls under
 * test. The last tests need Windows file sharing and are built only there.
 */
#include "files/game/game_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "files/game/game_path.h"
#include "files_fixture.h"
#include "files/settings/paths.h"
#include "support/log_capture.h"
#include "volume_builder/gzip_pack.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::vector<std::string> listing(const char* path) {
    std::vector<std::string> names;
    // The callback is a plain function with a context pointer, so the vector travels through the
    // void pointer and is cast back.
    game_file_list_folder(path, [](const char* name, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name);
    }, &names);
    // Sorting frees the tests from the order in which the sources are walked. It goes by byte
    // value, so capitals come before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

struct OneMod : GameFolders {
    OneMod(const char* tag) : GameFolders(tag) { mods({{"Count", "1"}, {"Mod1", program + "mod1"}}); }
};

}  // namespace

TEST(GameFile, AGamePathGivesTheSameBytesFromADataFolderAModAndADiscImage) {
    const std::string bytes = bytes_of(70000, 'k');
    // The three spellings differ in prefix, separators and letter case but name one file.
    const std::vector<std::string> forms = {"host:data/Sound/Engine.bin", "host0:/data\\sound\\engine.bin",
                                            "data/sound/engine.bin"};
    {
        GameFolders f("same_data");
        f.put("data\\sound\\engine.bin", bytes);
        f.start();
        for (const auto& form : forms) {
#ifndef _WIN32
            if (form == forms[0]) continue;  // the host's own folders match names with letter case
#endif
            // Compares inside EXPECT_TRUE, so that a failure does not print 70000 bytes.
            EXPECT_TRUE(read_all(form.c_str()) == bytes) << form;
        }
    }
    {
        OneMod f("same_mod");
        f.put("mod1\\Sound\\Engine.bin", bytes);
        f.start();
        // Unlike the data folder, a mod's files are found without regard to letter case on every
        // host.
        for (const auto& form : forms) EXPECT_TRUE(read_all(form.c_str()) == bytes) << form;
    }
    for (bool packed : {false, true}) {
        GameFolders f("same_disc");
        f.start(f.image({{"Sound/Engine.bin", packed ? gzip_pack(bytes) : bytes, packed, 0}}));
        for (const auto& form : forms) EXPECT_TRUE(read_all(form.c_str()) == bytes) << form << (packed ? " packed" : "");
    }
}

TEST(GameFile, AModReplacesTheDataFolderWhichReplacesTheDisc) {
    OneMod f("precedence");
    // a.bin exists in all three places, b.bin in two and c.bin only on the disc, so each open
    // shows which source wins.
    f.put("mod1\\a.bin", "mod a");
    f.put("data\\a.bin", "data a");
    f.put("data\\b.bin", "data b");
    std::string image = f.image({{"a.bin", "disc a", false, 0}, {"b.bin", "disc b", false, 0}, {"c.bin", "disc c", false, 0}});
    f.start(image);
    LogCapture log;
    EXPECT_EQ(read_all("data/a.bin"), "mod a");
    EXPECT_EQ(read_all("data/b.bin"), "data b");
    EXPECT_EQ(read_all("data/c.bin"), "disc c");
    EXPECT_EQ(read_all("data/d.bin"), "(missing)");
    // The size in the line is that of the file served: "mod a" has 5 bytes, "data b" has 6.
    EXPECT_TRUE(log.contains("file: data\\a.bin (5 bytes, a mod's)\n")) << log.text();
    EXPECT_TRUE(log.contains("file: data\\b.bin (6 bytes)\n"));
    EXPECT_TRUE(log.contains("file: data\\c.bin (6 bytes, the disc image's)\n"));
    EXPECT_TRUE(log.contains("file: data\\d.bin missing\n"));
    for (const char* path : {"data/a.bin", "data/b.bin", "data/c.bin"}) EXPECT_TRUE(game_file_exists(path)) << path;
    EXPECT_FALSE(game_file_exists("data/d.bin"));
    EXPECT_FALSE(game_file_exists("data")) << "a folder is not a file";

    // A mod file that went away after the mods were read: the data folder serves the path.
    std::filesystem::remove(GameFolders::native(f.program + "mod1\\a.bin"));
    EXPECT_EQ(read_all("data/a.bin"), "data a");
    EXPECT_FALSE(game_file_exists("data/a.bin"));
}

// A mod that brings x.bin also hides x.bin.gz of the data folder. Otherwise a caller asking for
// the packed name would get the data folder's bytes in place of the mod's. y.bin.gz has no such
// rival and still opens.
TEST(GameFile, AModsUnpackedFileHidesThePackedOneOfTheDataFolder) {
    OneMod f("gz_hidden");
    f.put("mod1\\sound\\x.bin", "unpacked by the mod");
    f.put("data\\sound\\x.bin.gz", "packed in the data folder");
    f.put("data\\sound\\y.bin.gz", "packed, no mod");
    f.start();
    LogCapture log;
    EXPECT_EQ(game_file_open("data/sound/x.bin.gz"), -1);
    EXPECT_TRUE(log.contains("file: data\\sound\\x.bin.gz missing\n")) << log.text();
    EXPECT_FALSE(game_file_exists("data/sound/x.bin.gz"));
    EXPECT_EQ(read_all("data/sound/x.bin"), "unpacked by the mod");
    EXPECT_EQ(read_all("data/sound/y.bin.gz"), "packed, no mod");
}

TEST(GameFile, SixtyFourHandlesAndTheLowestFreeNumberIsTakenNext) {
    GameFolders f("handles");
    f.put("data\\a.bin", "a");
    f.start("", false);
    std::vector<int> handles;
    for (int i = 0; i < game_file_handles; ++i) handles.push_back(game_file_open("data/a.bin"));
    // On an empty table the handles come out as 0 to 63 in order, so a handle left open by an
    // earlier test would show here.
    for (int i = 0; i < game_file_handles; ++i) EXPECT_EQ(handles[size_t(i)], i);
    EXPECT_EQ(game_file_open("data/a.bin"), -1) << "the 65th open";
    // Files being written take their handles from the same table, so a create fails too when it is
    // full.
    EXPECT_EQ(game_file_create("data/new.bin"), -1);
    // 40 is closed before 17, yet 17 is handed out first below.
    game_file_close(40);
    game_file_close(17);
    game_file_close(17);  // closed twice: ignored
    // One past the last handle, and the value a failed open returns: both are ignored.
    game_file_close(64);
    game_file_close(-1);
    EXPECT_EQ(game_file_open("data/a.bin"), 17);
    EXPECT_EQ(game_file_open("data/a.bin"), 40);
    // The table outlives the test, so every handle is given back.
    for (int i = 0; i < game_file_handles; ++i) game_file_close(i);
}

TEST(GameFile, ReadsStopAtTheEndOfEveryKindOfFile) {
    const std::string bytes = bytes_of(1000, 'r');
    GameFolders f("reads");
    f.put("data\\plain.bin", bytes);
    f.start(f.image({{"disc.bin", bytes, false, 0}, {"packed.bin", gzip_pack(bytes), true, 0}}));
    // One file each from the data folder, the disc and a packed disc member; size and offsets
    // count unpacked bytes for all three.
    for (const char* path : {"data/plain.bin", "data/disc.bin", "data/packed.bin"}) {
        int h = game_file_open(path);
        ASSERT_GE(h, 0) << path;
        EXPECT_EQ(game_file_size(h), 1000u) << path;
        char buffer[100];
        // Reading at or past the end gives 0, which is not an error; -1 is kept for a bad handle.
        EXPECT_EQ(game_file_read(h, 1000, buffer, 100), 0) << path;
        EXPECT_EQ(game_file_read(h, 5000, buffer, 100), 0) << path;
        // Only 1000 - 990 = 10 bytes are left, so the read is cut to 10.
        EXPECT_EQ(game_file_read(h, 990, buffer, 100), 10) << path;
        EXPECT_EQ(std::string(buffer, 10), bytes.substr(990)) << path;
        // Cut to 32 bits this offset would be 5, and the read would return 100 bytes instead of
        // none.
        EXPECT_EQ(game_file_read(h, 0x100000000ull + 5, buffer, 100), 0) << path;
        EXPECT_EQ(game_file_write_at(h, 0, "x", 1), -1) << path;
        game_file_close(h);
        EXPECT_EQ(game_file_read(h, 0, buffer, 1), -1) << path;
        EXPECT_EQ(game_file_size(h), ~0ull) << path;
    }
}

// A folder cannot be opened as a file, but that must not be taken for a file held by another
// program: a held file ends the search, while here it goes on to the disc.
TEST(GameFile, AFolderAtADataPathIsNoLockAndTheDiscServesThePath) {
    GameFolders f("folder_at_path");
    f.folder("data\\a.bin");
    f.start(f.image({{"a.bin", "from the disc", false, 0}}));
    EXPECT_EQ(read_all("data/a.bin"), "from the disc");
    EXPECT_EQ(game_file_lock_error(), 0u);
}

TEST(GameFile, FileLinesOnlyWithTheFileLogOnAndTheThreadNotQuiet) {
    GameFolders f("quiet");
    f.put("data\\a.bin", "a");
    f.start(f.image({{"p.bin", gzip_pack("packed"), true, 0}}));
    LogCapture log;
    game_file_quiet(true);
    EXPECT_EQ(read_all("data/missing"), "(missing)");
    // Switched back at once, because the setting lasts beyond this test and would silence later
    // ones on the thread.
    game_file_quiet(false);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(read_all("data/p.bin"), "packed");
    // The size given is the unpacked one: "packed" has 6 letters.
    EXPECT_TRUE(log.contains("file: data\\p.bin (6 bytes, the disc image's, packed)\n")) << log.text();

    f.start("", false);
    // Clears whatever start has logged, so that the empty text below speaks for the opens alone.
    log.clear();
    EXPECT_EQ(read_all("data/a.bin"), "a");
    EXPECT_EQ(read_all("data/missing"), "(missing)");
    EXPECT_EQ(log.text(), "");
}

TEST(GameFile, HostPathsNameTheModOrTheDataFolderNeverTheDisc) {
    OneMod f("host_path");
    f.put("mod1\\m.bin", "m");
    f.start(f.image({{"d.bin", "disc", false, 0}}));
    struct Case {
        const char* path;
        std::string host;
    };
    // d.bin exists only on the disc, which has no host path for it, so the answer is where it
    // would lie in the data folder. An absolute path comes back unchanged.
    const Case cases[] = {
        {"data/m.bin", f.program + "mod1\\m.bin"},
        {"data/d.bin", f.program + "data\\d.bin"},
        {"host:saves/x", f.program + "saves\\x"},
        {"C:\\abs\\x", "C:\\abs\\x"},
    };
    for (const Case& c : cases) {
        // The buffer is one character short, as it has no room for the closing zero. The call must
        // fail and leave every '#' in place; with one more character it succeeds.
        std::vector<char> buffer(c.host.size(), '#');
        EXPECT_EQ(game_file_host_path(c.path, buffer.data(), int(buffer.size())), -1) << c.path;
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(c.host.size(), '#')) << "untouched";
        buffer.push_back('#');
        EXPECT_EQ(game_file_host_path(c.path, buffer.data(), int(buffer.size())), 0) << c.path;
        EXPECT_EQ(std::string(buffer.data()), c.host);

        std::vector<wchar_t> wide(c.host.size() + 1, L'#');
        // The wide form counts its capacity in characters, not bytes, and again includes the
        // closing zero.
        EXPECT_EQ(game_file_host_path_wide(c.path, wide.data(), int(wide.size()) - 1), -1) << c.path;
        EXPECT_EQ(game_file_host_path_wide(c.path, wide.data(), int(wide.size())), 0) << c.path;
        EXPECT_EQ(std::wstring(wide.data()), std::wstring(c.host.begin(), c.host.end()));
    }
}

TEST(GameFile, AListingNamesEachFileOnceFromModsDataFolderAndDisc) {
    OneMod f("listing");
    f.put("mod1\\bgm\\A.wav", "mod");
    f.put("mod1\\bgm\\deeper\\z.wav", "not direct");
    f.put("mod1\\top.bin", "top");
    f.put("data\\bgm\\a.WAV", "data");
    f.put("data\\bgm\\b.wav", "data");
    f.folder("data\\bgm\\sub");
    f.start(f.image({{"bgm/c.ads", "disc", false, 0}, {"bgm/B.WAV", "disc", false, 0}, {"bgm/x/y.ads", "", false, 0}}));
    // The mod's A.wav hides a.WAV of the data folder, whose b.wav hides B.WAV of the disc; the
    // spelling of the winning source is kept. Subfolders and the files inside them are not listed.
    EXPECT_EQ(listing("host:data/bgm"), (std::vector<std::string>{"A.wav", "b.wav", "c.ads"}));
    EXPECT_EQ(listing("DATA\\bgm\\"), (std::vector<std::string>{"A.wav", "b.wav", "c.ads"}));
    // kz8pc_install.txt is the file that the GameFolders constructor puts into each data folder.
    EXPECT_EQ(listing("data/"), (std::vector<std::string>{"kz8pc_install.txt", "top.bin"}));
    EXPECT_EQ(listing("data/nothing"), std::vector<std::string>{});
}

TEST(GameFile, FilesAreWrittenOnlyInsideTheDataFolderAndBesideIt) {
    GameFolders f("create");
    // The folder is made beforehand because creating a file does not create its folder, as the
    // nofolder case at the end shows.
    f.folder("saves");
    f.folder("data\\x");
    f.start("", true);
    LogCapture log;
    int h = game_file_create("host:saves/new.bin");
    ASSERT_GE(h, 0);
    // Written back to front: each write names its own offset, so "def" at 3 and then "abc" at 0
    // give "abcdef".
    EXPECT_EQ(game_file_write_at(h, 3, "def", 3), 3);
    EXPECT_EQ(game_file_write_at(h, 0, "abc", 3), 3);
    game_file_close(h);
    EXPECT_TRUE(log.contains("file: saves\\new.bin written\n")) << log.text();
    std::ifstream in(GameFolders::native(f.program + "saves\\new.bin"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcdef");

    // A path with .. is judged by where it ends up: this one resolves to data\y.bin, which is
    // still inside.
    h = game_file_create("data/x/../y.bin");
    EXPECT_GE(h, 0);
    game_file_close(h);
    EXPECT_TRUE(std::filesystem::exists(GameFolders::native(f.program + "data\\y.bin")));

    log.clear();
    // The first two climb above the program folder, the third is absolute, and the last has a
    // colon inside a name, which on Windows would address a stream of the file x.
    for (const char* path : {"host:../outside.bin", "data/../../outside.bin", "C:\\outside.bin", "data/x:y"}) {
        EXPECT_EQ(game_file_create(path), -1) << path;
        EXPECT_TRUE(log.contains(std::string("file: ") + path + " could not be written (it leads outside the game's folders)\n"))
            << log.text();
    }
    // This path is inside the game's folders and fails only for the absent folder, so its log line
    // carries no reason.
    EXPECT_EQ(game_file_create("host:nofolder/x.bin"), -1);
    EXPECT_TRUE(log.contains("file: nofolder\\x.bin could not be written\n"));
}

#ifdef _WIN32
namespace {

// Another program's hold on a file: a handle that shares nothing, opened on a thread of its own.
struct Held {
    explicit Held(const std::string& path) {
        // The thread is joined at once, so the handle is set when the constructor returns. It
        // belongs to the process and stays open after its thread has ended.
        std::thread([&] {
            handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        }).join();
    }
    ~Held() { CloseHandle(handle); }
    HANDLE handle = INVALID_HANDLE_VALUE;
};

}  // namespace

TEST(GameFile, AHeldDataFileGivesTheLockErrorAndNeverTheDiscsCopy) {
    OneMod f("held");
    f.put("data\\a.bin", "data a");
    f.put("data\\b.bin", "data b");
    f.put("mod1\\b.bin", "mod b");
    f.start(f.image({{"a.bin", "disc a", false, 0}}));
    {
        Held held(f.program + "data\\a.bin");
        ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
        LogCapture log;
        EXPECT_EQ(game_file_open("data/a.bin"), -1);
        // 32 is Windows' ERROR_SHARING_VIOLATION. It lets the caller tell a held file from an
        // absent one, although the log line says missing for both.
        EXPECT_EQ(game_file_lock_error(), 32u);
        EXPECT_TRUE(log.contains("file: data\\a.bin missing\n")) << log.text();
        EXPECT_TRUE(game_file_exists("data/a.bin"));
    }
    // The hold ended with the block above. The next successful open also clears the lock error.
    EXPECT_EQ(read_all("data/a.bin"), "data a");
    EXPECT_EQ(game_file_lock_error(), 0u);
    {
        // A held mod file: the data folder's copy opens, and the caller still learns of the hold.
        Held held(f.program + "mod1\\b.bin");
        int h = game_file_open("data/b.bin");
        EXPECT_GE(h, 0);
        // An open can succeed and still report a hold, so a valid handle does not imply a lock
        // error of 0.
        EXPECT_EQ(game_file_lock_error(), 32u);
        game_file_close(h);
    }
}

TEST(GameFile, AbsolutePathsShareWithWritersAndDataPathsDoNot) {
    GameFolders f("absolute");
    f.put("data\\a.bin", "absolute bytes");
    f.start();
    std::string path = f.program + "data\\a.bin";
    // The writer shares everything, so whether another open succeeds depends only on what that
    // open shares. The absolute path allows for writers and is read; the data path does not and
    // fails with 32.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    LogCapture log;
    EXPECT_EQ(read_all(path.c_str()), "absolute bytes");
    EXPECT_TRUE(log.contains("file: " + path + " (outside the data folder)\n")) << log.text();
    EXPECT_EQ(game_file_open("data/a.bin"), -1) << "a data file is opened sharing reads only";
    EXPECT_EQ(game_file_lock_error(), 32u);
    CloseHandle(writer);
    EXPECT_TRUE(game_file_exists(path.c_str()));
    EXPECT_FALSE(game_file_exists((f.program + "data").c_str()));
    EXPECT_EQ(game_file_open((f.program + "data\\none").c_str()), -1);
    EXPECT_TRUE(log.contains("file: " + f.program + "data\\none missing\n"));
}

TEST(GameFile, ReadingPastTheEndOfAWindowsFileGivesNothingNotAnError) {
    GameFolders f("eof");
    f.put("data\\a.bin", "abc");
    f.start();
    int h = game_file_open("data/a.bin");
    char buffer[8];
    // Offset 3 is exactly the end of "abc". Windows reports a positioned read from there as the
    // error ERROR_HANDLE_EOF, which has to reach the caller as 0 and not as -1.
    EXPECT_EQ(game_file_read(h, 3, buffer, 8), 0);
    EXPECT_EQ(game_file_read(h, 100000, buffer, 8), 0);
    game_file_close(h);
}
#endif
