// kz8launcher: the console install without a window ("--install", "--unpack"), or the
// launcher window.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "launcher/command_line.h"
#include "launcher/console_install.h"
#include "launcher/main_window.h"
#include "launcher/util.h"
#include "launcher/window_side.h"

namespace {
std::vector<std::wstring> arguments() {
    std::vector<std::wstring> out;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split) return out;
    for (int i = 1; i < count; ++i) out.emplace_back(split[i]);
    LocalFree(split);
    return out;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show_command) {
    launcher::CommandLine line;
    std::wstring message;
    switch (launcher::parse_command_line(arguments(), line, message)) {
        case launcher::Course::usage:
        case launcher::Course::bad:
            return launcher::show_usage(message);
        case launcher::Course::install_image:
        case launcher::Course::install_volume: {
            const std::wstring target = line.target.empty() ? exe_folder() : line.target;
            return launcher::run_console_install(line.volume.empty() ? line.image : line.volume, !line.volume.empty(),
                                                 target);
        }
        case launcher::Course::window:
            break;
    }
    launcher::load_interface_language(line.shared, exe_folder());
    if (line.engine) return ui::run_main_window(show_command, line.shared);
    launcher::migrate_engine_settings(exe_folder());
    // The engine selector is not built yet: this engine is the one started, and its window uses
    // the kz8pc.ini beside the launcher.
    return ui::run_main_window(show_command, std::wstring());
}
