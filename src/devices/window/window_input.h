// What the game window hands to other threads: keys, mouse totals, focus, client size and the
// pending display mode. Every field is an atomic value written by the window's thread and read
// (or taken) by the game, the renderer and the pad thread.
#pragma once

#include <cstdint>

// Readers.
bool window_key_down(int code);
bool window_take_key(int code);
bool window_take_hotkey(int n);
void window_mouse_delta(int32_t* x, int32_t* y);
void window_mouse_wheel(int32_t* up, int32_t* down);
void window_client_size(int32_t* width, int32_t* height);
void window_set_pending(int mode);
bool window_take_pending(int* mode);
bool window_focused();

// Writers, on the window's thread.
void window_input_set_focus(bool focused);
void window_input_set_client_size(int32_t width, int32_t height);
void window_input_key(int code, bool down);  // codes of 256 and above are ignored
void window_input_clear_keys();
void window_input_set_hotkey(int n);
// A mouse button (codes 1, 2, 4, 5, 6) went down or up; true when no button is held any more.
bool window_input_button(int code, bool down);
// Another window took the mouse capture: no mouse button is held for us now.
void window_input_release_buttons();
void window_input_raw_mouse(int32_t dx, int32_t dy);
void window_input_wheel(int delta);
