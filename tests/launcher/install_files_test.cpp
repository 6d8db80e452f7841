/*
 * Checks the file work around an install: moving folders that another program may hold, deleting
 * trees, reading and writing small files, judging names that come from a disc, and placing the
 * demo replays. The retry tests replace the clock and the listener, so two minutes of waiting pass
 * at once and the number of tries is exact. The move itself is a lambda there, which counts its
 * calls and picks the error code. The remaining tests work on real files in a temporary folder of
 * their own, and the replay tests get their contents from load_replay instead of from the
 * launcher.
 */
#include "launcher/install/install_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "install_fixture.h"
#include "launcher/install/install_demo.h"
#include "launcher/install/install_names.h"

namespace {

// Time moves only when the code under test sleeps, so the time gone by equals the sum of the
// pauses asked for. The start is not zero, which would hide code that takes the clock's value for
// the time waited.
class FakeClock : public install::RetryClock {
public:
    uint64_t now_ms() override { return now; }
    void sleep_ms(uint32_t ms) override {
        now += ms;
        ++sleeps;
    }
    uint64_t now = 1000000;
    int sleeps = 0;
};

// Keeps the status texts and cancels by count: with cancel_after = 2 the first two polls say no
// and the third says yes. The default is far beyond the polls any test here makes.
class RecordingListener : public install::Listener {
public:
    void status(const std::wstring& text) override { statuses.push_back(text); }
    void progress(uint64_t, uint64_t) override {}
    bool cancel_requested() override { return ++polls > cancel_after; }
    std::vector<std::wstring> statuses;
    int polls = 0;
    int cancel_after = 1 << 30;
};

// Compared word for word with the status the retry loop sends, so a change of that text has to be
// made here too.
const std::wstring waiting = L"Putting the game files in place: waiting for another program to let go of them (the "
                             L"game, an antivirus scan?)...";

}  // namespace

TEST(FolderMove, OtherErrorsGiveUpAtOnce) {
    FakeClock clock;
    RecordingListener listener;
    int attempts = 0;
    uint32_t error = 0;
    // A missing path will not appear by waiting. This error therefore ends the loop after one try,
    // with no pause and no status shown.
    EXPECT_FALSE(install::move_with_retry(
        [&](uint32_t& e) {
            ++attempts;
            e = error_path_not_found;
            return false;
        },
        &listener, clock, error));
    EXPECT_EQ(error, error_path_not_found);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(clock.sleeps, 0);
    EXPECT_TRUE(listener.statuses.empty());
}

TEST(FolderMove, HeldFilesAreWaitedForTwoMinutesWithOneStatus) {
    FakeClock clock;
    RecordingListener listener;
    int attempts = 0;
    uint32_t error = 0;
    EXPECT_FALSE(install::move_with_retry(
        [&](uint32_t& e) {
            ++attempts;
            e = error_sharing_violation;
            return false;
        },
        &listener, clock, error));
    EXPECT_EQ(error, error_sharing_violation);
    // Tries every 250 ms; the try at 120000 ms is not yet past the limit, the one at 120250 is.
    EXPECT_EQ(clock.now - 1000000, 120250u);
    // 120250 ms are 481 pauses of 250 ms, and the first try comes before any pause: 482 tries. The
    // status is sent once, not at every try.
    EXPECT_EQ(attempts, 482);
    EXPECT_EQ(listener.statuses, std::vector<std::wstring>{waiting});
}

TEST(FolderMove, SucceedsOnceTheOtherProgramLetsGoOrStopsOnCancel) {
    FakeClock clock;
    RecordingListener listener;
    int attempts = 0;
    uint32_t error = 0;
    // Access denied is waited for like a sharing violation. The tries at 0, 250 and 500 ms fail
    // and the fourth, at 750 ms, succeeds.
    EXPECT_TRUE(install::move_with_retry(
        [&](uint32_t& e) {
            e = error_access_denied;
            return ++attempts == 4;
        },
        &listener, clock, error));
    EXPECT_EQ(clock.now - 1000000, 750u);
    EXPECT_EQ(listener.statuses.size(), 1u);

    RecordingListener cancelling;
    // The listener is polled once after each failed try, so the third poll cancels after the third
    // try. The error of the last try is kept for the caller to report.
    cancelling.cancel_after = 2;
    attempts = 0;
    EXPECT_FALSE(install::move_with_retry(
        [&](uint32_t& e) {
            ++attempts;
            e = error_sharing_violation;
            return false;
        },
        &cancelling, clock, error));
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(error, error_sharing_violation);
}

