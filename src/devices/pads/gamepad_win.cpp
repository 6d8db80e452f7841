// The pad thread over SDL 3, loaded at run time: SDL3.dll is optional, so nothing of it is
// linked and every function is looked up by name. The few SDL types used are declared here
// with the layout the library documents.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "base/log/log.h"
#include "base/text/util.h"
#include "devices/pads/gamepad.h"
#include "devices/pads/sdl_types.h"
#include "devices/window/window.h"
#include "devices/window/window_services.h"
#include "files/settings/hotkeys.h"

namespace {

constexpr uint32_t k_gamepad_added = 0x653, k_gamepad_removed = 0x654;
// Serves both as SDL's button number and as the bit in GamepadState::buttons, since read_gamepad
// keeps SDL's numbering.
constexpr int k_button_guide = 5;

// Function pointers into SDL3.dll, each named without its SDL_ prefix. find_all fills the ones
// above haptic and find_haptic the ones below it; a pointer may be called only once the search
// that fills it has succeeded.
struct Sdl {
    HMODULE module = nullptr;
    int (*GetVersion)();
    bool (*SetHint)(const char*, const char*);
    bool (*Init)(uint32_t);
    void (*Quit)();
    const char* (*GetError)();
    bool (*PollEvent)(SdlEvent*);
    void (*free)(void*);
    SdlId* (*GetJoysticks)(int*);
    const char* (*GetJoystickNameForID)(SdlId);
    int (*GetJoystickTypeForID)(SdlId);
    SdlJoystick* (*OpenJoystick)(SdlId);
    const char* (*GetJoystickName)(SdlJoystick*);
    int (*GetNumJoystickAxes)(SdlJoystick*);
    int (*GetNumJoystickHats)(SdlJoystick*);
    int (*GetNumJoystickButtons)(SdlJoystick*);
    int16_t (*GetJoystickAxis)(SdlJoystick*, int);
    uint8_t (*GetJoystickHat)(SdlJoystick*, int);
    bool (*GetJoystickButton)(SdlJoystick*, int);
    void (*CloseJoystick)(SdlJoystick*);
    SdlId* (*GetGamepads)(int*);
    bool (*IsGamepad)(SdlId);
    SdlGamepad* (*OpenGamepad)(SdlId);
    const char* (*GetGamepadName)(SdlGamepad*);
    int (*GetGamepadType)(SdlGamepad*);
    bool (*SetGamepadPlayerIndex)(SdlGamepad*, int);
    int16_t (*GetGamepadAxis)(SdlGamepad*, int);
    bool (*GetGamepadButton)(SdlGamepad*, int);
    int (*GetGamepadButtonLabel)(SdlGamepad*, int);
    bool (*RumbleGamepad)(SdlGamepad*, uint16_t, uint16_t, uint32_t);
    void (*CloseGamepad)(SdlGamepad*);
    // Force feedback; a library without it still gives pads and wheels.
    bool haptic = false;
    bool (*IsJoystickHaptic)(SdlJoystick*);
    SdlHaptic* (*OpenHapticFromJoystick)(SdlJoystick*);
    uint32_t (*GetHapticFeatures)(SdlHaptic*);
    int (*CreateHapticEffect)(SdlHaptic*, const SdlHapticEffect*);
    bool (*UpdateHapticEffect)(SdlHaptic*, int, const SdlHapticEffect*);
    bool (*RunHapticEffect)(SdlHaptic*, int, uint32_t);
    bool (*StopHapticEffect)(SdlHaptic*, int);
    void (*DestroyHapticEffect)(SdlHaptic*, int);
    void (*CloseHaptic)(SdlHaptic*);
};

Sdl g_sdl;

// Looks up one required function. The name is logged when it is missing, and null is then stored
// in *out.
template <typename T>
bool find(const char* name, T* out) {
    FARPROC p = GetProcAddress(g_sdl.module, name);
    *out = reinterpret_cast<T>(reinterpret_cast<void (*)()>(p));
    if (!p) log_printf("pad: SDL3.dll has no %s: keyboard only", name);
    return p != nullptr;
}

// The && chain stops at the first missing name, so one line is logged and the later pointers stay
// unset. On false the caller has to unload the library and call none of them.
bool find_all() {
    Sdl& s = g_sdl;
    return find("SDL_GetVersion", &s.GetVersion) && find("SDL_SetHint", &s.SetHint) && find("SDL_Init", &s.Init) &&
           find("SDL_Quit", &s.Quit) && find("SDL_GetError", &s.GetError) && find("SDL_PollEvent", &s.PollEvent) &&
           find("SDL_free", &s.free) && find("SDL_GetJoysticks", &s.GetJoysticks) &&
           find("SDL_GetJoystickNameForID", &s.GetJoystickNameForID) &&
           find("SDL_GetJoystickTypeForID", &s.GetJoystickTypeForID) && find("SDL_OpenJoystick", &s.OpenJoystick) &&
           find("SDL_GetJoystickName", &s.GetJoystickName) && find("SDL_GetNumJoystickAxes", &s.GetNumJoystickAxes) &&
           find("SDL_GetNumJoystickHats", &s.GetNumJoystickHats) &&
           find("SDL_GetNumJoystickButtons", &s.GetNumJoystickButtons) &&
           find("SDL_GetJoystickAxis", &s.GetJoystickAxis) && find("SDL_GetJoystickHat", &s.GetJoystickHat) &&
           find("SDL_GetJoystickButton", &s.GetJoystickButton) && find("SDL_CloseJoystick", &s.CloseJoystick) &&
           find("SDL_GetGamepads", &s.GetGamepads) && find("SDL_IsGamepad", &s.IsGamepad) &&
           find("SDL_OpenGamepad", &s.OpenGamepad) && find("SDL_GetGamepadName", &s.GetGamepadName) &&
           find("SDL_GetGamepadType", &s.GetGamepadType) &&
           find("SDL_SetGamepadPlayerIndex", &s.SetGamepadPlayerIndex) &&
           find("SDL_GetGamepadAxis", &s.GetGamepadAxis) && find("SDL_GetGamepadButton", &s.GetGamepadButton) &&
           find("SDL_GetGamepadButtonLabel", &s.GetGamepadButtonLabel) &&
           find("SDL_RumbleGamepad", &s.RumbleGamepad) && find("SDL_CloseGamepad", &s.CloseGamepad);
}

// Same lookup without the log line, for functions the program can do without.
template <typename T>
bool find_quietly(const char* name, T* out) {
    FARPROC p = GetProcAddress(g_sdl.module, name);
    *out = reinterpret_cast<T>(reinterpret_cast<void (*)()>(p));
    return p != nullptr;
}

// Force feedback is all or nothing: one missing function leaves haptic false, and some of these
// pointers may then be null. Every use has to sit behind haptic, which pad_thread does through
// g_haptic_started.
void find_haptic() {
    Sdl& s = g_sdl;
    s.haptic = find_quietly("SDL_IsJoystickHaptic", &s.IsJoystickHaptic) &&
               find_quietly("SDL_OpenHapticFromJoystick", &s.OpenHapticFromJoystick) &&
               find_quietly("SDL_GetHapticFeatures", &s.GetHapticFeatures) &&
               find_quietly("SDL_CreateHapticEffect", &s.CreateHapticEffect) &&
               find_quietly("SDL_UpdateHapticEffect", &s.UpdateHapticEffect) &&
               find_quietly("SDL_RunHapticEffect", &s.RunHapticEffect) &&
               find_quietly("SDL_StopHapticEffect", &s.StopHapticEffect) &&
               find_quietly("SDL_DestroyHapticEffect", &s.DestroyHapticEffect) &&
               find_quietly("SDL_CloseHaptic", &s.CloseHaptic);
    if (!s.haptic) log_printf("wheel: SDL3.dll has no force feedback calls: the wheels push with nothing");
}

// --- shared state, under the pad lock ------------------------------------------------------

const char* const k_default_labels[5] = {"CROSS", "CIRCLE", "SQUARE", "TRIANGLE", "GUIDE"};

// What other threads may see of one controller port. The pad thread stores raw and form together
// under one hold of the lock, so a reader never gets a form that belongs to another poll.
struct SharedPort {
    bool connected = false;
    ConsolePadForm form;
    GamepadState raw;
    // The OR of all button masks polled since the last take, so a press that begins and ends
    // between two takes is still reported.
    uint32_t latched = 0;
    // These point at string literals, which is why gamepad_button_labels can hand them out after
    // it has released the lock.
    const char* labels[5] = {"CROSS", "CIRCLE", "SQUARE", "TRIANGLE", "GUIDE"};
};

struct Shared {
    SharedPort ports[2];
    bool wheel_connected[2] = {};
    JoystickState wheels[2];
    int device_count = 0;
    bool device_connected[k_gamepad_devices_max] = {};
    bool device_is_gamepad[k_gamepad_devices_max] = {};
    GamepadState device_gamepad[k_gamepad_devices_max];
    JoystickState device_joystick[k_gamepad_devices_max];
    // The latches for named devices follow the same rule as SharedPort::latched: bits for gamepad
    // buttons, one byte per button for joysticks.
    uint32_t latched_bits[k_gamepad_devices_max] = {};
    uint8_t latched_buttons[k_gamepad_devices_max][128] = {};
};

// Guards g_shared and g_wheel_force. The SDL calls are made outside it, so a slow device holds up
// the pad thread but not the threads that copy state out.
std::mutex g_lock;
Shared g_shared;
// The rumble last asked for: 0 or 1 for small, 0..255 for large. They are atomics, so
// gamepad_set_rumble does not take the pad lock; rumble_step picks them up at the next poll.
std::atomic<int> g_rumble_small[2], g_rumble_large[2];
WheelForce g_wheel_force[2];  // under the pad lock
bool g_haptic_started = false;  // the pad thread's own
std::atomic<bool> g_stop{false};
std::thread g_pad_thread;

// --- the pad thread's own records ------------------------------------------------------------

struct PortRecord {
    SdlGamepad* pad = nullptr;
    SdlId id = 0;
    // -1 is a value no request can have, so the first rumble_step after a controller connects
    // sends the current request even when it is zero.
    int last_small = -1, last_large = -1;
    uint64_t rumble_time = 0;
    // guide_handled means the current press has already had its effect, so its release must do
    // nothing.
    bool guide_down = false, guide_handled = false;
    uint64_t guide_time = 0;
};
struct WheelRecord {
    SdlJoystick* joy = nullptr;
    SdlId id = 0;
    SdlHaptic* haptic = nullptr;
    int spring = -1, constant = -1;  // the effects made on it; -1 none
    bool constant_running = false;
    // Compared with the request at each poll so that the device is only written to when something
    // changed. It has to be reset together with the effects, or a newly opened wheel would miss
    // its first force.
    WheelForce applied;  // what the device was last given
};
struct NamedRecord {
    SdlJoystick* joy = nullptr;
    SdlGamepad* pad = nullptr;
    SdlId id = 0;
};

PortRecord g_ports[2];
WheelRecord g_wheels[2];
// Entry d belongs to device number d + 1: bindings count devices from 1 and use 0 for no
// particular device.
NamedRecord g_named[k_gamepad_devices_max];
// Written by gamepad_start before the thread exists and only read afterwards, so the pad thread
// reads it without the lock.
int g_device_count = 0;
HotkeyPadWatch g_hotkey_watch;

// Compares without regard to case. A null name matches nothing, not even another null, so a device
// without a name cannot be bound by name.
bool same_device_name(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // One string has ended here, so they are equal only if both have: "Wheel" and "WHEEL" match,
    // "Wheel" and "Wheel 2" do not.
    return *a == *b;
}

void read_gamepad(SdlGamepad* pad, GamepadState* raw) {
    *raw = GamepadState{};
    // Bit b is SDL button b, the numbering that k_mapped and k_button_guide rely on.
    for (int b = 0; b < 26; ++b)
        if (g_sdl.GetGamepadButton(pad, b)) raw->buttons |= 1u << b;
    for (int a = 0; a < 6; ++a) raw->axes[a] = g_sdl.GetGamepadAxis(pad, a);
}

void read_joystick(SdlJoystick* joy, JoystickState* out) {
    *out = JoystickState{};
    // The counts are clamped to the arrays of JoystickState, and to 0 from below in case SDL
    // reports an error as a negative count. A device with 140 buttons is read as 128; the rest are
    // ignored.
    out->button_count = std::min(128, std::max(0, g_sdl.GetNumJoystickButtons(joy)));
    out->axis_count = std::min(16, std::max(0, g_sdl.GetNumJoystickAxes(joy)));
    out->hat_count = std::min(4, std::max(0, g_sdl.GetNumJoystickHats(joy)));
    for (int b = 0; b < out->button_count; ++b) out->buttons[b] = g_sdl.GetJoystickButton(joy, b) ? 1 : 0;
    for (int a = 0; a < out->axis_count; ++a) out->axes[a] = g_sdl.GetJoystickAxis(joy, a);
    for (int h = 0; h < out->hat_count; ++h) out->hats[h] = g_sdl.GetJoystickHat(joy, h);
}

// Whether a wheel set's binding names this joystick with a device suffix.
bool named_by_wheel_bindings(const char* name) {
    // Binding sets 2 and 3 belong to wheel slots 0 and 1, hence the 2 + s in wheel_slot_for.
    for (int set = 2; set <= 3; ++set) {
        const InputBindingSet& s = input_map_binding_set(set);
        for (const auto& action : s.bindings)
            for (const InputBinding& b : action)
                if (b.device && same_device_name(input_device_name(b.device), name)) return true;
    }
    return false;
}

// Finds the wheel slot for a device, or -1. A slot that names the device wins whatever its type;
// otherwise a device of the wheel type takes a slot without a name. With opening set, filled slots
// are skipped. Without it they count too, which answers whether the device belongs to the wheels
// at all.
int wheel_slot_for(SdlId id, bool opening) {
    const char* name = g_sdl.GetJoystickNameForID(id);
    for (int s = 0; s < 2; ++s) {
        const char* device = input_map_binding_set(2 + s).device_name;
        if (device[0] && same_device_name(device, name) && !(opening && g_wheels[s].joy)) return s;
    }
    // A wheel that the bindings address by device name is read through its named entry, so it is
    // not also given to an unnamed slot.
    if (g_sdl.GetJoystickTypeForID(id) != k_joystick_type_wheel || named_by_wheel_bindings(name)) return -1;
    for (int s = 0; s < 2; ++s)
        if (!input_map_binding_set(2 + s).device_name[0] && !(opening && g_wheels[s].joy)) return s;
    return -1;
}

// Labels 1..8 pick a name from the table; anything else falls back to the default for the button's
// position. Label 1 gives "A" anywhere, label 0 at position 2 gives "SQUARE".
const char* face_label(int label, int position) {
    static const char* const names[9] = {nullptr, "A", "B", "X", "Y", "CROSS", "CIRCLE", "SQUARE", "TRIANGLE"};
    return label >= 1 && label <= 8 ? names[label] : k_default_labels[position];
}

const char* guide_label(int type) {
    if (type == 2 || type == 3) return "XBOX";
    if (type >= 4 && type <= 6) return "PS";
    if (type >= 7 && type <= 10) return "HOME";
    return "GUIDE";
}

// Gives a newly seen gamepad the first free port. It is also called for every gamepad still
// attached when a port falls free, so it has to ignore devices that already have a port.
void controller_connect(SdlId id) {
    // Passing false makes filled slots count, so a wheel that is already open is not opened a
    // second time as a controller.
    if (wheel_slot_for(id, false) >= 0) return;  // the wheel path owns it
    for (const PortRecord& p : g_ports)
        if (p.pad && p.id == id) return;
    int port = !g_ports[0].pad ? 0 : !g_ports[1].pad ? 1 : -1;
    if (port < 0) {
        log_printf("pad: a controller was connected, but both ports are in use");
        return;
    }
    SdlGamepad* pad = g_sdl.OpenGamepad(id);
    if (!pad) {
        log_printf("pad: a controller could not be opened (%s)", g_sdl.GetError());
        return;
    }
    PortRecord& r = g_ports[port];
    r = PortRecord{};
    r.pad = pad;
    r.id = id;
    // A guide held while connecting does nothing until it is released.
    r.guide_down = g_sdl.GetGamepadButton(pad, k_button_guide);
    // Marking the press as handled makes guide_step ignore the release that follows.
    r.guide_handled = true;
    g_sdl.SetGamepadPlayerIndex(pad, port);
    const char* labels[5];
    // All SDL queries are made before the lock is taken; the block below only copies their
    // results.
    for (int i = 0; i < 4; ++i) labels[i] = face_label(g_sdl.GetGamepadButtonLabel(pad, i), i);
    labels[4] = guide_label(g_sdl.GetGamepadType(pad));
    GamepadState raw;
    read_gamepad(pad, &raw);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        SharedPort& s = g_shared.ports[port];
        s.raw = raw;
        s.form = gamepad_pad_form(raw);
        std::copy(labels, labels + 5, s.labels);
        // Presses latched from the port's previous controller must not be reported as this one's.
        s.latched = 0;
        s.connected = true;
    }
    const char* name = g_sdl.GetGamepadName(pad);
    log_printf("pad: port %d: %s (its buttons %s, %s, %s, %s, %s)", port + 1, name ? name : "a controller", labels[0],
               labels[1], labels[2], labels[3], labels[4]);
}

