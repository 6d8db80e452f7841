// The notice's system half: a message box on a thread of its own, so that the waiting thread can
// change its text and close it. The host build shows nothing.
#pragma once

#include <string>

// Starts a new box with the text (UTF-8).
void notice_box_start(const std::string& text);
// Replaces the text of the box shown; false when the player has closed it.
bool notice_box_set_text(const std::string& text);
// Closes the box (when one was started) and waits for its thread.
void notice_box_close();
// Whether a box thread is running now.
bool notice_box_running();
