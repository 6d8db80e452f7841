// The launcher without a window: the usage text and the console install write to the console
// the launcher was started from, or to its redirected output, else to a message box.
#pragma once

#include <string>

namespace launcher {

// The message (when given) precedes the usage text; 4 when a message was given, else 0.
int show_usage(const std::wstring& message);
// Installs from a disc image or a loose volume into the target folder; the exit code 0 to 3.
int run_console_install(const std::wstring& source, bool is_volume, const std::wstring& target);

}  // namespace launcher