void controller_disconnect(SdlId id) {
    for (int port = 0; port < 2; ++port) {
        PortRecord& r = g_ports[port];
        if (!r.pad || r.id != id) continue;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            // Readers are told first, so the port no longer counts as connected by the time the
            // handle is closed.
            g_shared.ports[port].connected = false;
        }
        // Drops the old request, so the next controller on this port does not start out rumbling.
        g_rumble_small[port].store(0);
        g_rumble_large[port].store(0);
        g_sdl.CloseGamepad(r.pad);
        // The port has to be empty before the search below, since controller_connect looks for a
        // port without a pad.
        r = PortRecord{};
        log_printf("pad: port %d: disconnected", port + 1);
        // A controller waiting for a port takes the freed one.
        int count = 0;
        SdlId* ids = g_sdl.GetGamepads(&count);
        for (int i = 0; ids && i < count; ++i)
            if (ids[i] != id) controller_connect(ids[i]);
        if (ids) g_sdl.free(ids);
        return;
    }
}

// The wheel's haptic device with its two effects, made once when the wheel is opened: the spring
// and the constant force start still and are changed and run as the game asks.
void wheel_haptic_open(int slot) {
    WheelRecord& w = g_wheels[slot];
    // g_haptic_started has to be tested first: without it the haptic function pointers may be
    // null.
    if (!g_haptic_started || !g_sdl.IsJoystickHaptic(w.joy)) {
        log_printf("wheel: wheel %d: no force feedback", slot + 1);
        return;
    }
    w.haptic = g_sdl.OpenHapticFromJoystick(w.joy);
    if (!w.haptic) {
        log_printf("wheel: wheel %d: its force feedback does not open (%s)", slot + 1, g_sdl.GetError());
        return;
    }
    const uint32_t features = g_sdl.GetHapticFeatures(w.haptic);
    SdlHapticEffect e;
    // An effect of the kind on the steering axis, running until it is stopped.
    auto create = [&](auto& effect, uint32_t type) {
        // effect is a member of e, so e has to be cleared before the fields are set. The cleared
        // effect has no strength until wheel_force_step updates it.
        std::memset(&e, 0, sizeof e);
        effect.type = static_cast<uint16_t>(type);
        effect.direction.type = k_haptic_steering_axis;
        effect.length = k_haptic_infinity;
        return g_sdl.CreateHapticEffect(w.haptic, &e);
    };
    // A device may support one kind and not the other. The kind it lacks keeps the id -1, and
    // wheel_force_step passes over it.
    if (features & k_haptic_spring) w.spring = create(e.condition, k_haptic_spring);
    if (features & k_haptic_constant) w.constant = create(e.constant, k_haptic_constant);
    // The new effects are stopped and at zero, which is what a default WheelForce describes. A
    // force asked for before the wheel was plugged in differs from it and is therefore sent at the
    // first poll.
    w.applied = WheelForce{};
    log_printf("wheel: wheel %d: force feedback (spring %s, constant force %s)", slot + 1, w.spring >= 0 ? "yes" : "no",
               w.constant >= 0 ? "yes" : "no");
}

