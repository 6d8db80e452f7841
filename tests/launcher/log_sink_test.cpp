// The launcher's log lines as the debugger receives them.
#include "launcher/log_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Keeps one entry per call to the sink rather than the joined text, so the tests also see how a
// line is split into calls.
std::vector<std::string> g_sink_calls;

void sink_record(const char* text) { g_sink_calls.emplace_back(text); }

// log_line takes a va_list, so this wrapper turns ordinary arguments into one.
void sink_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    launcher::log_line(sink_record, format, args);
    va_end(args);
}
}  // namespace

TEST(LauncherLog, EveryCallIsOneLineCutAt1023Characters) {
    const std::string long_text(3000, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::string line;
    } cases[] = {
        {"plain", "install: started", "install: started"},
        {"ends in a line feed", "install: done\n", "install: done\n"},  // then the empty line
        {"empty", "", ""},
        {"1023 characters", long_text.substr(0, 1023), long_text.substr(0, 1023)},
        {"1024 characters", long_text.substr(0, 1024), long_text.substr(0, 1023)},
        {"much longer", long_text, long_text.substr(0, 1023)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_sink_calls.clear();
        // The text goes in as an argument of "%s", so a percent sign in a case would not be read
        // as a format.
        sink_log("%s", c.text.c_str());
        // Two calls are expected per line, the text and then the line feed on its own. An empty
        // text still makes its own call with "".
        EXPECT_EQ(g_sink_calls, (std::vector<std::string>{c.line, "\n"}));
    }
    g_sink_calls.clear();
    sink_log("install: %d files, %s", 12, "data_US");
    EXPECT_EQ(g_sink_calls, (std::vector<std::string>{"install: 12 files, data_US", "\n"}));
}