// The system clock's pause between two tries of a held folder lasts at least what it asks: a
// pause that returned at once would spend the two minutes' tries in a busy loop.
TEST(FolderMove, TheSystemPauseBetweenTriesLastsWhatItAsks) {
    // Timed by the steady clock: the system's tick count moves in steps of several milliseconds.
    for (uint32_t ms : {1u, 30u, 120u}) {
        const auto before = std::chrono::steady_clock::now();
        install::sleep_ms(ms);
        const auto slept = std::chrono::steady_clock::now() - before;
        // Half a millisecond of tolerance: a pause of 30 ms has to measure at least 29500
        // microseconds.
        EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(slept).count(), int64_t(ms) * 1000 - 500) << ms << " ms";
    }
}

TEST(FolderMove, RealMoveOfAFolderAndOfAMissingOne) {
    TempFolder root("install_move");
    std::filesystem::create_directories(std::filesystem::u8path(root.at("from/sub")));
    write_text(root.at("from/sub/f"), "x");
    uint32_t error = 0;
    // This overload moves real folders on the system clock, and the listener may be null.
    EXPECT_TRUE(install::move_with_retry(root.wide_at("from"), root.wide_at("to"), nullptr, error));
    EXPECT_EQ(read_text(root.at("to/sub/f")), "x");
    // The first move took "from" away, so the source is now missing. Either code for a missing
    // path will do, and neither is one that is waited for.
    EXPECT_FALSE(install::move_with_retry(root.wide_at("from"), root.wide_at("again"), nullptr, error));
    EXPECT_TRUE(error == 2 || error == error_path_not_found) << error;
}

TEST(InstallFiles, RemoveTreeDeletesNestedAndReadOnlyFiles) {
    TempFolder root("install_tree");
    std::filesystem::create_directories(std::filesystem::u8path(root.at("t/a/b")));
    write_text(root.at("t/a/b/f"), "1");
    write_text(root.at("t/ro"), "2");
    // Windows refuses to delete a read-only file until the attribute is cleared; elsewhere the
    // folder's permissions decide.
    std::filesystem::permissions(std::filesystem::u8path(root.at("t/ro")), std::filesystem::perms::owner_read);
    EXPECT_TRUE(install::remove_tree(root.wide_at("t")));
    EXPECT_FALSE(exists(root.at("t")));
    // A tree that is not there counts as a failure, so a caller can't take false to mean that
    // something was left behind.
    EXPECT_FALSE(install::remove_tree(root.wide_at("t")));
}

#ifndef _WIN32
TEST(InstallFiles, RemoveTreeRemovesALinkWithoutEnteringIt) {
    TempFolder root("install_link");
    std::filesystem::create_directories(std::filesystem::u8path(root.at("kept")));
    write_text(root.at("kept/precious"), "keep me");
    std::filesystem::create_directories(std::filesystem::u8path(root.at("data_US.old")));
    // The link points out of the tree being deleted. Following it would remove the player's files
    // in "kept"; the link itself has to go, and its target has to stay.
    std::filesystem::create_directory_symlink(std::filesystem::u8path(root.at("kept")),
                                              std::filesystem::u8path(root.at("data_US.old/link")));
    EXPECT_TRUE(install::remove_tree(root.wide_at("data_US.old")));
    EXPECT_EQ(read_text(root.at("kept/precious")), "keep me");
}
#endif

TEST(InstallFiles, SmallFilesAreReadWholeUpToTheLimit) {
    TempFolder root("install_small");
    std::string bytes;
    write_text(root.at("4096"), std::string(4096, 'a'));
    write_text(root.at("4097"), std::string(4097, 'a'));
    write_text(root.at("empty"), "");
    EXPECT_TRUE(install::read_small_file(root.wide_at("4096"), 4096, bytes));
    EXPECT_EQ(bytes.size(), 4096u);
    EXPECT_FALSE(install::read_small_file(root.wide_at("4097"), 4096, bytes));
    // The buffer still held the 4096 bytes of the read before. A refused file must empty it, or
    // the caller could go on with another file's contents.
    EXPECT_TRUE(bytes.empty());
    // An empty file is a successful read of nothing, unlike a missing one.
    EXPECT_TRUE(install::read_small_file(root.wide_at("empty"), 4096, bytes));
    EXPECT_FALSE(install::read_small_file(root.wide_at("missing"), 4096, bytes));

    uint32_t error = 0;
    EXPECT_TRUE(install::write_file(root.wide_at("w"), "abc", 3, error));
    EXPECT_TRUE(install::write_file(root.wide_at("w"), "", 0, error));
    EXPECT_EQ(read_text(root.at("w")), "") << "an existing file is truncated";
    // The parent folder is not created on the way; the failure comes with a system error code.
    EXPECT_FALSE(install::write_file(root.wide_at("missing/w"), "abc", 3, error));
    EXPECT_NE(error, 0u);
}

