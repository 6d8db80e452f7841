// The Songs window: the music list bgm\ads.txt of one installed version or added disc image at a
// time, its race songs (added, removed, titled, given a tempo for their beat markers) and the
// music of each event. A modeless window of the launcher's window thread.
#pragma once

#include <string>
#include <vector>

struct HWND__;
struct tagMSG;

namespace songs {

struct Target {
    std::wstring label;
    std::wstring data_folder;
};

// Opens the window over the targets with the one at start (clamped) selected; an empty list
// does nothing. An open window loads start when the list has as many targets, and comes forward.
void create_window(HWND__* owner, const std::vector<Target>& targets, int start);
// True when the message was the window's keyboard navigation.
bool is_dialog_message(tagMSG* message);
// Waits for the window's probe, add and beat threads (the launcher's last step).
void wait_for_jobs();
// The open window, or null.
HWND__* window();

}  // namespace songs
