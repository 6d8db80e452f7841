// kz8launcher: the console install without a window ("--install", "--unpack"), or the engine
// selector and the launcher window.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/text/util.h"
#include "launcher/console_install.h"
#include "launcher/run/command_line.h"
#include "launcher/window/engine_selector.h"
#include "launcher/window/main_window.h"
#include "launcher/window_side.h"

namespace {
std::vector<std::wstring> arguments() {
    std::vector<std::wstring> out;
    int count = 0;
    // The pieces come back in one block from the system, so they are copied into strings before
    // that block is freed. When the split fails, the list is empty, as if no arguments were given.
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split) return out;
    // Starts at 1 because the first piece is the program itself.
    for (int i = 1; i < count; ++i) out.emplace_back(split[i]);
    LocalFree(split);
    return out;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
    launcher::CommandLine line;
    std::wstring message;
    switch (launcher::parse_command_line(arguments(), line, message)) {
        case launcher::Course::usage:
        case launcher::Course::bad:
            return launcher::show_usage(message);
        case launcher::Course::install_image:
        case launcher::Course::install_volume: {
            const std::wstring target = line.target.empty() ? exe_folder() : line.target;
            // When both are set, the volume is taken over the image, and the flag tells the
            // install which kind of path it got.
            return launcher::run_console_install(line.volume.empty() ? line.image : line.volume, !line.volume.empty(),
                                                 target);
        }
        case launcher::Course::window:
            break;
    }
    launcher::load_interface_language(line.shared, exe_folder());
    // With an engine named on the command line, both the settings migration and the selector are
    // skipped.
    if (line.engine) return ui::run_main_window(show_command, line.shared);
    const std::wstring folder = exe_folder();
    launcher::migrate_engine_settings(folder);
    // Comes round again only after another engine failed to start: the break below leaves the
    // switch, not the loop, so the selector reopens once the message box is closed.
    for (;;) {
        std::wstring launcher_path, engine_folder;
        switch (engines::run_selector(instance, folder, show_command, launcher_path, engine_folder)) {
            case engines::action_this_engine:
                // This engine's window uses the kz8pc.ini beside the launcher.
                return ui::run_main_window(show_command, std::wstring());
            case engines::action_other_engine: {
                std::wstring error;
                if (engines::start_engine(launcher_path, engine_folder, folder, error)) return 0;
                std::wstring text = tr_wide(L"The engine's launcher could not be started: %s.");
                // The mark is looked for rather than assumed, since a translation may lack it; the
                // message then goes out without the error text but still with the path.
                const size_t at = text.find(L"%s");
                if (at != std::wstring::npos) text.replace(at, 2, error);
                text += L"\n\n" + launcher_path;
                MessageBoxW(nullptr, text.c_str(), L"Veloran 3 Q-Line", MB_OK | MB_ICONERROR);
                break;
            }
            default:
                return 0;
        }
    }
}
