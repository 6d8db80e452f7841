// The engine selector: the window shown before the main window, in which the user starts this
// engine or another one, adds or removes engines, or exits.
#pragma once

#include <string>
#include <vector>

struct HINSTANCE__;

namespace engines {

constexpr int action_this_engine = 0, action_other_engine = 1, action_exit = 2;

// this_folder ends in a backslash; the outputs are filled when another engine was chosen.
int run_selector(HINSTANCE__* instance, const std::wstring& this_folder, int show_command, std::wstring& launcher_path,
                 std::wstring& engine_folder);
// Starts the engine's launcher with this launcher's settings as its shared ones; false with the
// system's error text.
bool start_engine(const std::wstring& launcher_path, const std::wstring& engine_folder,
                  const std::wstring& this_folder, std::wstring& error);
std::vector<std::wstring> load_list(const std::wstring& settings_path);
void save_list(const std::wstring& settings_path, const std::vector<std::wstring>& folders);

}  // namespace engines
