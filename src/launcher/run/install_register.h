// Registered disc images: the game plays straight from an image, so registering writes only a
// small folder "discs\<boot file>_<CRC>" with a marker that points at the image and the demo
// replays. The disc list (section "Discs" of kz8pc_engine.ini) remembers them, most recent first.
#pragma once

#include <string>
#include <vector>

#include "launcher/install/install_types.h"

namespace install {

constexpr size_t disc_list_limit = 64;

// 0 registered, 2 not a disc the game plays, 3 failed; the message only on failure.
int add_disc_image(const std::wstring& image_path, const std::wstring& launcher_folder, AddedDisc& added,
                   std::wstring& message);
// The boot file with bytes outside 0x20..0x7F and <>:"/\|?* and blanks as "_", then "_" and
// the CRC-32 of the volume's head in 8 upper-case hex digits.
std::wstring disc_folder_name(const std::string& boot_file, uint32_t head_crc);

// The list rules, apart from the file that keeps the list.
// Puts the disc first (an entry of the same image, compared case-blind, is dropped; the oldest
// goes when the list is full); false when it already was the first entry as it is.
bool remember_in(std::vector<DiscEntry>& list, const DiscEntry& entry);

// The list in an ini file (the profile-string functions on Windows).
std::vector<DiscEntry> load_disc_list(const std::wstring& ini_path);
void remember_disc(const std::wstring& ini_path, const std::wstring& image_path, const std::wstring& display_name,
                   const std::wstring& folder_name);
void forget_disc(const std::wstring& ini_path, size_t index);
void save_disc_list(const std::wstring& ini_path, const std::vector<DiscEntry>& list);
void rename_disc(const std::wstring& ini_path, size_t index, const std::wstring& folder_name);

}  // namespace install
