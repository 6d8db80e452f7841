// kz8launcher's log_printf: the debugger alone (the game program's sink also keeps a file).
#include <windows.h>

#include "base/log/log.h"
#include "launcher/log_sink.h"

namespace {
void to_debugger(const char* text) { OutputDebugStringA(text); }
}  // namespace

int log_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    launcher::log_line(to_debugger, format, args);
    va_end(args);
    return 0;
}
