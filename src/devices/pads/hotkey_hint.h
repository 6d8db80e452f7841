// Short hints that on-screen panels show for a hotkey: its controller button, its key in
// parentheses, then the action's text.
#pragma once

#include <string>

#include "files/settings/hotkeys.h"

// Modifiers and the key's name in the keyboard layout; empty without a key.
std::string hotkey_describe(const HotkeyKey& key);
std::string hotkey_hint_button(const InputBinding& pad);
std::string hotkey_hint_button_text(int n);
std::string hotkey_hint_key_text(int n);
std::string hotkey_hint(int n, const char* text);
