// The watch over a test program's end: a program whose end does not come fails within the
// watch's seconds, naming the threads it left running, instead of waiting for CTest's limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "kernel/kernel_testing.h"
#include "kernel/sched.h"
#include "support/test_env.h"

namespace {

// A listener whose end of the program never comes back, as a teardown waiting for a thread
// nobody stops would.
class EndThatHangs : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest&) override {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
};

void wait_for_ever(void*) {
    int sema = sched_create_sema(0, 1);
    sched_wait_sema(sema);
}

std::string program_path() {
#ifdef _WIN32
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    char narrow[MAX_PATH * 3] = {};
    WideCharToMultiByte(CP_UTF8, 0, path, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
    return narrow;
#else
    char path[4096] = {};
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : "";
#endif
}

// Runs this program's child case with its output in the file; gives its exit code.
int run_child(const std::string& output) {
    const std::string command = "\"" + program_path() + "\" --gtest_filter=TestExit.* > \"" + output + "\" 2>&1";
#ifdef _WIN32
    // The command processor takes the whole line in quotes when it starts with one.
    return std::system(("\"" + command + "\"").c_str());
#else
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace

TEST(TestExit, AnEndThatDoesNotComeFailsWithinTheWatchsTimeNamingTheThreadsLeft) {
    if (std::getenv("KZ8_TEST_EXIT_CHILD")) {
        // The child: a game thread left waiting on a semaphore, and an end that never comes.
        ASSERT_TRUE(sched_reset(10));
        int id = sched_create_thread(wait_for_ever, 20, 65536);
        ASSERT_GT(id, 0);
        sched_start_thread(id, nullptr);
        ASSERT_TRUE(sched_wait_idle(10));
        testing::UnitTest::GetInstance()->listeners().Append(new EndThatHangs);
        return;
    }
    const std::string output = testing::TempDir() + "test_exit_child.txt";
    set_env("KZ8_TEST_EXIT_CHILD", "1");
    set_env("KZ8_TEST_EXIT_SECONDS", "2");
    const auto start = std::chrono::steady_clock::now();
    const int code = run_child(output);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    set_env("KZ8_TEST_EXIT_CHILD", nullptr);
    set_env("KZ8_TEST_EXIT_SECONDS", nullptr);
    std::stringstream text;
    text << std::ifstream(output).rdbuf();
    std::remove(output.c_str());
    const std::string report = text.str();
    EXPECT_EQ(code, 124) << report;
    // Two seconds of the watch, and the program's start: far less than any test's time limit.
    EXPECT_LT(seconds, 60) << report;
    EXPECT_NE(report.find("[  PASSED  ] 1 test"), std::string::npos) << report;
    EXPECT_NE(report.find("test exit: FAILED: the program has not ended 2 s after its tests"), std::string::npos)
        << report;
    // The game thread by its system name, and by the kernel with its state.
    EXPECT_NE(report.find("\"game thread 1\""), std::string::npos) << report;
    EXPECT_NE(report.find("game thread 1, priority 20: waiting for semaphore"), std::string::npos) << report;
}
