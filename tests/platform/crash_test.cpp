#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/crash.h"
#include "kernel/crash_win.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;

namespace {

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ChildRun {
    DWORD code = 0;
    bool ended = false;
    std::string output;
};

// Runs the program at the path with its output going to a file beside it; a run that has not
// ended after two minutes is ended and reported as such.
ChildRun run_child(const fs::path& exe) {
    ChildRun run;
    fs::path output_path = exe.parent_path() / "output.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE output = CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return run;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + exe.wstring() + L"\"";
    BOOL started =
        CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(output);
    if (!started) return run;
    // Quiet, a crashing child ends within 10 s; on a loaded machine it took over a minute.
    if (WaitForSingleObject(process.hProcess, 180000) == WAIT_OBJECT_0) {
        run.ended = true;
        GetExitCodeProcess(process.hProcess, &run.code);
    } else {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 10000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.output = read_whole(output_path);
    return run;
}

fs::path child_program() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path() / "crash_child.exe";
}

// The thread id the child printed before it crashed.
std::string crashing_thread(const std::string& output) {
    const std::string mark = "crashing thread ";
    size_t at = output.find(mark);
    if (at == std::string::npos) return "";
    size_t end = output.find_first_of("\r\n", at);
    return output.substr(at + mark.size(), end - at - mark.size());
}

// Gives the address its call returns to, an address just past a call inside the program.
__attribute__((noinline)) uintptr_t return_address() {
    return reinterpret_cast<uintptr_t>(__builtin_return_address(0));
}

__attribute__((noinline)) uintptr_t called_from_here() {
    uintptr_t address = return_address();
    asm volatile("");  // keeps the call a call, not a jump
    return address;
}

// Bytes inside the program that hold no call: no-operations, and a jump through a register.
const uint8_t no_call[16] = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                             0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
const uint8_t after_jump[8] = {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0xE0, 0x90};

}  // namespace

TEST(CrashReport, ReturnAddressesAreThoseJustPastACallInsideTheProgram) {
    crash_install();
    SetUnhandledExceptionFilter(nullptr);
    uintptr_t after_call = called_from_here();
    int on_stack = 0;
    struct Case {
        const char* what;
        uintptr_t address;
        bool in_module, looks_like_return;
    } cases[] = {
        {"just past a call", after_call, true, true},
        {"past bytes of no call", reinterpret_cast<uintptr_t>(no_call + 8), true, false},
        {"past a jump", reinterpret_cast<uintptr_t>(after_jump + 7), true, false},
        {"a stack variable", reinterpret_cast<uintptr_t>(&on_stack), false, false},
        {"the program's first byte", reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)), true, false},
        {"a system library", reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "Sleep")),
         false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crash_in_module(c.address), c.in_module) << c.what;
        EXPECT_EQ(crash_looks_like_return(c.address), c.looks_like_return) << c.what;
    }
    // Formatting cuts to the buffer and stays terminated.
    char text[8];
    std::memset(text, 'x', sizeof text);
    crash_symbol(after_call, text, sizeof text);
    EXPECT_EQ(std::strlen(text), 7u) << text;
}

// A thread deep in a recursion: the same return address fills its stack many times over.
static HANDLE g_crash_deep_ready = nullptr, g_crash_deep_release = nullptr;

static __attribute__((noinline)) int crash_report_recurse(int depth) {
    volatile int keep = depth;
    if (depth == 0) {
        SetEvent(g_crash_deep_ready);
        WaitForSingleObject(g_crash_deep_release, INFINITE);
        return keep;
    }
    return crash_report_recurse(depth - 1) + keep;
}

static DWORD WINAPI crash_report_deep_thread(void*) { return DWORD(crash_report_recurse(12)); }

