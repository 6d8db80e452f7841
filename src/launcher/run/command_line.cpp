/*
 * Turns the launcher's arguments into a CommandLine and a Course, and supplies the texts and exit
 * codes a console install needs. Parsing runs in two stages: a loop fills the fields option by
 * option, then the combination of filled fields picks the course. The other functions share no
 * state with the parser: they map an install result to an exit code and lay out the finished
 * report.
 */
#include "launcher/run/command_line.h"

#include <cwchar>

#include "launcher/install/install_types.h"

namespace launcher {

Course parse_command_line(const std::vector<std::wstring>& arguments, CommandLine& line, std::wstring& message) {
    line = CommandLine();
    message.clear();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& a = arguments[i];
        // Help wins over what follows it, but only where an option is expected: in "--to --help"
        // the second word becomes the target.
        if (a == L"--help" || a == L"-h" || a == L"/?") return Course::usage;
        if (a == L"--engine") {
            line.engine = true;
            continue;
        }
        std::wstring* value = a == L"--shared"    ? &line.shared
                              : a == L"--install" ? &line.image
                              : a == L"--unpack"  ? &line.volume
                              : a == L"--to"      ? &line.target
                                                  : nullptr;
        // An option that is the last argument has no value to take, so a trailing "--to" ends here
        // just like an unknown word.
        if (!value || i + 1 == arguments.size()) {
            message = L"Unknown or incomplete argument: " + a;
            return Course::bad;
        }
        *value = arguments[++i];  // verbatim, even when it looks like an option
    }
    // Neither --engine nor --shared counts here, so they leave the window course in place. An
    // empty value, as in --install "", is the same as the option not given.
    if (line.image.empty() && line.volume.empty() && line.target.empty()) return Course::window;
    if (!line.image.empty() && !line.volume.empty()) {
        message = L"--install and --unpack cannot be used together.";
        return Course::bad;
    }
    if (line.image.empty() && line.volume.empty()) {
        message = L"--to needs --install <image.iso> or --unpack <kz8.vol>.";
        return Course::bad;
    }
    // The checks above leave exactly one of image and volume filled, so testing one of them is
    // enough.
    return line.image.empty() ? Course::install_volume : Course::install_image;
}

const std::wstring& usage_text() {
    static const std::wstring text =
        L"Veloran 3 Q-Line launcher\n"
        L"\n"
        L"  kz8launcher.exe\n"
        L"      the launcher window\n"
        L"  kz8launcher.exe --install <image.iso> [--to <folder>]\n"
        L"      installs the game files from a Veloran 3 disc image into <folder>\\data_US,\n"
        L"      data_EU or data_JP (any other Veloran 3 engine disc - KZ Sketch, a demo -\n"
        L"      is extracted as data only into data_<boot file>), <folder> by default the\n"
        L"      launcher's, without a window\n"
        L"  kz8launcher.exe --unpack <kz8.vol> [--to <folder>]\n"
        L"      the same from the disc's KZ8.VOL as a file (as an earlier version installed it;\n"
        L"      a CORE.KZ8 and SYSTEM.CNF beside it name the release)\n"
        L"\n"
        L"Exit codes: 0 installed, 1 failed, 2 not a Veloran 3 engine disc, 3 cancelled, 4 bad command line.\n";
    return text;
}

int exit_code_of_install(int result) {
    switch (result) {
        case install::result_done:
            return exit_done;
        case install::result_cancelled:
            return exit_cancelled;
        case install::result_not_playable:
            return exit_not_engine;
        // Any other value counts as failed, so a result without a case of its own cannot end as
        // exit code 0.
        default:
            return exit_failed;
    }
}

std::wstring install_report_lines(const std::wstring& report, double seconds) {
    std::wstring out;
    for (size_t i = 0; i < report.size(); ++i) {
        // A sentence ends at a full stop and a blank; the full stops inside sizes and file names
        // have none after them.
        if (report[i] == L'.' && i + 1 < report.size() && report[i + 1] == L' ') {
            // "Done. 3.5 GB copied." becomes "Done." and "3.5 GB copied." on two lines. Skipping
            // the blank keeps the next line from starting with it.
            out += L".\n";
            ++i;
            continue;
        }
        out += report[i];
    }
    while (!out.empty() && out.back() == L'\n') out.pop_back();
    wchar_t took[64];
    // The first line break ends the last sentence and the second makes the blank line, which is
    // why trailing breaks were taken off before.
    std::swprintf(took, 64, L"\n\nTime taken: %.1f s", seconds);
    return out + took;
}

}  // namespace launcher
