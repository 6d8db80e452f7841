// The launcher's command line: the console install ("--install", "--unpack", "--to"), the
// window's options ("--engine", "--shared") and the usage text. Options are compared exactly.
#pragma once

#include <string>
#include <vector>

namespace launcher {

struct CommandLine {
    bool engine = false;
    std::wstring shared;  // empty: not given
    std::wstring image;
    std::wstring volume;
    std::wstring target;
};

enum class Course { usage, bad, install_image, install_volume, window };

// The arguments without the program name. For usage and bad the message is what precedes the
// usage text (empty for a usage asked for); for an install without "--to" the target is left
// empty for the caller to fill with its own folder.
Course parse_command_line(const std::vector<std::wstring>& arguments, CommandLine& line, std::wstring& message);
const std::wstring& usage_text();

// Exit codes of the console install and the command line.
constexpr int exit_done = 0, exit_failed = 1, exit_not_engine = 2, exit_cancelled = 3, exit_bad_command_line = 4;
// The install's result (done, cancelled, not an engine disc, failed) as the process's exit code.
int exit_code_of_install(int result);

// A finished install's report as lines: one sentence a line, paragraphs kept, and the time it
// took on a line of its own after a blank line.
std::wstring install_report_lines(const std::wstring& report, double seconds);

}  // namespace launcher
