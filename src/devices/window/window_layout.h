// Where the game window goes: the windowed rectangle worked out from the display settings and
// the monitor's work area. Portable arithmetic; window.cpp supplies the system's figures.
#pragma once

#include <cstdint>

struct WindowRect {
    int32_t left, top, right, bottom;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

// The initial outer rectangle of the windowed game window. client_* is the wanted client size,
// frame_* what the overlapped frame adds to it, work the work area of the monitor that holds
// the saved position (monitor_found) or of the primary monitor. A window larger than the work
// area comes back as the largest 4:3 client area that fits; a position on no monitor is
// replaced by the centre of the work area.
WindowRect window_initial_rect(int32_t client_width, int32_t client_height, int32_t frame_width, int32_t frame_height,
                               bool monitor_found, int32_t x, int32_t y, const WindowRect& work);