void wheel_haptic_close(WheelRecord& w) {
    if (!w.haptic) return;
    // The effects belong to the haptic device, so they are destroyed while it is still open.
    if (w.spring >= 0) g_sdl.DestroyHapticEffect(w.haptic, w.spring);
    if (w.constant >= 0) g_sdl.DestroyHapticEffect(w.haptic, w.constant);
    g_sdl.CloseHaptic(w.haptic);
    w.haptic = nullptr;
    w.spring = w.constant = -1;
}

// Gives the wheel's device what the game last asked for, when that changed.
void wheel_force_step(int slot) {
    WheelRecord& w = g_wheels[slot];
    if (!w.haptic) return;
    WheelForce want;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Copied out so that the lock is not held during the haptic calls below.
        want = g_wheel_force[slot];
    }
    // A reference to w.applied, not a copy: w.applied may only be overwritten once all comparisons
    // are done, at the end.
    const WheelForce& had = w.applied;
    if (want == had) return;
    SdlHapticEffect e;
    if (w.spring >= 0) {
        if (want.spring_left != had.spring_left || want.spring_right != had.spring_right ||
            want.spring_saturation != had.spring_saturation) {
            std::memset(&e, 0, sizeof e);
            e.condition.type = static_cast<uint16_t>(k_haptic_spring);
            e.condition.direction.type = k_haptic_steering_axis;
            e.condition.length = k_haptic_infinity;
            e.condition.left_coeff[0] = want.spring_left;
            e.condition.right_coeff[0] = want.spring_right;
            e.condition.left_sat[0] = e.condition.right_sat[0] = want.spring_saturation;
            // The strengths are written before the spring is started, so it never begins with the
            // old ones.
            g_sdl.UpdateHapticEffect(w.haptic, w.spring, &e);
        }
        // Changing the strengths alone does not restart the spring; only switching it on or off
        // runs or stops it.
        if (want.spring_on != had.spring_on) {
            if (want.spring_on) g_sdl.RunHapticEffect(w.haptic, w.spring, 1);
            else g_sdl.StopHapticEffect(w.haptic, w.spring);
        }
    }
    if (w.constant >= 0 && want.constant != had.constant) {
        // Zero stops the effect instead of playing it at level 0. Going from 0 to 8000 updates and
        // runs it, from 8000 to -3000 only updates it, and back to 0 stops it.
        if (want.constant == 0) {
            if (w.constant_running) g_sdl.StopHapticEffect(w.haptic, w.constant);
            w.constant_running = false;
        } else {
            std::memset(&e, 0, sizeof e);
            e.constant.type = static_cast<uint16_t>(k_haptic_constant);
            e.constant.direction.type = k_haptic_steering_axis;
            e.constant.length = k_haptic_infinity;
            e.constant.level = want.constant;
            g_sdl.UpdateHapticEffect(w.haptic, w.constant, &e);
            // An effect that is already running takes the new level from the update; running it
            // again for each change is not needed.
            if (!w.constant_running) g_sdl.RunHapticEffect(w.haptic, w.constant, 1);
            w.constant_running = true;
        }
    }
    w.applied = want;
}

