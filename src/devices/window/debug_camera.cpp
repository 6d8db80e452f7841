/*
 * Holds the debug camera's switches and turns each frame's input into one control record. The
 * switches are atomics that any thread can ask for, while the previous totals and press levels are
 * plain data of the thread that runs the update. An update first brings those totals up to date,
 * then stops with a zeroed record when a menu is open or the camera is locked, and otherwise
 * handles the toggle actions and fills the record.
 */
#include "devices/window/debug_camera.h"

#include <atomic>
#include <cstring>

#include "base/log/log.h"
#include "base/ui_text/ui_text.h"
#include "devices/window/window_input.h"
#include "files/settings/settings.h"
#include "files/settings/settings_menu_notice.h"

namespace {

constexpr int k_dc_set = 4;

std::atomic<bool> g_dc_allowed{false};
std::atomic<bool> g_dc_on{false};
std::atomic<bool> g_dc_locked{false};
// A plain struct without a lock: it has to be connected before other threads ask about the camera,
// because the menu test reads it.
DebugCameraSources g_dc_sources;

// The game thread's own: press levels of the toggles, and the window's totals last read.
struct DcPrevious {
    float lock = 0, y_look = 0, ground = 0;
    int32_t wheel_up = 0, wheel_down = 0, mouse_x = 0, mouse_y = 0;
    // False until an update has stored its totals, so the first one reports no movement instead of
    // the whole running total.
    bool read = false;
};
DcPrevious g_dc_previous;

bool dc_key_held(int vk, void*) { return window_key_down(vk); }

// The stronger of an action's two bindings wins and they do not add up: 0.4 and 1.0 give 1.0.
float dc_level(const InputBindingSet& set, int action, const InputEvalContext& c) {
    float a = input_map_eval(set.bindings[action][0], c), b = input_map_eval(set.bindings[action][1], c);
    return a > b ? a : b;
}

// Wheel notches (wheel bindings) or mouse movement counts (movement bindings) of one action.
int32_t dc_counts(const InputBindingSet& set, int action, bool wheel, int32_t up, int32_t down, int32_t dx, int32_t dy) {
    int32_t total = 0;
    for (const InputBinding& b : set.bindings[action]) {
        if (wheel && b.kind == 7) total += b.direction > 0 ? up : down;
        if (!wheel && b.kind == 8) {
            // Only movement in the binding's own direction counts: with dx = -12 a binding of
            // direction -1 adds 12 and one of direction 1 adds nothing.
            int32_t moved = (b.code == 1 ? dy : dx) * (b.direction < 0 ? -1 : 1);
            if (moved > 0) total += moved;
        }
    }
    return total;
}

bool dc_pressed(float now, float* last) {
    // A press is the step across 0.5, not the level: 0.2 to 0.7 counts, 0.7 to 0.9 does not, so a
    // held key switches once.
    bool edge = now >= 0.5f && *last < 0.5f;
    *last = now;
    return edge;
}

void dc_show(const char* english, double seconds) { settings_menu_notice(ui_text_tr(english), seconds); }

bool dc_menus_open() { return g_dc_sources.menus_open && g_dc_sources.menus_open(); }

}  // namespace

void debug_camera_connect(const DebugCameraSources& sources) { g_dc_sources = sources; }

// Either way the camera ends up off and unlocked; allowing it does not turn it on.
void debug_camera_allow(bool allowed) {
    g_dc_allowed.store(allowed);
    g_dc_on.store(false);
    g_dc_locked.store(false);
}

void debug_camera_toggle() {
    if (!g_dc_allowed.load()) return;
    // The lock does not outlive a toggle: a camera switched on again starts unlocked.
    g_dc_locked.store(false);
    bool on = !g_dc_on.load();
    g_dc_on.store(on);
    log_printf("debug camera: %s", on ? "on" : "off");
    dc_show(on ? "DEBUG CAMERA ENABLED" : "DEBUG CAMERA DISABLED", 2.0);
}

bool debug_camera_on() { return g_dc_on.load(); }
bool debug_camera_free() { return g_dc_on.load() && !g_dc_locked.load(); }
bool debug_camera_takes_input() { return debug_camera_free() && !dc_menus_open(); }

void debug_camera_notice(const char* text, double seconds) { settings_menu_notice(text, seconds); }

void debug_camera_reset_controls() { g_dc_previous = DcPrevious{}; }

