/*
 * Handles the options that carry a restart from one run to the next, and builds the command line
 * for the new run. The ending run passes its process id, and perhaps the new-game wish, as
 * arguments; the new run reads them back here. The restart wish itself is held in flags that other
 * code polls.
 */
#include "files/settings/command_line.h"

#include <atomic>
#include <cstring>

#include "base/log/log.h"

namespace {
bool g_new_game = false;
std::atomic<bool> g_restart{false};
std::atomic<bool> g_restart_new_game{false};
}  // namespace

void command_line_quote(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are special to the splitter only before a quote, so they are held back until the
    // next character is known. One backslash and a quote become three backslashes and a quote; a
    // run at the end is doubled, or it would escape the closing quote.
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(2 * backslashes + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += c;
        backslashes = 0;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

std::wstring restart_command_line(const std::wstring& program, const std::vector<std::wstring>& old_arguments,
                                  bool as_new_game, unsigned long process_id) {
    std::wstring line;
    command_line_quote(line, program);
    for (size_t i = 0; i < old_arguments.size(); ++i) {
        if (old_arguments[i] == L"--restart-after") {
            // Skips the old process id too, so repeated restarts do not pile up pairs.
            ++i;
            continue;
        }
        if (old_arguments[i] == L"--new-game") continue;
        command_line_quote(line, old_arguments[i]);
    }
    if (as_new_game) command_line_quote(line, L"--new-game");
    command_line_quote(line, L"--restart-after");
    command_line_quote(line, std::to_wstring(process_id));
    return line;
}

bool restart_after_process_id(int argc, char** argv, unsigned long& process_id) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--restart-after") != 0) continue;
        unsigned long id = 0;
        // Reading stops at the first non-digit: "12x" gives 12, and text without a leading digit
        // gives 0, still with true.
        for (const char* p = argv[i + 1]; *p >= '0' && *p <= '9'; ++p) id = id * 10 + unsigned(*p - '0');
        process_id = id;
        return true;
    }
    return false;
}

void new_game_requested() { g_new_game = true; }
bool new_game_flag() { return g_new_game; }

void read_new_game_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--new-game") != 0) continue;
        new_game_requested();
        log_printf("restart: a new game: no autoload");
    }
}

void restart_request(bool as_new_game) {
    // Stored before g_restart, so a thread that sees the restart request also sees which kind it
    // is.
    g_restart_new_game.exchange(as_new_game);
    g_restart.exchange(true);
}
bool restart_requested() { return g_restart.load(); }
bool restart_as_new_game() { return g_restart_new_game.load(); }