// Opens a device as a wheel if a free slot wants it. It runs for every joystick that appears, so a
// device that fits no slot is left alone without a message.
void wheel_open(SdlId id) {
    for (const WheelRecord& w : g_wheels)
        if (w.joy && w.id == id) return;
    int slot = wheel_slot_for(id, true);
    if (slot < 0) return;
    SdlJoystick* joy = g_sdl.OpenJoystick(id);
    if (!joy) {
        log_printf("wheel: a wheel could not be opened (%s)", g_sdl.GetError());
        return;
    }
    g_wheels[slot] = WheelRecord{};
    g_wheels[slot].joy = joy;
    g_wheels[slot].id = id;
    JoystickState state;
    read_joystick(joy, &state);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_shared.wheels[slot] = state;
        g_shared.wheel_connected[slot] = true;
    }
    const char* name = g_sdl.GetJoystickName(joy);
    log_printf("wheel: wheel %d: %s (%d axes, %d buttons, %d hats)", slot + 1, name ? name : "a wheel",
               int(state.axis_count), int(state.button_count), int(state.hat_count));
    // Comes last because it uses the joystick stored in the record. A wheel without force feedback
    // stays connected and readable.
    wheel_haptic_open(slot);
}

void wheel_close(SdlId id) {
    for (int slot = 0; slot < 2; ++slot) {
        WheelRecord& w = g_wheels[slot];
        if (!w.joy || w.id != id) continue;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_shared.wheel_connected[slot] = false;
        }
        // Haptic device first, then the joystick it was opened from.
        wheel_haptic_close(w);
        g_sdl.CloseJoystick(w.joy);
        w = WheelRecord{};
        log_printf("wheel: wheel %d: disconnected", slot + 1);
    }
    // A wheel that was waiting for a slot can take the freed one. The search also runs when the
    // removed device was no wheel; wheels already open return early from wheel_open.
    int count = 0;
    SdlId* ids = g_sdl.GetJoysticks(&count);
    for (int i = 0; ids && i < count; ++i)
        if (ids[i] != id) wheel_open(ids[i]);
    if (ids) g_sdl.free(ids);
}

