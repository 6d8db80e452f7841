// Host half of the log, for the portable builds and their tests: no debugger, no dialogs.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "base/log/log.h"
#include "base/log/log_os.h"

void log_os_debugger(const char*) {}

bool log_os_stdout_redirected() {
    struct stat st {};
    if (fstat(fileno(stdout), &st) != 0) return false;
    return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
}

void log_os_message_box(const char* utf8_text) { std::fprintf(stderr, "%s\n", utf8_text); }

void log_os_exit(int code) { std::_Exit(code); }
