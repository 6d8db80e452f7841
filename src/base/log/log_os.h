// The operating-system half of the log and of the fatal stop, with hooks for tests.
#pragma once

#include <cstdio>
#include <mutex>

#include "base/log/log_lines.h"

struct log_state {
    std::mutex mutex;
    std::FILE* file = nullptr;
    char path[520] = {};
    bool to_stdout = false;
    log_lines lines;  // each thread's unfinished line
};
log_state& log_state_get();

void log_os_debugger(const char* text);
bool log_os_stdout_redirected();
void log_os_message_box(const char* utf8_text);
[[noreturn]] void log_os_exit(int code);

// Tests replace the message box and the process exit so that nothing blocks on a dialog or
// ends the test program; an exit hook is expected not to return (it throws).
struct fatal_hooks {
    void (*message_box)(const char* utf8_text) = nullptr;
    void (*exit_process)(int code) = nullptr;
};
void fatal_set_hooks(const fatal_hooks& hooks);
void fatal_show_box(const char* utf8_text);
[[noreturn]] void fatal_exit(int code);