// Opens a device for the first free entry that bears its name. With two entries of the same name,
// two equal devices fill them in the order they appear.
void named_open(SdlId id) {
    for (int d = 0; d < g_device_count; ++d)
        if (g_named[d].joy && g_named[d].id == id) return;
    const char* name = g_sdl.GetJoystickNameForID(id);
    int d = 0;
    while (d < g_device_count && (g_named[d].joy || !same_device_name(input_device_name(d + 1), name))) ++d;
    // No entry asks for this device, or those that do are taken.
    if (d == g_device_count) return;
    SdlJoystick* joy = g_sdl.OpenJoystick(id);
    if (!joy) {
        log_printf("pad: device %d (%s) could not be opened (%s)", d + 1, name ? name : "", g_sdl.GetError());
        return;
    }
    // The joystick is opened in any case. A gamepad is opened in both forms, so bindings can read
    // it either way; if only the gamepad form fails, the device still works as a plain joystick.
    SdlGamepad* pad = g_sdl.IsGamepad(id) ? g_sdl.OpenGamepad(id) : nullptr;
    g_named[d] = NamedRecord{joy, pad, id};
    JoystickState state;
    GamepadState raw;
    read_joystick(joy, &state);
    if (pad) read_gamepad(pad, &raw);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Presses latched before the device was last unplugged are dropped here.
        g_shared.latched_bits[d] = 0;
        std::memset(g_shared.latched_buttons[d], 0, 128);
        g_shared.device_joystick[d] = state;
        g_shared.device_gamepad[d] = raw;
        g_shared.device_is_gamepad[d] = pad != nullptr;
        g_shared.device_connected[d] = true;
    }
    log_printf("pad: device %d: %s (%d axes, %d buttons, %d hats%s)", d + 1, name ? name : "", int(state.axis_count),
               int(state.button_count), int(state.hat_count), pad ? "; a gamepad" : "");
}

void named_close(SdlId id) {
    for (int d = 0; d < g_device_count; ++d) {
        NamedRecord& r = g_named[d];
        if (!r.joy || r.id != id) continue;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_shared.device_connected[d] = false;
        }
        if (r.pad) g_sdl.CloseGamepad(r.pad);
        g_sdl.CloseJoystick(r.joy);
        r = NamedRecord{};
        log_printf("pad: device %d: %s disconnected", d + 1, input_device_name(d + 1));
        // Another device of the same name may be waiting for this entry.
        int count = 0;
        SdlId* ids = g_sdl.GetJoysticks(&count);
        for (int i = 0; ids && i < count; ++i)
            if (ids[i] != id) named_open(ids[i]);
        if (ids) g_sdl.free(ids);
        return;
    }
}

