/*
 * Holds the input state shared between threads as single atomics, with no lock. Setters store on
 * the window's thread; readers elsewhere load a level, such as a held key, or take an event with
 * exchange, which hands each press or mode request out once. The two halves of a pair such as x
 * and y are loaded separately.
 */
#include "devices/window/window_input.h"

#include <atomic>

namespace {

// Code 3 is left out because Windows uses it for VK_CANCEL, which is not a mouse button.
constexpr int kButtons[] = {1, 2, 4, 5, 6};

struct WindowInput {
    std::atomic<bool> focused{true};
    std::atomic<bool> key_down[256]{};
    // Stays set after the key goes up, until taken or cleared, so a tap between two polls is still
    // seen.
    std::atomic<bool> key_pressed[256]{};
    std::atomic<bool> hotkey_pressed[24]{};
    std::atomic<int32_t> client_width{640}, client_height{480};
    std::atomic<int32_t> mouse_x{0}, mouse_y{0};
    std::atomic<int32_t> wheel_up{0}, wheel_down{0};
    std::atomic<int> pending_mode{-1};
} g_input;

bool valid_code(int code) { return code >= 0 && code < 256; }

}  // namespace

bool window_key_down(int code) { return valid_code(code) && g_input.focused && g_input.key_down[code]; }

bool window_take_key(int code) {
    if (!valid_code(code)) return false;
    // The press is forgotten even without focus, so that it does not act on return.
    bool was = g_input.key_pressed[code].exchange(false);
    return was && g_input.focused;
}

bool window_take_hotkey(int n) {
    if (n < 0 || n >= 24) return false;
    bool was = g_input.hotkey_pressed[n].exchange(false);
    return was && g_input.focused;
}

void window_mouse_delta(int32_t* x, int32_t* y) {
    *x = g_input.mouse_x;
    *y = g_input.mouse_y;
}

void window_mouse_wheel(int32_t* up, int32_t* down) {
    *up = g_input.wheel_up;
    *down = g_input.wheel_down;
}

void window_client_size(int32_t* width, int32_t* height) {
    *width = g_input.client_width;
    *height = g_input.client_height;
}

void window_set_pending(int mode) { g_input.pending_mode = mode; }

// A mode set twice before this runs is delivered once, with the later value. -1 marks nothing
// pending, and *mode is then left alone.
bool window_take_pending(int* mode) {
    int pending = g_input.pending_mode.exchange(-1);
    if (pending < 0) return false;
    *mode = pending;
    return true;
}

bool window_focused() { return g_input.focused; }

void window_input_set_focus(bool focused) { g_input.focused = focused; }

void window_input_set_client_size(int32_t width, int32_t height) {
    g_input.client_width = width;
    g_input.client_height = height;
}

void window_input_key(int code, bool down) {
    if (!valid_code(code)) return;
    g_input.key_down[code] = down;
    if (down) g_input.key_pressed[code] = true;
}

void window_input_clear_keys() {
    for (int i = 0; i < 256; ++i) {
        g_input.key_down[i] = false;
        g_input.key_pressed[i] = false;
    }
}

void window_input_set_hotkey(int n) {
    if (n >= 0 && n < 24) g_input.hotkey_pressed[n] = true;
}

// With 1 and 2 held, letting go of 1 returns false because 2 is still down; letting go of 2 then
// returns true.
bool window_input_button(int code, bool down) {
    window_input_key(code, down);
    if (down) return false;
    for (int button : kButtons) {
        if (g_input.key_down[button]) return false;
    }
    return true;
}

void window_input_release_buttons() {
    for (int button : kButtons) g_input.key_down[button] = false;
}

// The additions are unsigned because signed overflow is undefined: 2147483647 plus 1 becomes
// -2147483648. Load and store are separate steps, so this relies on a single writing thread.
void window_input_raw_mouse(int32_t dx, int32_t dy) {
    // Running sums wrap like the console's counters; readers take differences.
    g_input.mouse_x.store(int32_t(uint32_t(g_input.mouse_x.load()) + uint32_t(dx)));
    g_input.mouse_y.store(int32_t(uint32_t(g_input.mouse_y.load()) + uint32_t(dy)));
}

void window_input_wheel(int delta) {
    if (delta > 0) g_input.wheel_up.fetch_add(1);
    else if (delta < 0) g_input.wheel_down.fetch_add(1);
}