// The thread report lists each return address once and counts the repeats in one line.
TEST(CrashReport, ThreadReportListsEachReturnAddressOnce) {
    crash_install();
    SetUnhandledExceptionFilter(nullptr);
    g_crash_deep_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_crash_deep_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, crash_report_deep_thread, nullptr, 0, nullptr);
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(g_crash_deep_ready, 10000), WAIT_OBJECT_0);
    LogCapture log;
    crash_thread_report(thread, "deep: ");
    SetEvent(g_crash_deep_release);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    std::vector<std::string> symbols;
    std::string more;
    for (const std::string& line : log.lines()) {
        if (line.rfind("deep: [esp+", 0) == 0) symbols.push_back(line.substr(line.find(']') + 2));
        if (line.rfind("deep: (", 0) == 0) more = line;
    }
    ASSERT_FALSE(symbols.empty());
    std::vector<std::string> sorted = symbols;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    int repeats = 0;
    EXPECT_EQ(std::sscanf(more.c_str(), "deep: (%d more of the addresses above)", &repeats), 1) << more;
    EXPECT_GE(repeats, 11);
    CloseHandle(g_crash_deep_ready);
    CloseHandle(g_crash_deep_release);
}

// A dump asked for without a crash goes beside the program under the first name not taken, and
// a second one takes the next name and leaves the first as it was.
TEST(CrashReport, ADumpAskedForGoesBesideTheProgramUnderTheFirstFreeName) {
    crash_install();
    SetUnhandledExceptionFilter(nullptr);
    const fs::path beside = child_program().parent_path();
    const fs::path first = beside / "kz8pc_crash.dmp", second = beside / "kz8pc_crash_2.dmp";
    for (const fs::path& p : {first, second, beside / "kz8pc_crash_3.dmp"}) fs::remove(p);
    LogCapture log;
    crash_write_dump(nullptr);
    ASSERT_TRUE(fs::exists(first)) << log.text();
    const std::string first_dump = read_whole(first);
    crash_write_dump(nullptr);
    ASSERT_TRUE(fs::exists(second)) << log.text();
    EXPECT_EQ(read_whole(first), first_dump) << "the first dump is left as it was";
    for (const fs::path& p : {first, second}) {
        EXPECT_EQ(read_whole(p).substr(0, 4), "MDMP") << p;
        EXPECT_TRUE(log.contains("crash: minidump written to " + p.string())) << log.text();
    }
    EXPECT_FALSE(fs::exists(beside / "kz8pc_crash_3.dmp"));
    fs::remove(first);
    fs::remove(second);
}

TEST(CrashReport, ACrashWritesADumpAndAReportNamingTheThreadAndKeepsEarlierOnes) {
    fs::path folder = fs::temp_directory_path() / ("kz8_crash_" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path exe = folder / "crash_child.exe";
    ASSERT_TRUE(fs::copy_file(child_program(), exe));

    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        ChildRun run = run_child(exe);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(run.code, DWORD(EXCEPTION_ACCESS_VIOLATION)) << run.output;
        std::string thread = crashing_thread(run.output);
        ASSERT_FALSE(thread.empty()) << run.output;

        std::string stem = run_number == 1 ? "kz8pc_crash" : "kz8pc_crash_2";
        fs::path dump = folder / (stem + ".dmp");
        fs::path report = folder / (stem + ".txt");
        ASSERT_TRUE(fs::exists(dump)) << run.output;
        ASSERT_TRUE(fs::exists(report)) << run.output;
        // A minidump begins with its signature "MDMP".
        EXPECT_EQ(read_whole(dump).substr(0, 4), "MDMP");
        std::string text = read_whole(report);
        EXPECT_NE(text.find("a native thread (Windows thread " + thread + ")"), std::string::npos) << text;
        EXPECT_NE(text.find("crash: exception 0xC0000005 at "), std::string::npos) << text;
        EXPECT_NE(text.find("crash: reading address 0x00000000\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("crash: memory: virtual "), std::string::npos) << text;
        EXPECT_NE(text.find("crash: minidump written to " + dump.string()), std::string::npos) << text;
    }
    // The first run's report is still the first run's.
    EXPECT_NE(read_whole(folder / "kz8pc_crash.txt").find("minidump written to " + (folder / "kz8pc_crash.dmp").string()),
              std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "kz8pc_crash_3.dmp"));
    fs::remove_all(folder);
}