TEST(InstallFiles, FullFolderPathsEndInOneSeparator) {
    TempFolder root("install_full");
    std::wstring full = install::full_folder_path(root.wide());
    EXPECT_EQ(full.back(), path_separator);
    // One character longer than the plain full path: the separator that was added.
    EXPECT_EQ(full.size(), install::full_path(root.wide(), 1040).size() + 1);
    // The path already ends in a separator here. Which of the two kinds comes back depends on the
    // system, so both pass, but a second one does not.
    std::wstring slashed = install::full_folder_path(root.wide() + L"/");
    auto separator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
    EXPECT_TRUE(separator(slashed.back()));
    EXPECT_FALSE(separator(slashed[slashed.size() - 2])) << "no second separator";
    EXPECT_EQ(install::full_path(root.wide(), 4), root.wide()) << "a result that does not fit keeps the path";
    EXPECT_EQ(install::full_folder_path(L""), L"") << "nothing to make absolute: no separator either";
}

TEST(InstallNames, OnlyNamesOfOneFileInTheirFolderPass) {
    const char* good[] = {"L0A0001_X", "a.b", "CONSOLE", "COM10", "LPT", "name with blank", "\xC3\xA9t\xC3\xA9",
                          "con_x", "NULL.txt", ".hidden"};
    const char* bad[] = {"", ".", "..", "a/b", "a\\b", "a:b", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "tab\there",
                         "del\x7f", "trailing.", "trailing ", "CON", "con", "NUL.txt", "Nul .log", "COM1", "lpt9.x",
                         "AUX", "PRN", "CONIN$", "COM\xC2\xB9", "LPT\xC2\xB3"};
    // Windows device names are refused in any case and with any extension, even with a blank
    // before the dot, as in "Nul .log". The last two bad names end in a superscript 1 and 3 in
    // UTF-8, which Windows also takes for digits of a port. Names that merely resemble a device,
    // such as COM10, CONSOLE or NULL.txt, must pass.
    for (const char* name : good) EXPECT_TRUE(install::valid_name_component(name)) << name;
    for (const char* name : bad) EXPECT_FALSE(install::valid_name_component(name)) << name;
    EXPECT_TRUE(install::valid_relative_path("demo/L0A0001"));
    // A path is judged part by part, so "..", an empty part (a double or a leading slash) or a
    // device name in any place refuses the whole path.
    EXPECT_FALSE(install::valid_relative_path("demo/../x"));
    EXPECT_FALSE(install::valid_relative_path("demo//x"));
    EXPECT_FALSE(install::valid_relative_path("/x"));
    EXPECT_FALSE(install::valid_relative_path("demo/aux.bin"));
}

namespace {

const std::vector<std::wstring> replay_names = {L"L0A0001", L"AT010001", L"LIB0008"};

// Stands in for the launcher's store of replays. The bytes are static because the DemoReplay only
// points at them and is used after this returns; they match replay_names by position, so a new
// name needs an entry in both. An unknown name returns false.
bool load_replay(const std::wstring& name, install::DemoReplay& replay) {
    static const std::string bytes[] = {pattern_bytes(7168, 1), pattern_bytes(9000, 2), pattern_bytes(21760, 3)};
    for (size_t i = 0; i < replay_names.size(); ++i) {
        if (replay_names[i] == name) {
            replay = {name, bytes[i].data(), bytes[i].size()};
            return true;
        }
    }
    return false;
}

// The name must be one of replay_names, as the result of the lookup is not looked at.
std::string replay_bytes(const std::wstring& name) {
    install::DemoReplay replay;
    load_replay(name, replay);
    return std::string(static_cast<const char*>(replay.bytes), replay.size);
}

}  // namespace

