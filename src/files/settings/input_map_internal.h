// What the input map's units share among themselves.
#pragma once

#include <string>

#include "files/settings/input_map.h"

// Reads one action's line ("controller;keyboard") into its two slots by the set's slot rule.
bool input_map_read_action(const std::string& value, int set, InputBinding out[2]);
// Reads the Hotkeys section (the input map calls it once its sets are read).
void hotkeys_read(const char* path);

// A text without its leading and trailing blanks and tabs.
std::string input_text_trim(const std::string& s);
// Whether a text equals a name, ignoring ASCII case.
bool input_text_same(const std::string& a, const char* b);
