// The launcher's main window: its pages of settings over kz8pc.ini, the Play page, and the
// install and music conversion it runs on a worker thread.
#pragma once

#include <functional>
#include <string>

struct HWND__;

namespace ui {

// Runs the window and its message loop; the result is the process's exit code. The shared
// folder is the "--shared" folder, empty when none was given.
int run_main_window(int show_command, const std::wstring& shared_folder);

// The same in steps, for the tests that drive the window by messages: open (false when the
// window could not be made), then dispatch messages, then end (joins a worker left running
// and frees what the window made). The engine folder stands in for the launcher's own folder.
bool open_main_window(int show_command, const std::wstring& shared_folder, const std::wstring& engine_folder);
HWND__* main_window();
void end_main_window();

// Message boxes and the open-file dialog: the tests answer them instead of a user. A box's
// answer is the button id (IDYES, IDNO, IDOK, IDCANCEL).
using MessageBoxAnswer = std::function<int(const std::wstring& text, unsigned flags)>;
using OpenFileAnswer = std::function<std::wstring(const std::wstring& title)>;  // empty: cancelled
void set_dialog_answers(MessageBoxAnswer message_box, OpenFileAnswer open_file);

// Every English text the window looks up in the interface catalogue is handed to the observer
// too, so that the tests can check that each catalogue holds it (none: nothing is handed on).
using TextObserver = std::function<void(const std::wstring& english)>;
void set_text_observer(TextObserver observer);

}  // namespace ui
