// Line formatting shared by both programs; the sink (log_write) is the program's own.
#include "base/log/log.h"

#include <cstdio>

int log_vprintf(const char* format, va_list args) {
    // 4094 bytes: at most 4093 characters of text plus the line feed that may be added.
    char line[4094 + 1];
    int n = std::vsnprintf(line, 4094, format, args);
    if (n < 0) return -1;
    int kept = n < 4093 ? n : 4093;
    if (kept == 0 || line[kept - 1] != '\n') line[kept++] = '\n';
    log_write(line, kept);
    return 0;
}

int log_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = log_vprintf(format, args);
    va_end(args);
    return result;
}
