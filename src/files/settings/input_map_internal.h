// What the input map's units share among themselves.
#pragma once

#include <string>

#include "files/settings/input_map.h"

// One action's line of a binding set: the controller slot before the last ";", the keyboard
// slot after it. A slot text that is no input of its slot's kinds gives none; `refused`, when
// given, then says which text and why (empty when both were taken).
bool input_map_read_action(const std::string& value, int set, InputBinding out[2], std::string* refused = nullptr);
// The file text of an action's two bindings, "controller;keys".
std::string input_map_action_text(const InputBinding in[2]);
// Reads the Hotkeys section (the input map calls it once its sets are read).
void hotkeys_read(const char* path);

// A text without its leading and trailing blanks and tabs.
std::string input_text_trim(const std::string& s);
// Whether a text equals a name, ignoring ASCII case.
bool input_text_same(const std::string& a, const char* b);