void rumble_step(int port, uint64_t now) {
    PortRecord& r = g_ports[port];
    int small = g_rumble_small[port].load(), large = g_rumble_large[port].load();
    // An unchanged request is only sent again while it is not zero and a second has passed. Each
    // send lasts 2000 ms, so renewing it every 1000 ms keeps the motors running without a gap, and
    // they stop by themselves if the polling does.
    if (small == r.last_small && large == r.last_large) {
        if (!small && !large) return;
        if (now - r.rumble_time < 1000) return;
    }
    // 257 spreads 0..255 over the full range: 255 * 257 = 65535. The large motor is SDL's
    // low-frequency argument and comes first.
    g_sdl.RumbleGamepad(r.pad, static_cast<uint16_t>(large * 257), small ? 65535 : 0, small || large ? 2000 : 0);
    r.last_small = small;
    r.last_large = large;
    r.rumble_time = now;
}

// A short press of the guide button opens or closes the settings menu on release; a press held
// for 1.5 s opens or closes the system menu at once.
void guide_step(int port, uint64_t now, bool held) {
    PortRecord& r = g_ports[port];
    if (held) {
        if (!r.guide_down) {
            r.guide_down = true;
            r.guide_handled = false;
            r.guide_time = now;
        } else if (!r.guide_handled && now - r.guide_time >= 1500) {
            // Set when the time is up, so that holding on does not toggle the menu again at the
            // next poll and the release does not open the settings.
            r.guide_handled = true;
            window_menus().settings_close();
            window_menus().system_toggle();
        }
    } else if (r.guide_down) {
        r.guide_down = false;
        if (!r.guide_handled) {
            // Each path closes the other menu before it toggles its own, so the two are not left
            // open together.
            window_menus().system_close();
            window_menus().settings_toggle();
        }
    }
}

// A copy of everything a hotkey binding can read, so the bindings are evaluated without the pad
// lock. The wheel views and device entries point into the same object, so it must not be copied or
// moved while they are in use.
struct HotkeySnapshot {
    bool port_connected[2];
    GamepadState ports[2];
    bool wheel_connected[2];
    JoystickState wheels[2];
    JoystickView wheel_views[2];
    GamepadDevices devices;
};

// The value of one binding for the hotkey pass. A binding that names a device is read from that
// device alone; the others take the largest value over both ports or both wheels, so 0.0 on port 1
// and 0.6 on port 2 give 0.6.
float hotkey_value(const InputBinding& b, void* user) {
    const HotkeySnapshot& s = *static_cast<const HotkeySnapshot*>(user);
    InputEvalContext table;
    table.devices = s.devices.entries;
    table.device_count = s.devices.count;
    if (b.device) return input_map_eval(b, table);
    float best = 0.0f;
    for (int i = 0; i < 2; ++i) {
        InputEvalContext c;
        // Kinds 1 and 2 are read from the controllers, the rest from the wheels. What is not
        // connected is passed over, and with nothing connected the result is 0.
        if (b.kind == 1 || b.kind == 2) {
            if (!s.port_connected[i]) continue;
            c.gamepad = &s.ports[i];
        } else {
            if (!s.wheel_connected[i]) continue;
            c.joystick = &s.wheel_views[i];
        }
        best = std::max(best, input_map_eval(b, c));
    }
    return best;
}

void post_hotkey(int n, void*) { window_post_hotkey(n); }

void hotkey_step() {
    if (!hotkeys_have_pad_bindings()) return;
    // Static because the snapshot is large. Only the pad thread comes here, so it is not shared.
    static HotkeySnapshot s;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (int i = 0; i < 2; ++i) {
            s.port_connected[i] = g_shared.ports[i].connected;
            s.ports[i] = g_shared.ports[i].raw;
            s.wheel_connected[i] = g_shared.wheel_connected[i];
            s.wheels[i] = g_shared.wheels[i];
        }
    }
    for (int i = 0; i < 2; ++i) s.wheel_views[i] = gamepad_joystick_view(s.wheels[i]);
    // Takes the pad lock itself, so the block above must have released it: std::mutex cannot be
    // locked twice by one thread.
    gamepad_devices_state(&s.devices);
    hotkeys_pad_pass(&g_hotkey_watch, hotkey_value, &s, post_hotkey);
}

// One pass over all open devices: each is read without the lock, then its state is published under
// it. Rumble, wheel force and the guide button are dealt with in the same pass, after the lock is
// released.
void poll_devices(uint64_t now) {
    for (int port = 0; port < 2; ++port) {
        PortRecord& r = g_ports[port];
        if (!r.pad) continue;
        GamepadState raw;
        read_gamepad(r.pad, &raw);
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_shared.ports[port].raw = raw;
            g_shared.ports[port].form = gamepad_pad_form(raw);
            // Added to the mask, not stored: with polls of 0, bit 3 and 0 between two takes, raw
            // ends at 0 but the latch still holds bit 3.
            g_shared.ports[port].latched |= raw.buttons;
        }
        rumble_step(port, now);
        guide_step(port, now, (raw.buttons >> k_button_guide & 1u) != 0);
    }
    for (int slot = 0; slot < 2; ++slot) {
        if (!g_wheels[slot].joy) continue;
        JoystickState state;
        read_joystick(g_wheels[slot].joy, &state);
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_shared.wheels[slot] = state;
        }
        wheel_force_step(slot);
    }
    for (int d = 0; d < g_device_count; ++d) {
        NamedRecord& r = g_named[d];
        if (!r.joy) continue;
        JoystickState state;
        GamepadState raw;
        read_joystick(r.joy, &state);
        if (r.pad) read_gamepad(r.pad, &raw);
        // Held to the end of this turn of the loop, so state and latches change together.
        std::lock_guard<std::mutex> hold(g_lock);
        g_shared.device_joystick[d] = state;
        g_shared.device_gamepad[d] = raw;
        g_shared.latched_bits[d] |= raw.buttons;
        for (int b = 0; b < 128; ++b) g_shared.latched_buttons[d][b] |= state.buttons[b];
    }
}

