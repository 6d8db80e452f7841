// Save folders: one folder of the engine's saves root stands for one memory card. The rules for
// the names of those folders, for the engine's own save name and for the two card slots kept in
// [Saves] of the engine's settings file. Shared by the game and the launcher's Saves window.
// Portable: texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "files/settings/save_names.h"

// Empty for a valid save folder name, else the message saying why (shown to the user).
std::string save_folder_name_check(const std::string& name);

// Creates "default1" and "default2" in a saves root that holds no folder yet and gives them to
// the two slots; true when either was made or found. The launcher's, not the game's.
bool save_folder_create_defaults(const std::string& root, const char* ini_path);

// [Saves] Slot1 / Slot2 of the engine's settings file (slot 0 or 1); empty when absent.
std::string save_slot_read(const char* ini_path, int slot);
// Writes the slot's key; an empty name removes it. False for a bad slot or an unwritable file.
bool save_slot_write(const char* ini_path, int slot, const std::string& name);
