// The game window: one top-level window owned by the main thread, the borderless screen
// windows the graphics device asks for, and the keyboard and mouse state it hands to other
// threads (window_input.h).
#pragma once

#include "devices/window/window_input.h"

struct HWND__;
struct HMONITOR__;

// Registers the classes, creates, shows and focuses the window for the display settings; false
// is fatal to start-up. The title is UTF-8.
bool window_create(const char* title);
// Pumps the calling thread's messages until the quit message; its exit code.
int window_run_loop();
HWND__* window_hwnd();
// 0 windowed, 1 borderless, 2 fullscreen.
int window_mode();
void window_apply_mode(int mode);
bool window_is_active();
void window_set_target_monitor(HMONITOR__* monitor);
// Screen windows are made and destroyed on the main thread; these wait for it.
HWND__* window_create_screen(int x, int y, int width, int height);
void window_destroy_screen(HWND__* screen);
// Runs hotkey n's action on the main thread (the pad thread's controller hotkeys).
void window_post_hotkey(int n);
// Asks the window to close, by the same path as its close box.
void window_request_close();
