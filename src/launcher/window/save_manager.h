// The Saves window: the save folders (memory cards) under the engine's saves root, the card
// of each of the game's two memory card slots, and the saves of the selected card with their
// icons and descriptions. A modeless window of the launcher's window thread.
#pragma once

#include <string>

struct HWND__;
struct tagMSG;

namespace saves {

using ChangeCallback = void (*)();

void open_window(HWND__* owner, const std::wstring& saves_root, const std::wstring& engine_ini, const std::wstring& engine_name,
                 ChangeCallback on_change);
// True when the message was the window's keyboard navigation (false while a folder name is
// being edited, so that Enter and Esc reach the edit box).
bool is_dialog_message(tagMSG* message);
// The Play page's saves line.
std::wstring slots_summary(const std::wstring& saves_root, const std::wstring& engine_ini);

}  // namespace saves
