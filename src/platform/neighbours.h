// Services of other areas that the locations and the settings store call. Each has a small
// stand-in in neighbours_placeholder.cpp until its own area is built.
#pragma once

#include <string>

#include "platform/ui_text.h"

// Saves: this engine's save-folders root under the shared folder (creates nothing).
std::wstring saves_root(const std::wstring& shared_folder, const std::wstring& program_folder);

// Frame step: whether the game stands paused (the game's frame step provides it).
bool frame_step_paused();

// Shows a notice on the screen for two seconds.
void osd_notice_post(const char* text);

// Input map: reads the binding sets and the hotkeys from the settings file.
void input_map_init(const char* settings_path);
// The hotkeys as the file writes them: the key in [Hotkeys], the keyboard binding's text and
// the controller binding's text (empty when it has none). 24 hotkeys.
const char* hotkey_ini_name(int n);
void hotkey_file_texts(int n, std::string* key_text, std::string* pad_text);
// Whether hotkey n's key binding is this key with exactly these modifiers.
bool hotkey_matches(int n, int key, bool ctrl, bool alt, bool shift);
// Hotkeys that act only while the adjustment panel is up.
bool hotkey_panel_only(int n);
