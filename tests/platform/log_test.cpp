#ifdef _WIN32
#include <io.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log/log.h"
#include "base/log/log_os.h"
#include "base/stdlib/console_printf.h"
#include "base/stdlib/path_join.h"
#include "files/game/file_wait.h"
#include "support/log_capture.h"

namespace {
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

TEST(Log, LinesGetOneLineFeedAndAreCutAt4093Characters) {
    LogCapture log;
    std::string long_text(5000, 'x');
    // Built apart: GCC 12 warns falsely (array bounds) on a temporary string's + inlined into
    // the table below.
    std::string cut_text(4093, 'x');
    cut_text += '\n';
    struct Case {
        std::string text;
        std::string written;
    } cases[] = {
        {"", "\n"},
        {"plain", "plain\n"},
        {"ends\n", "ends\n"},
        {long_text, cut_text},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(log_printf("%s", c.text.c_str()), 0);
        EXPECT_EQ(log.text(), c.written) << "text of " << c.text.size() << " characters";
    }
}

TEST(Log, LongLinesReachTheFileWhole) {
    std::string folder = make_temp_folder("log");
    log_rotate_and_open(folder.c_str());
    std::string text(3000, 'y');
    log_printf("%s", text.c_str());
    log_close_file();
    EXPECT_EQ(read_file(folder + "kz8pc.log"), text + "\n");
}

TEST(Log, RotationKeepsThePreviousRunsLog) {
    std::string folder = make_temp_folder("rotate");
    log_rotate_and_open(folder.c_str());
    log_printf("first run");
    log_rotate_and_open(folder.c_str());
    log_printf("second run");
    log_close_file();
    EXPECT_EQ(read_file(folder + "kz8pc.prev.log"), "first run\n");
    EXPECT_EQ(read_file(folder + "kz8pc.log"), "second run\n");
}

TEST(Log, OncePerKindAndText) {
    EXPECT_TRUE(log_once("fit", "alpha"));
    EXPECT_FALSE(log_once("fit", "alpha"));
    EXPECT_TRUE(log_once("cut", "alpha"));
    EXPECT_TRUE(log_once("cut", nullptr));
    EXPECT_FALSE(log_once("cut", ""));  // null and empty hash alike
    // The separator byte keeps "ab"+"c" apart from "a"+"bc".
    EXPECT_TRUE(log_once("ab", "c"));
    EXPECT_TRUE(log_once("a", "bc"));
}

// Threads that are no game threads (the renderer's) use the filter too: of many racing for
// the same new pair, exactly one sees it first.
TEST(Log, OnceFilterIsSafeFromAnyThread) {
    constexpr int kThreads = 8, kKeys = 300;
    std::atomic<int> firsts[kKeys] = {};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int k = 0; k < kKeys; ++k) {
                if (log_once("race", ("key " + std::to_string(k)).c_str())) firsts[k].fetch_add(1);
            }
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    for (int k = 0; k < kKeys; ++k) EXPECT_EQ(firsts[k].load(), 1) << "key " << k;
}

TEST(Log, PathJoinCutsAndLogsOncePerPath) {
    LogCapture log;
    char out[8];
    EXPECT_FALSE(path_join(out, sizeof out, "host:", "data/a", nullptr));
    EXPECT_STREQ(out, "host:da");
    EXPECT_EQ(log.text(), "PC: path too long for its 8-byte buffer, cut: host:data/a\n");
    EXPECT_FALSE(path_join(out, sizeof out, "host:", "data/a", nullptr));
    EXPECT_EQ(log.lines().size(), 1u);

    char whole[32];
    EXPECT_TRUE(path_join(whole, sizeof whole, "a/", nullptr, "b"));
    EXPECT_STREQ(whole, "a/b");
    char exact[4];
    EXPECT_TRUE(path_join(exact, sizeof exact, "abc", "", nullptr));
    EXPECT_FALSE(path_join(exact, 0, "abc", "", nullptr));
}

TEST(Log, MissingFileRingRemembersTheLastEight) {
    LogCapture log;
    file_wait_missing("");  // unused slots of the ring match no path, not even this one
    EXPECT_EQ(log.text(), "file:  is not in the game data; waiting for it\n");
    log.clear();
    for (int i = 0; i < 9; ++i) file_wait_missing(("ring/" + std::to_string(i)).c_str());
    EXPECT_EQ(log.lines().size(), 9u);
    EXPECT_EQ(log.lines()[0], "file: ring/0 is not in the game data; waiting for it");
    log.clear();
    for (int i = 1; i < 9; ++i) file_wait_missing(("ring/" + std::to_string(i)).c_str());  // the last eight: still in
    EXPECT_EQ(log.text(), "");
    file_wait_missing("ring/0");  // pushed out by the ninth
    EXPECT_EQ(log.text(), "file: ring/0 is not in the game data; waiting for it\n");
}