// The body of the pad thread. It has to report through started on every path before its loop,
// because gamepad_start waits for that. The promise lives on the starter's stack, so started must
// not be used after the report.
void pad_thread(std::promise<bool>* started) {
    // Devices keep reporting while the window has no focus.
    g_sdl.SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    if (!g_sdl.Init(k_init_gamepad)) {
        log_printf("pad: SDL3 did not start (%s): keyboard only", g_sdl.GetError());
        started->set_value(false);
        return;
    }
    // Force feedback is started separately, so its failure costs only the wheels' push and not the
    // controllers. The test of haptic also keeps an incomplete library out of this path.
    g_haptic_started = g_sdl.haptic && g_sdl.Init(k_init_haptic);
    if (g_sdl.haptic && !g_haptic_started)
        log_printf("wheel: SDL3's force feedback did not start (%s): the wheels push with nothing", g_sdl.GetError());
    started->set_value(true);
    g_hotkey_watch = HotkeyPadWatch{};
    while (!g_stop.load()) {
        SdlEvent e;
        // All waiting events are taken before the poll, so devices reported as removed are closed
        // before they would be read. Devices present at the start also arrive as added events, so
        // no first search is needed.
        while (g_sdl.PollEvent(&e)) {
            switch (e.type) {
            case k_gamepad_added: controller_connect(e.device.which); break;
            case k_gamepad_removed: controller_disconnect(e.device.which); break;
            case k_joystick_added:
                // One joystick may be both a wheel and a named device. Each path opens it for
                // itself and closes only what it opened.
                wheel_open(e.device.which);
                named_open(e.device.which);
                break;
            case k_joystick_removed:
                wheel_close(e.device.which);
                named_close(e.device.which);
                break;
            default: break;
            }
        }
        poll_devices(GetTickCount64());
        hotkey_step();
        Sleep(2);
    }
    for (int port = 0; port < 2; ++port) {
        PortRecord& r = g_ports[port];
        if (!r.pad) continue;
        // Stops the motors now instead of when the last 2000 ms request runs out.
        g_sdl.RumbleGamepad(r.pad, 0, 0, 0);
        g_sdl.CloseGamepad(r.pad);
        r = PortRecord{};
    }
    for (WheelRecord& w : g_wheels) {
        wheel_haptic_close(w);
        if (w.joy) g_sdl.CloseJoystick(w.joy);
        w = WheelRecord{};
    }
    for (NamedRecord& r : g_named) {
        if (r.pad) g_sdl.CloseGamepad(r.pad);
        if (r.joy) g_sdl.CloseJoystick(r.joy);
        r = NamedRecord{};
    }
    // Every handle has to be closed before this point.
    g_sdl.Quit();
    std::lock_guard<std::mutex> hold(g_lock);
    // After a stop readers find nothing connected. This clears device_count too, which
    // gamepad_start sets again.
    g_shared = Shared{};
    // A force left over from this run would otherwise be sent to the wheel at the next start.
    g_wheel_force[0] = g_wheel_force[1] = WheelForce{};
}

// Why SDL3.dll did not load. Not found is only when there is no such file beside the game: a file
// that is there but refused (cut short, damaged, for another processor, or needing a library that
// is missing) is named with the system's reason.
void log_sdl_load_failure(DWORD error) {
    wchar_t path[520];
    DWORD n = GetModuleFileNameW(nullptr, path, 520);
    std::wstring beside;
    // A result of 520 means the path was cut short; beside then stays empty and the file counts as
    // absent.
    if (n > 0 && n < 520) {
        beside.assign(path, n);
        beside.resize(beside.find_last_of(L'\\') + 1);
        beside += L"SDL3.dll";
    }
    DWORD attributes = beside.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(beside.c_str());
    bool there = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // Windows gives the same error when a library that SDL3.dll needs is missing, so the error
    // alone does not show that SDL3.dll is absent.
    if (!there && error == ERROR_MOD_NOT_FOUND) {
        log_printf("pad: SDL3.dll not found next to the game: keyboard only");
        return;
    }
    log_printf("pad: SDL3.dll could not be loaded (%s): keyboard only", wide_to_utf8(windows_error_text(error)).c_str());
}

}  // namespace

