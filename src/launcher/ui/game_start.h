// The command lines the launcher starts programs with: the game with its data folder and the
// shared settings folder, and the launcher itself after a change of interface language.
#pragma once

#include <string>

namespace ui {

// The text in double quotes as the standard command-line parsing reads it back: the
// backslashes before the closing quote are doubled, so a drive root D:\ does not end as D:".
std::wstring quote_argument(const std::wstring& text);
// The folder without trailing separators while more than three characters remain (D:\ stays).
std::wstring folder_for_argument(const std::wstring& folder);
// Empty when the shared folder is empty or the engine folder (ignoring case); otherwise
// " --shared " and the quoted folder.
std::wstring shared_argument(const std::wstring& shared_folder, const std::wstring& engine_folder);
std::wstring game_command_line(const std::wstring& program, const std::wstring& data_folder,
                               const std::wstring& shared_folder, const std::wstring& engine_folder);
std::wstring restart_command_line(const std::wstring& launcher_program, const std::wstring& shared_folder,
                                  const std::wstring& engine_folder);
bool same_folder(const std::wstring& a, const std::wstring& b);

}  // namespace ui