void debug_camera_fill(const InputBindingSet& set, const InputEvalContext& c, int32_t up, int32_t down, int32_t dx,
                       int32_t dy, DebugCameraControls* out) {
    auto v = [&](int a) { return dc_level(set, a, c); };
    auto moved = [&](int a) { return dc_counts(set, a, false, up, down, dx, dy); };
    auto notches = [&](int a) { return dc_counts(set, a, true, up, down, dx, dy); };
    // Opposite actions held together cancel out: 1.0 forward and 1.0 back give 0.
    out->moveForward = v(kDebugForward) - v(kDebugBack);
    out->moveRight = v(kDebugRight) - v(kDebugLeft);
    out->moveUp = v(kDebugUp) - v(kDebugDown);
    out->lookRight = v(kDebugLookRight) - v(kDebugLookLeft);
    out->lookUp = v(kDebugLookUp) - v(kDebugLookDown);
    // The counts of one action are zero or more, and the subtraction brings the sign back: 0 right
    // and 12 left give -12.
    out->lookRightCounts = moved(kDebugLookRight) - moved(kDebugLookLeft);
    out->lookUpCounts = moved(kDebugLookUp) - moved(kDebugLookDown);
    out->speed = v(kDebugFaster) - v(kDebugSlower);
    out->fieldOfView = v(kDebugFovUp) - v(kDebugFovDown);
    out->speedNotches = notches(kDebugFaster) - notches(kDebugSlower);
    out->fieldOfViewNotches = notches(kDebugFovUp) - notches(kDebugFovDown);
}

void debug_camera_update(DebugCameraControls* out) {
    std::memset(out, 0, sizeof *out);
    DcPrevious& p = g_dc_previous;
    int32_t up = 0, down = 0, x = 0, y = 0;
    window_mouse_wheel(&up, &down);
    window_mouse_delta(&x, &y);
    // The totals wrap: their differences are taken as unsigned.
    auto since = [&](int32_t now, int32_t before) { return p.read ? int32_t(uint32_t(now) - uint32_t(before)) : 0; };
    // A total that wraps from 2147483647 to -2147483648 still gives a step of 1.
    int32_t d_up = since(up, p.wheel_up), d_down = since(down, p.wheel_down);
    int32_t dx = since(x, p.mouse_x), dy = since(y, p.mouse_y);
    p.wheel_up = up, p.wheel_down = down, p.mouse_x = x, p.mouse_y = y;
    p.read = true;
    // The new totals are already stored, so mouse movement made under a menu is dropped and the
    // camera does not jump when the menu closes.
    if (dc_menus_open()) return;

    InputEvalContext c;
    if (g_dc_sources.devices) g_dc_sources.devices(k_dc_set, &c);
    // Set after the devices call, so these two values hold whatever that call wrote into the
    // context.
    c.key_held = dc_key_held;
    c.wheel_bits = 0;  // the wheel's steps count as notches, not as held levels
    const InputBindingSet& set = input_map_binding_set(k_dc_set);

    if (dc_pressed(dc_level(set, kDebugLock, c), &p.lock)) {
        bool locked = !g_dc_locked.load();
        g_dc_locked.store(locked);
        log_printf("debug camera: %s", locked ? "locked (the players drive)" : "unlocked");
        dc_show(locked ? "DEBUG CAMERA LOCKED" : "DEBUG CAMERA UNLOCKED", 2.0);
    }
    // The lock action is handled above this return, or the same key could not unlock again. While
    // locked, the record stays zero.
    if (g_dc_locked.load()) return;
    if (dc_pressed(dc_level(set, kDebugYAxisLook, c), &p.y_look)) {
        bool on = !settings_camera_y_look();
        settings_set_camera_y_look(on);
        dc_show(on ? "DEBUG CAMERA Y-AXIS LOOK ON" : "DEBUG CAMERA Y-AXIS LOOK OFF", 2.0);
    }
    if (dc_pressed(dc_level(set, kDebugGroundCollision, c), &p.ground)) {
        bool on = !settings_camera_ground();
        settings_set_camera_ground(on);
        dc_show(on ? "DEBUG CAMERA GROUND COLLISION ON" : "DEBUG CAMERA GROUND COLLISION OFF", 2.0);
    }
    debug_camera_fill(set, c, d_up, d_down, dx, dy, out);
}
