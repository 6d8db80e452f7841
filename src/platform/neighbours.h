// Services of other areas that the locations and the settings store call. Each has a small
// stand-in in neighbours_placeholder.cpp until its own area is built.
#pragma once

#include <string>

// Saves: this engine's save-folders root under the shared folder (creates nothing).
std::wstring saves_root(const std::wstring& shared_folder, const std::wstring& program_folder);

// Interface text: the languages of the interface catalogue, 0 to 8; -1 is "auto".
int ui_text_language_from_name(const char* name);
int ui_text_resolve_language(int index);
void ui_text_set_language(int index);
int ui_text_language();
// The English interface text translated through the current catalogue (the text itself while
// there is none).
const char* ui_text_tr(const char* english);
// Shows a notice on the screen for two seconds.
void osd_notice_post(const char* text);
const char* ui_text_language_code(int index);
const char* ui_text_language_name(int index);

