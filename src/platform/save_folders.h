// Save folders: one folder of the engine's saves root stands for one memory card. The rules for
// the names of those folders, for the engine's own save name and for the two card slots kept in
// [Saves] of the engine's settings file. Shared by the game and the launcher's Saves window.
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
// "_", trailing dots and blanks go, and an empty or device name gets "_" in front.
std::string engine_save_name(const std::string& engine_name);

// The saves root for a shared settings folder and an engine's save name: shared\saves\name\.
std::string saves_root_for(const std::string& shared_folder, const std::string& save_name);

// Whether a name is one the system keeps for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9),
// with or without an extension.
bool save_folder_reserved_name(std::string_view name);

// Whether UTF-8 text converts to the system's ANSI code page with no character replaced (no
// best-fit mapping, no default character); the host has no such code page and keeps any text.
bool save_folder_ansi_exact(const std::string& name);
// The text with every character that does not convert exactly to the ANSI code page as "_".
std::string save_folder_ansi_safe(const std::string& name);

// Empty for a valid save folder name, else the message saying why (shown to the user).
std::string save_folder_name_check(const std::string& name);

// Creates "default1" and "default2" in a saves root that holds no folder yet and gives them to
// the two slots; true when either was made or found. The launcher's, not the game's.
bool save_folder_create_defaults(const std::string& root, const char* ini_path);

// [Saves] Slot1 / Slot2 of the engine's settings file (slot 0 or 1); empty when absent.
std::string save_slot_read(const char* ini_path, int slot);
// Writes the slot's key; an empty name removes it. False for a bad slot or an unwritable file.
bool save_slot_write(const char* ini_path, int slot, const std::string& name);
