/*
 * Shrinks the window to the work area first and places it second, so that centring uses the final
 * size.
 */
#include "devices/window/window_layout.h"

WindowRect window_initial_rect(int32_t client_width, int32_t client_height, int32_t frame_width, int32_t frame_height,
                               bool monitor_found, int32_t x, int32_t y, const WindowRect& work) {
    int32_t outer_width = client_width + frame_width;
    int32_t outer_height = client_height + frame_height;
    if (outer_width > work.width() || outer_height > work.height()) {
        // 64 bits keep the products below from overflowing.
        int64_t available_width = int64_t(work.width()) - frame_width;
        int64_t available_height = int64_t(work.height()) - frame_height;
        int64_t width, height;
        // A work area of 1920 by 1040 with a 16 by 39 frame leaves 1904 by 1001; 5712 exceeds
        // 4004, so the height limits and the client becomes 1334 by 1001.
        if (available_width * 3 > available_height * 4) {
            height = available_height;
            width = height * 4 / 3;
        } else {
            width = available_width;
            height = width * 3 / 4;
        }
        outer_width = int32_t(width) + frame_width;
        outer_height = int32_t(height) + frame_height;
    }
    int32_t left = x, top = y;
    if (!monitor_found) {
        left = work.left + (work.width() - outer_width) / 2;
        top = work.top + (work.height() - outer_height) / 2;
    }
    return {left, top, left + outer_width, top + outer_height};
}
