// The install marker "kz8pc_install.txt": written last into a data folder, so its presence
// means the folder is complete; it records what the folder was made from.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "launcher/install/install_disc.h"

namespace install {

constexpr const wchar_t* marker_file_name = L"kz8pc_install.txt";

enum FolderState : int { folder_absent = 0, folder_installed = 1, folder_incomplete = 2 };

std::string marker_text(const std::wstring& display_title, const std::string& boot_file, const DatabaseNames& names,
                        const std::string& source_words);
// Writes the marker under ".part" and moves it into place, so a failed write never leaves a
// truncated marker that would read as a complete folder.
bool write_marker(const std::wstring& data_folder, const std::string& text, uint32_t& error);
std::vector<std::string> read_marker(const std::wstring& root, const std::wstring& folder_name);
std::string find_marker_value(const std::vector<std::string>& lines, const std::string& key);
std::string marker_value(const std::wstring& data_folder, const std::string& key);
int data_folder_state(const std::wstring& root, const std::wstring& folder_name);
std::wstring installed_edition(const std::wstring& root, const std::wstring& folder_name);
std::vector<std::pair<std::wstring, std::wstring>> list_data_only_folders(const std::wstring& root);
bool has_menu_language(const std::wstring& root, const std::wstring& folder_name, const std::wstring& language);
// Moves the single "data" folder of the first launcher versions to its per-release name; the
// message is empty when nothing was moved.
std::wstring split_legacy_data_folder(const std::wstring& root);

}  // namespace install
