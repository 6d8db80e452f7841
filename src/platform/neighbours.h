// Services of other areas that the locations, the settings store and the audio call: the saves'
// root (save_names), the frame step (frame_step) and the on-screen notice (osd_notice).
#pragma once

#include <string>

#include "platform/ui_text.h"

// Saves: this engine's save-folders root under the shared folder (creates nothing); the Windows
// build's, in save_names_win.cpp.
std::wstring saves_root(const std::wstring& shared_folder, const std::wstring& program_folder);

// Frame step: whether the game stands paused (the game's frame step provides it).
bool frame_step_paused();

// Shows a notice on the screen for two seconds.
void osd_notice_post(const char* text);

