#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/test_exit.h"

void test_exit(int code) { std::exit(code); }

// The sanitizers report a crash themselves.
void test_report_crashes() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

// Each thread by its name and state, from the system's list of the process's threads.
std::string test_thread_names() {
    std::string text;
    const long self = syscall(SYS_gettid);
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return "the threads cannot be listed\n";
    while (dirent* task = readdir(tasks)) {
        const long id = std::atol(task->d_name);
        if (id <= 0 || id == self) continue;
        const std::string folder = std::string("/proc/self/task/") + task->d_name;
        std::string name, stat;
        std::getline(std::ifstream(folder + "/comm"), name);
        std::getline(std::ifstream(folder + "/stat"), stat);
        // The state follows the name in parentheses, which may itself hold blanks.
        const size_t close = stat.rfind(')');
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        char line[128];
        std::snprintf(line, sizeof line, "thread %ld \"%s\", state %c\n", id, name.c_str(), state);
        text += line;
    }
    closedir(tasks);
    return text;
}

void test_exit_failed(const std::string& report, int code) {
    size_t written = 0;
    while (written < report.size()) {
        const ssize_t n = write(2, report.data() + written, report.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    _exit(code);
}