// A game file that does not come is named and the game ends, rather than a black window
// waiting for ever; other files waited for meanwhile count their own waits.
TEST(Log, AMissingFileThatNeverComesEndsTheGameNamingIt) {
    LogCapture log;
    for (int i = 1; i < kFileMissingWaits; ++i) {
        file_wait_missing("music/music.inf");
        file_wait_missing(i % 2 ? "sound/se.inf" : "text/realtime.dat");
    }
    try {
        file_wait_missing("music/music.inf");
        FAIL() << "the wait went on";
    } catch (const FatalExit& exit) {
        EXPECT_EQ(exit.code, 1);
        EXPECT_EQ(exit.box_text, "The game file music/music.inf is not in the game data: the installation is incomplete, or "
                                 "the file was removed.\n\nInstall the game files again with the launcher (Install game "
                                 "files... on its Play page).");
    }
    // Logged once when the wait began, and once at the end.
    const std::vector<std::string> lines = log.lines();
    ASSERT_GE(lines.size(), 4u) << log.text();
    EXPECT_EQ(lines[0], "file: music/music.inf is not in the game data; waiting for it");
    EXPECT_EQ(lines[3].rfind("FATAL: The game file music/music.inf is not in the game data", 0), 0u) << lines[3];
}

TEST(Log, FatalErrorLogsShowsTheTextAndExitsWithOne) {
    LogCapture log;
    try {
        fatal_error("could not %s", "start");
        FAIL() << "fatal_error returned";
    } catch (const FatalExit& exit) {
        EXPECT_EQ(exit.code, 1);
        EXPECT_EQ(exit.box_text, "could not start");
    }
    EXPECT_EQ(log.text(), "FATAL: could not start\n");
}

#ifndef _WIN32
// Without the test's hooks the program itself ends: exit code 1, and the text the box would show
// on the standard error of the host build.
TEST(LogDeathTest, FatalErrorWithoutHooksEndsTheProgramWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fatal_set_hooks({});
            fatal_error("could not %s", "start");
        },
        testing::ExitedWithCode(1), "could not start\n");
}
#endif

#ifdef _WIN32
// With the standard output redirected (to a file here) the debug console stays closed: the
// output keeps its file and gets every line once, the log's earlier lines not a second time.
TEST(Log, TheDebugConsoleStaysClosedWhileTheOutputIsRedirected) {
    if (!log_os_stdout_redirected()) GTEST_SKIP() << "the test's own output is a console";
    const std::string folder = make_temp_folder("log_console");
    const std::string out_path = folder + "stdout.txt";
    std::fflush(stdout);
    const int saved = _dup(_fileno(stdout));
    ASSERT_GE(saved, 0);
    ASSERT_NE(std::freopen(out_path.c_str(), "wb", stdout), nullptr);
    log_rotate_and_open(folder.c_str());
    log_printf("before");
    log_open_console();
    log_printf("after");
    log_close_file();
    std::fflush(stdout);
    _dup2(saved, _fileno(stdout));
    _close(saved);
    EXPECT_EQ(read_file(out_path), "before\nafter\n");
    EXPECT_EQ(read_file(folder + "kz8pc.log"), "before\nafter\n");
}
#endif

// Threads writing their lines in pieces at once: the file holds every line whole, and a line a
// thread left unfinished when it ended is written at the close.
TEST(Log, TheFileHoldsWholeLinesOfThreadsWritingAtOnce) {
    constexpr int kThreads = 6, kLines = 300;
    const std::string folder = make_temp_folder("log_lines");
    log_rotate_and_open(folder.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int n = 0; n < kLines; ++n) {
                console_printf("thread %d ", t);
                console_printf("line %d", n);
                console_puts("\n");
            }
            if (t == 0) console_puts("left unfinished");
        });
    }
    for (auto& thread : threads) thread.join();
    log_close_file();
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < kLines; ++n) expected.insert("thread " + std::to_string(t) + " line " + std::to_string(n));
    }
    expected.insert("left unfinished");
    std::set<std::string> found;
    std::istringstream text(read_file(folder + "kz8pc.log"));
    int count = 0;
    for (std::string line; std::getline(text, line); ++count) {
        EXPECT_EQ(expected.count(line), 1u) << "a line not written whole: " << line;
        found.insert(line);
    }
    EXPECT_EQ(count, kThreads * kLines + 1);
    EXPECT_EQ(found, expected);
}

// A fatal stop keeps the lines other threads had begun: they are in the file before it closes.
TEST(Log, AFatalStopWritesTheLinesBegun) {
    const std::string folder = make_temp_folder("log_fatal");
    log_rotate_and_open(folder.c_str());
    std::thread([] { console_puts("begun"); }).join();
    EXPECT_THROW(fatal_error("stopped"), FatalExit);
    EXPECT_EQ(read_file(folder + "kz8pc.log"), "FATAL: stopped\nbegun\n");
    log_close_file();
}
