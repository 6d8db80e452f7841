// The names of save folders that the start-up paths need before the card layer exists: the
// engine's name and save name, the saves root and the names the system keeps for devices.
// Portable: texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

// The engine's name from the bytes of its engine.txt (at most the first 512 are looked at): a
// byte-order mark goes, the first line is kept without its trailing blanks, cut to 80
// characters. Empty text (no file, empty first line) falls back to the built-in name, or, for an
// engine with settings of its own, to its folder's last component.
std::string engine_name_from_text(std::string_view text, bool has_own_settings, const std::string& engine_folder);

// The engine name made safe as one folder name: control characters, < > : " / \ | ? * become
// "_", trailing dots and blanks go, and an empty or device name (game_name_is_device, the rule
// of every name the game makes a file or folder of) gets "_" in front.
std::string engine_save_name(const std::string& engine_name);

// The saves root for a shared settings folder and an engine's save name: shared\saves\name\.
std::string saves_root_for(const std::string& shared_folder, const std::string& save_name);

// Whether UTF-8 text converts to the system's ANSI code page with no character replaced (no
// best-fit mapping, no default character); the host has no such code page and keeps any text.
bool save_folder_ansi_exact(const std::string& name);
// The text with every character that does not convert exactly to the ANSI code page as "_".
std::string save_folder_ansi_safe(const std::string& name);

// This engine's save-folders root under the shared folder (creates nothing); the Windows build's.
std::wstring saves_root(const std::wstring& shared_folder, const std::wstring& program_folder);
