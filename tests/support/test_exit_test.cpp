// The watch over a test program's end: a program whose end does not come fails within the
// watch's seconds, naming the threads it left running, instead of waiting for CTest's limit.
#include <gtest/gtest.h>

#include <atomic>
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

// Runs this program's child case (the tests the filter names) with its output in the file; gives
// its exit code.
int run_child(const std::string& output, const std::string& filter) {
    const std::string command = "\"" + program_path() + "\" --gtest_filter=" + filter + " > \"" + output + "\" 2>&1";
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
    const int code = run_child(output, "TestExit.AnEndThatDoesNotCome*");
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

#ifdef _WIN32
namespace {
// Another thread keeps the test's thread suspended about half the time, as the renderer's
// sampling profiler does with the threads it samples.
std::atomic<int> g_holds{0};

DWORD WINAPI keep_suspending(void* thread) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    for (;;) {
        if (SuspendThread(thread) == DWORD(-1)) return 0;
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(thread, &context);
        ResumeThread(thread);
        ++g_holds;
    }
}

// Starts the sampling of the thread that ends the program's tests.
class EndWhileSampled : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest&) override {
        HANDLE self = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                        THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0);
        HANDLE sampler = CreateThread(nullptr, 0, keep_suspending, self, 0, nullptr);
        if (!sampler) return;
        CloseHandle(sampler);
        // The end comes once the holds have begun.
        while (g_holds < 100) Sleep(0);
    }
};

// Starts the program's child case; gives its process, or null.
HANDLE start_child(const std::string& filter) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(path) + L"\" --gtest_filter=" + std::wstring(filter.begin(), filter.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}
}  // namespace

// A program whose thread another keeps suspending, as a sampling profiler does, still ends once
// its tests have run: the end must not wait on a thread held by one the end has stopped.
TEST(TestExitWhileSampled, TheProgramEndsWithItsCode) {
    if (std::getenv("KZ8_TEST_EXIT_SAMPLED_CHILD")) {
        // The child: from the end of its tests on, its thread is held by another again and again.
        testing::UnitTest::GetInstance()->listeners().Append(new EndWhileSampled);
        return;
    }
    set_env("KZ8_TEST_EXIT_SAMPLED_CHILD", "1");
    // Under Wine an end made by the held thread itself stayed held in about every second run.
    for (int run = 0; run < 8; ++run) {
        HANDLE child = start_child("TestExitWhileSampled.*");
        ASSERT_NE(child, nullptr);
        DWORD code = 0;
        const bool ended = WaitForSingleObject(child, 20000) == WAIT_OBJECT_0;
        if (ended) GetExitCodeProcess(child, &code);
        else TerminateProcess(child, 99);
        CloseHandle(child);
        ASSERT_TRUE(ended) << "run " << run << " of the program had not ended 20 s after its start";
        EXPECT_EQ(code, 0u) << "run " << run;
    }
    set_env("KZ8_TEST_EXIT_SAMPLED_CHILD", nullptr);
}
#endif