// Starts the pad thread and waits until it knows whether SDL runs. A second call while it runs
// just returns true. After a failure or a stop it may be called again.
bool gamepad_start() {
    if (g_pad_thread.joinable()) return true;
    // The library stays loaded after gamepad_stop, so a later start skips the lookups.
    if (!g_sdl.module) {
        // Only the program's folder and the system folder: never the current folder or PATH.
        g_sdl.module = LoadLibraryExW(L"SDL3.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!g_sdl.module) {
            // The error code is read before anything else can overwrite it.
            log_sdl_load_failure(GetLastError());
            return false;
        }
        if (!find_all()) {
            FreeLibrary(g_sdl.module);
            // Cleared so that the next attempt loads the library again instead of using an
            // unloaded one.
            g_sdl.module = nullptr;
            return false;
        }
        find_haptic();
    }
    int v = g_sdl.GetVersion();
    // SDL packs its version into one number: 3002010 is 3.2.10. A major version other than 3 is
    // refused, even a higher one.
    int major = v / 1000000, minor = v / 1000 % 1000, micro = v % 1000;
    if (major != 3 || minor < 2) {
        log_printf("pad: SDL3.dll is version %d.%d.%d, %d.%d or later is needed: keyboard only", major, minor, micro, 3, 2);
        return false;
    }
    int names = input_device_count();
    // With 18 named devices the first 16 are read, and 17 and 18 are only mentioned in the log
    // below.
    g_device_count = std::min(int(k_gamepad_devices_max), names);
    for (int n = 1; n <= names; ++n)
        log_printf("pad: device %d named by the bindings: %s%s", n, input_device_name(n),
                   n > k_gamepad_devices_max ? " (too many: not read)" : "");
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_shared.device_count = g_device_count;
    }
    // Still set from an earlier gamepad_stop; left that way, the new thread would end at once.
    g_stop.store(false);
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    g_pad_thread = std::thread(pad_thread, &started);
    // Blocks until pad_thread has reported. On failure the thread is joined so that it is no
    // longer joinable, otherwise the next gamepad_start would take it for a running one.
    if (!result.get()) {
        g_pad_thread.join();
        return false;
    }
    log_printf("pad: SDL %d.%d.%d: controllers on ports 1 and 2, wheels 1 and 2", 3, minor, micro);
    return true;
}

// Returns after the thread has closed its devices and cleared the shared state. It must not be
// called from the pad thread, which would wait for itself.
void gamepad_stop() {
    if (!g_pad_thread.joinable()) return;
    g_stop.store(true);
    g_pad_thread.join();
}

// False for a port outside 0..1 or without a controller, and *out is then left untouched.
// gamepad_raw_state and gamepad_wheel_state do the same.
bool gamepad_state(int port, ConsolePadForm* out) {
    if (port < 0 || port > 1) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_shared.ports[port].connected) return false;
    *out = g_shared.ports[port].form;
    return true;
}

bool gamepad_raw_state(int port, GamepadState* out) {
    if (port < 0 || port > 1) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_shared.ports[port].connected) return false;
    *out = g_shared.ports[port].raw;
    return true;
}

bool gamepad_wheel_state(int slot, JoystickState* out) {
    if (slot < 0 || slot > 1) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_shared.wheel_connected[slot]) return false;
    *out = g_shared.wheels[slot];
    return true;
}

// Copies all named devices at one moment. The views and entries point into *out itself, so a copy
// of the structure would still refer to the first one, which has to outlive them.
void gamepad_devices_state(GamepadDevices* out) {
    std::lock_guard<std::mutex> hold(g_lock);
    out->count = g_shared.device_count;
    for (int d = 0; d < k_gamepad_devices_max; ++d) {
        bool on = d < out->count && g_shared.device_connected[d];
        out->connected[d] = on;
        out->is_gamepad[d] = on && g_shared.device_is_gamepad[d];
        out->entries[d] = InputDeviceEntry{};
        // A missing device has its flags and entry cleared, but gamepad, joystick and views keep
        // what the caller's structure held before, so check connected first.
        if (!on) continue;
        out->gamepad[d] = g_shared.device_gamepad[d];
        out->joystick[d] = g_shared.device_joystick[d];
        out->views[d] = gamepad_joystick_view(out->joystick[d]);
        out->entries[d].gamepad = out->is_gamepad[d] ? &out->gamepad[d] : nullptr;
        out->entries[d].joystick = &out->views[d];
    }
}

// Taking clears the latches, so each press goes to one caller only; two users of this function
// would take presses from each other. Latches of missing devices are cleared too and reported as
// zero.
void gamepad_devices_latched(uint32_t bits[k_gamepad_devices_max], uint8_t buttons[k_gamepad_devices_max][128]) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (int d = 0; d < k_gamepad_devices_max; ++d) {
        bool on = d < g_shared.device_count && g_shared.device_connected[d];
        bits[d] = on ? g_shared.latched_bits[d] : 0;
        for (int b = 0; b < 128; ++b) buttons[d][b] = on ? g_shared.latched_buttons[d][b] : 0;
        g_shared.latched_bits[d] = 0;
        std::memset(g_shared.latched_buttons[d], 0, 128);
    }
}

uint32_t gamepad_take_latched(int port) {
    if (port < 0 || port > 1) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    // A latch left behind by an unplugged controller is not returned; controller_connect clears it
    // before the port counts as connected again.
    if (!g_shared.ports[port].connected) return 0;
    uint32_t bits = g_shared.ports[port].latched;
    g_shared.ports[port].latched = 0;
    return bits;
}

// Only records the request; the pad thread sends it at its next poll. large is clamped to 0..255,
// which keeps the product with 257 in rumble_step within 16 bits.
void gamepad_set_rumble(int port, bool small, int large) {
    if (port < 0 || port > 1) return;
    g_rumble_small[port].store(small ? 1 : 0);
    g_rumble_large[port].store(std::min(255, std::max(0, large)));
}

void gamepad_set_wheel_force(int slot, const WheelForce& force) {
    if (slot < 0 || slot > 1) return;
    std::lock_guard<std::mutex> hold(g_lock);
    g_wheel_force[slot] = force;
}

// The labels of the first connected port, so port 1 decides when both are in use. Without a
// controller the defaults are given.
void gamepad_button_labels(const char* out[5]) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const SharedPort& p : g_shared.ports)
        if (p.connected) {
            std::copy(p.labels, p.labels + 5, out);
            return;
        }
    std::copy(k_default_labels, k_default_labels + 5, out);
}

// device counts from 1 as in the bindings, so 0 and numbers past the last read device give false.
bool gamepad_device_connected(int device) {
    std::lock_guard<std::mutex> hold(g_lock);
    return device >= 1 && device <= g_shared.device_count && g_shared.device_connected[device - 1];
}