TEST(DemoReplays, WrittenOverTheirNamesAndUnderscoreVariants) {
    TempFolder root("install_demo");
    std::filesystem::create_directories(std::filesystem::u8path(root.at("d/demo")));
    // A file already in the folder whose name is a replay's plus an underscore and more is a
    // variant and gets that replay's bytes. L0A00010 merely starts the same way and must keep its
    // own.
    write_text(root.at("d/demo/L0A0001_B"), "disc's");
    write_text(root.at("d/demo/L0A00010"), "not a variant");
    int count = -1;
    std::wstring message;
    ASSERT_TRUE(install::write_demo_replays(replay_names, load_replay, root.wide_at("d"), false, count, message, nullptr))
        << wide_to_utf8(message);
    // Replays are counted, not files: the variant L0A0001_B makes four files written but leaves
    // the count at 3.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(read_text(root.at("d/demo/L0A0001")), replay_bytes(L"L0A0001"));
    EXPECT_EQ(read_text(root.at("d/demo/L0A0001_B")), replay_bytes(L"L0A0001"));
    EXPECT_EQ(read_text(root.at("d/demo/L0A00010")), "not a variant");
    EXPECT_EQ(read_text(root.at("d/demo/LIB0008")), replay_bytes(L"LIB0008"));
    // No temporary .part file may remain beside the finished one.
    EXPECT_FALSE(exists(root.at("d/demo/LIB0008.part")));

    // All current: a refresh writes nothing; a full write still counts every replay.
    ASSERT_TRUE(install::write_demo_replays(replay_names, load_replay, root.wide_at("d"), true, count, message, nullptr));
    EXPECT_EQ(count, 0);
    // The refresh compares contents, so the one replay that was changed is written again and
    // counted.
    write_text(root.at("d/demo/AT010001"), "changed");
    ASSERT_TRUE(install::write_demo_replays(replay_names, load_replay, root.wide_at("d"), true, count, message, nullptr));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(read_text(root.at("d/demo/AT010001")), replay_bytes(L"AT010001"));
}

TEST(DemoReplays, DiscNamesAreVariantsOnlyWhenSafe) {
    TempFolder root("install_demo_disc");
    std::vector<std::wstring> disc = {L"L0A0001_",  L"L0A0001_X", L"l0a0001_x", L"L0A0001_..", L"L0A0001_a:b",
                                      L"L0A0001_.", L"L0A0001_t ", L"L0A0001_\x01", L"L0A0001_/../../escape"};
    int count = 0;
    std::wstring message;
    // Of the nine names from the disc just one makes a file, L0A0001_X. A bare underscore names no
    // variant, l0a0001_x is the same name in another case, and the others hold characters, endings
    // or path parts that a file name may not have. The folder "d" does not exist before and is
    // made by the call.
    ASSERT_TRUE(install::write_demo_replays(replay_names, load_replay, root.wide_at("d"), false, count, message, &disc))
        << wide_to_utf8(message);
    std::vector<std::string> written;
    for (const auto& item : std::filesystem::directory_iterator(std::filesystem::u8path(root.at("d/demo")))) {
        written.push_back(item.path().filename().string());
    }
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"AT010001", "L0A0001", "L0A0001_X", "LIB0008"}));
    EXPECT_FALSE(exists(root.at("escape")));
}

TEST(DemoReplays, MissingReplayOrUnwritableFolderIsReported) {
    TempFolder root("install_demo_fail");
    int count = 0;
    std::wstring message;
    std::vector<std::wstring> names = {L"L0A0001", L"L0Z0009"};
    EXPECT_FALSE(install::write_demo_replays(names, load_replay, root.wide_at("d"), false, count, message, nullptr));
    EXPECT_EQ(message, L"The demo replay L0Z0009 is missing from the launcher.");

    // A file stands where the folder should be, so "demo" can't be made inside it.
    write_text(root.at("file"), "");
    EXPECT_FALSE(install::write_demo_replays(replay_names, load_replay, root.wide_at("file"), false, count, message, nullptr));
    // rfind with position 0 tests the beginning alone, since the reason after the colon is the
    // system's own text and differs between systems.
    EXPECT_EQ(message.rfind(L"The folder " + install::join_path(root.wide_at("file"), L"demo") + L" could not be created: ", 0), 0u)
        << wide_to_utf8(message);

    EXPECT_TRUE(install::write_demo_replays({}, load_replay, root.wide_at("none"), false, count, message, nullptr));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(exists(root.at("none"))) << "no replays: no folder made";
}
