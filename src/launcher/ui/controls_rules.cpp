/*
 * Decides what the controls window does with raw input and words what it shows. A capture starts
 * in detect_device_input, which compares a fresh device snapshot with a baseline and yields a
 * Captured; bind_mapping or bind_hotkey_device then makes it a binding by choosing its device
 * number, and the refusal functions report clashes with what is already bound. wheel_for_set and
 * pad_for_set pick the device a set reads, for binding as well as for the live readout. Nothing is
 * stored here between calls: the baseline and the working set belong to the caller and are changed
 * in place.
 */
#include "launcher/ui/controls_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/text/util.h"

namespace controls {

namespace {

// Virtual-key codes the rules name.
enum : int { vk_shift = 0x10, vk_control = 0x11, vk_menu = 0x12, vk_escape = 0x1B, vk_f4 = 0x73 };

// Device names are matched through this one comparison, which ignores the case of ASCII letters
// only.
bool same_name(const std::string& a, const std::string& b) { return ascii_equal_nocase(a, b); }

const PadState* pad_by_id(const DeviceSnapshot& s, uint32_t id) {
    for (const PadState& p : s.pads)
        if (p.id == id) return &p;
    return nullptr;
}

// The pointer refers into s.devices, so it must not be used after a device has been added to that
// vector.
DeviceState* device_by_id(DeviceSnapshot& s, uint32_t id) {
    for (DeviceState& d : s.devices)
        if (d.id == id) return &d;
    return nullptr;
}

// A device flagged as both gamepad and wheel is not plain, so it stays in the device scan and in
// the list of choices.
bool plain_gamepad(const DeviceState& d) { return d.is_gamepad && !d.is_wheel; }

Captured found(InputBinding b, bool from_pad, uint32_t id, const std::string& name) {
    Captured c;
    c.found = true;
    c.binding = b;
    c.from_pad = from_pad;
    c.id = id;
    c.name = name;
    return c;
}

std::wstring wide(const char* utf8) { return utf8_to_wide(utf8 ? utf8 : ""); }

std::wstring format_number(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value + 0.0);  // a zero times a negative shows as "+0.00"
    return wide(text);
}

// The names the bindings of a set give to devices.
bool names_device(const InputBindingSet& set, int rows, const std::string& name) {
    // Bindings with device number 0 name no device and are passed over, so a set bound only to its
    // own device names nothing here.
    for (int r = 0; r < rows; ++r)
        for (const InputBinding& b : set.bindings[r])
            if (b.device && same_name(input_device_name(b.device), name)) return true;
    return false;
}

}  // namespace

// Call this repeatedly with the same baseline while waiting for input. Buttons and hat directions
// held at the start are ignored until a call sees them released, because each call clears released
// ones from the baseline. Pads are examined before devices, and the first match in that order is
// returned; without one the result has found unset.
Captured detect_device_input(DeviceSnapshot& baseline, const DeviceSnapshot& now) {
    for (const PadState& pad : now.pads) {
        PadState* base = nullptr;
        for (PadState& p : baseline.pads)
            if (p.id == pad.id) base = &p;
        // A pad that appears during the wait is recorded as it stands and can yield a binding from
        // the next call on. Without this, a button held while it connects would count as a new
        // press.
        if (!base) {
            baseline.pads.push_back(pad);
            continue;
        }
        // Only buttons held in both states stay in the baseline. With 101 in the baseline and 110
        // now, the baseline becomes 100 and the fresh press is 010.
        base->buttons &= pad.buttons;
        // The guide button (5) opens the system's overlay: never a binding.
        const uint32_t pressed = pad.buttons & ~base->buttons & ~(1u << 5);
        for (int b = 0; b < 26; ++b)
            if (pressed >> b & 1u) return found(input_binding_button(b), true, pad.id, pad.name);
        // An axis must both travel 16384 from its rest value and end at least that far from zero.
        // A stick that rested at 20000 and springs back to 0 has travelled enough but ends at 0,
        // so letting go binds nothing. The rest value is not updated, so a slow movement adds up
        // over several calls.
        for (int a = 0; a < 6; ++a) {
            const int v = pad.axes[a], r = base->axes[a];
            if (std::abs(v - r) >= 16384 && std::abs(v) >= 16384)
                return found(input_binding_axis(a, v > 0 ? 1 : -1), true, pad.id, pad.name);
        }
    }
    for (const DeviceState& dev : now.devices) {
        // Plain gamepads were handled in the loop above; reading them again as raw devices could
        // bind the same press in a second form.
        if (plain_gamepad(dev)) continue;
        DeviceState* base = device_by_id(baseline, dev.id);
        if (!base) {
            baseline.devices.push_back(dev);
            continue;
        }
        const int buttons = std::clamp(int(dev.button_count), 0, 128);
        for (int b = 0; b < buttons; ++b) {
            // The press is tested before the release is recorded, so a button must be seen up in
            // one call and down in a later one if the baseline had it held.
            if (dev.buttons[b] && !base->buttons[b]) return found(input_binding_pack(3, b, 0), false, dev.id, dev.name);
            if (!dev.buttons[b]) base->buttons[b] = 0;
        }
        const int hats = std::clamp(int(dev.hat_count), 0, 4);
        for (int h = 0; h < hats; ++h) {
            // Hats work like the pad buttons, with one bit per direction. A hat held at 1 that
            // moves on to 3 gives fresh 2, the added direction; a jump from 0 to 3 reports bit 1,
            // since one binding holds a single direction.
            base->hats[h] &= dev.hats[h];
            const int fresh = dev.hats[h] & ~base->hats[h] & 15;
            for (int bit = 1; bit <= 8; bit <<= 1)
                if (fresh & bit) return found(input_binding_pack(5, h, bit), false, dev.id, dev.name);
        }
        const int axes = std::clamp(int(dev.axis_count), 0, 16);
        for (int a = 0; a < axes; ++a) {
            // An axis resting near the middle must first move 16384: from 0, a value of 10000 is
            // skipped. One resting near an end, such as a pedal at 32767, goes straight to
            // input_binding_capture_axis, which decides from the rest and current values.
            const int v = dev.axes[a], r = base->axes[a];
            InputBinding b;
            // A half axis also needs a travel of a quarter range from where it rested.
            if (std::abs(r) <= 16384 && std::abs(v - r) < 16384) continue;
            if (input_binding_capture_axis(true, a, r, v, &b)) return found(b, false, dev.id, dev.name);
        }
    }
    return {};
}

// Tells which inputs a cell accepts. A shifter set takes everything it can in column 0 and nothing
// in the other column; other sets keep devices in column 0 and keys, mouse buttons and the mouse
// wheel in the other.
Takes mapping_takes(int set, int row, int column) {
    Takes t;
    if (is_shifter_set(set)) {
        if (column == 0) t.keys = t.mouse_buttons = t.devices = true;
        return t;
    }
    if (column == 0) {
        t.devices = true;
    } else {
        t.keys = t.mouse_buttons = t.wheel = true;
        // Mouse movement is accepted only for rows 6 to 9 of set 4, so these numbers must follow
        // the order of that set's actions.
        t.movement = set == 4 && row >= 6 && row <= 9;
    }
    return t;
}

// A text already set, such as the refusal written by mapping_key, replaces the standard prompt.
std::wstring mapping_prompt(int set, int row, int column, const std::wstring& prompt_text) {
    if (!prompt_text.empty()) return prompt_text;
    if (mapping_takes(set, row, column).movement) return tr_wide(L"Press a key, click or move the mouse... (Esc)");
    if (is_shifter_set(set)) return tr_wide(L"Press or move on any device, press a key or click... (Esc)");
    if (column == 1) return tr_wide(L"Press a key or click... (Esc)");
    return tr_wide(L"Press or move, on any device... (Esc)");
}

std::wstring hotkey_prompt(int column, const std::wstring& prompt_text) {
    if (!prompt_text.empty()) return prompt_text;
    return column == 0 ? tr_wide(L"Press the key... (click: cancel)") : tr_wide(L"Press, on any controller or device... (Esc)");
}

// Returns an index into snapshot.devices, or -1. A set with a device name gets the first connected
// device of that name, whether or not it is flagged as a wheel, and no substitute when it is
// absent. Without a name it takes the first wheel that neither set's bindings name and that is not
// the other set's device.
int wheel_for_set(const DeviceSnapshot& snapshot, int set, const InputBindingSet& working,
                  const InputBindingSet& other_wheel, const std::string& other_device_name) {
    if (!is_wheel_set(set)) return -1;
    const std::string own = working.device_name;
    if (!own.empty()) {
        for (size_t i = 0; i < snapshot.devices.size(); ++i)
            if (same_name(snapshot.devices[i].name, own)) return int(i);
        return -1;
    }
    const int rows = input_set_action_count(set);
    // Set 3 leaves the first free wheel to the other wheel set. With wheels A and B and no names,
    // the other set gets A and set 3 gets B. If the other set names A, the name test below already
    // drops A, so skipping one more would lose B.
    int skip = set == 3 && other_device_name.empty() ? 1 : 0;
    for (size_t i = 0; i < snapshot.devices.size(); ++i) {
        const DeviceState& d = snapshot.devices[i];
        if (!d.is_wheel) continue;
        if (names_device(working, rows, d.name) || names_device(other_wheel, rows, d.name)) continue;
        if (!other_device_name.empty() && same_name(d.name, other_device_name)) continue;
        if (skip-- == 0) return int(i);
    }
    return -1;
}

// Returns an index into snapshot.pads, or -1. Pads named like a wheel set's device are passed
// over; set 1 takes the second of the rest, sets 0 and 4 the first. With pads W, P, Q and W named
// as a wheel, set 0 gets index 1 and set 1 gets index 2. With a single free pad, set 1 gets none.
int pad_for_set(const DeviceSnapshot& snapshot, int set, const std::string& wheel1_name, const std::string& wheel2_name) {
    if (set != 0 && set != 1 && set != 4) return -1;
    int skip = set == 1 ? 1 : 0;
    for (size_t i = 0; i < snapshot.pads.size(); ++i) {
        const std::string& name = snapshot.pads[i].name;
        if ((!wheel1_name.empty() && same_name(name, wheel1_name)) || (!wheel2_name.empty() && same_name(name, wheel2_name)))
            continue;
        if (skip-- == 0) return int(i);
    }
    return -1;
}

uint8_t device_number_of(const std::string& name) { return input_device_number(name.c_str()); }

// Device number 0 stands for the set's own device, and other numbers name a particular one.
// Besides returning the binding, this can write a device name into working, which set_device_taken
// reports. The snapshot must carry the same ids as the one the input was captured from.
InputBinding bind_mapping(const Captured& input, int set, InputBindingSet& working, const InputBindingSet& other_wheel,
                          const std::string& other_device_name, const DeviceSnapshot& snapshot,
                          bool* set_device_taken) {
    if (set_device_taken) *set_device_taken = false;
    InputBinding b = input.binding;
    b.device = 0;
    if (b.kind == 0 || b.kind >= 6) return b;  // keys, the wheel and movement name no device
    if (is_shifter_set(set)) {
        b.device = device_number_of(input.name);
    } else if (!is_wheel_set(set)) {
        // In a gamepad set, input from any pad keeps number 0 and so follows whichever pad the set
        // reads; only a raw device is named.
        if (!input.from_pad) b.device = device_number_of(input.name);
    } else if (input.from_pad) {
        b.device = device_number_of(input.name);
    } else {
        const std::string own = working.device_name;
        const int wheel = wheel_for_set(snapshot, set, working, other_wheel, other_device_name);
        const int rows = input_set_action_count(set);
        // The id test covers the automatic choice: of two wheels with the same name, only the one
        // picked by wheel_for_set counts as the set's own through it.
        if ((!own.empty() && same_name(own, input.name)) ||
            (wheel >= 0 && snapshot.devices[size_t(wheel)].id == input.id)) {
            // The set's own device: no number.
        } else if (wheel < 0 && own.empty() && !names_device(working, rows, input.name) &&
                   !names_device(other_wheel, rows, input.name)) {
            // With no wheel found and no device named, the first device used becomes the set's
            // own. After input from a device called "Pedals", the name is stored and the binding
            // keeps 0; later input from it matches by name, while another device gets a number. A
            // device already named in either set's bindings is not taken over, as those bindings
            // treat it as an extra one.
            std::snprintf(working.device_name, sizeof working.device_name, "%s", input.name.substr(0, 127).c_str());
            if (set_device_taken) *set_device_taken = true;
        } else {
            b.device = device_number_of(input.name);
        }
    }
    return b;
}

InputBinding bind_hotkey_device(const Captured& input) {
    InputBinding b = input.binding;
    b.device = input.from_pad ? 0 : device_number_of(input.name);
    return b;
}

// Escape is tested first, so it cancels even in a cell that takes no keys. A key is refused only
// when a hotkey uses it without modifiers outside the panel: a hotkey on Ctrl+F5 leaves F5 free.
// Unset hotkeys have code 0 and can't match, since vk is at least 1 by then. The prompt is written
// only on refusal and may be null.
KeyAnswer mapping_key(const Takes& takes, int vk, const HotkeyKey keys[k_hotkey_count], std::wstring* prompt) {
    if (vk == vk_escape) return KeyAnswer::cancel;
    if (!takes.keys || vk < 1 || vk > 255) return KeyAnswer::pass;
    for (int n = 0; n < k_hotkey_count; ++n) {
        const HotkeyKey& k = keys[n];
        if (hotkey_panel_only(n) || k.code != vk || k.ctrl || k.alt || k.shift) continue;
        if (prompt) *prompt = tr_fill(L"The hotkey %s's (Esc)", {wide(hotkey_label(n))});
        return KeyAnswer::refuse;
    }
    return KeyAnswer::assign;
}

// Returns empty text when hotkey n may take the key, otherwise the first conflict found. Alt+F4 is
// tested first, then the other hotkeys, then the mapped keys; the loops stop once conflict is
// filled.
std::wstring hotkey_key_refusal(int n, const HotkeyKey& key, const HotkeyKey keys[k_hotkey_count],
                                const InputBindingSet sets[k_sets]) {
    std::wstring conflict;
    if (key.code == vk_f4 && key.alt && !key.ctrl && !key.shift) {
        conflict = tr_wide(L"Alt+F4 closes the game");
    } else {
        for (int m = 0; m < k_hotkey_count && conflict.empty(); ++m) {
            const HotkeyKey& k = keys[m];
            // The ! on both sides compares modifiers as set or unset, whatever nonzero value they
            // hold. Hotkeys without a key are ignored.
            if (m != n && k.code && k.code == key.code && !k.ctrl == !key.ctrl && !k.alt == !key.alt && !k.shift == !key.shift)
                conflict = tr_fill(L"Taken by %s", {wide(hotkey_label(m))});
        }
        // The counterpart of the test in mapping_key: only a plain key of a hotkey that works
        // outside the panel can clash with a mapping. Ctrl+A may therefore coexist with a mapping
        // on A.
        if (conflict.empty() && !key.ctrl && !key.alt && !key.shift && !hotkey_panel_only(n)) {
            for (int set = 0; set < k_sets && conflict.empty(); ++set) {
                // Keys are mapped in column 0 for shifter sets and in column 1 for the others, as
                // mapping_takes lays down.
                const int column = is_shifter_set(set) ? 0 : 1;
                for (int r = 0; r < input_set_action_count(set) && conflict.empty(); ++r) {
                    const InputBinding& b = sets[set].bindings[r][column];
                    if (b.kind == 6 && b.code == key.code)
                        conflict = tr_fill(L"Taken by %s, %s", {set_display_name(set), wide(input_action_label(set, r))});
                }
            }
        }
    }
    return conflict.empty() ? conflict : tr_fill(L"%s (click: cancel)", {conflict});
}

std::wstring hotkey_device_refusal(int n, const InputBinding& b, const InputBinding pads[k_hotkey_count]) {
    // Unbound entries have kind 0 and don't count as taken; skipping m == n lets a hotkey be given
    // the binding it already has.
    for (int m = 0; m < k_hotkey_count; ++m)
        if (m != n && pads[m].kind && pads[m] == b) return tr_fill(L"Taken by %s (Esc)", {wide(hotkey_label(m))});
    return {};
}

std::wstring binding_text(const InputBinding& b) {
    char text[512];
    input_binding_describe_on(b, text, sizeof text);
    return text[0] ? wide(text) : L"-";
}

std::wstring hotkey_key_text(const HotkeyKey& key) {
    char text[64];
    hotkey_describe(key, text, sizeof text);
    return text[0] ? wide(text) : L"-";
}

std::wstring set_display_name(int set) { return tr_wide(wide(input_set_display_name(set))); }

// A negative column asks for the heading of the row names. In a shifter set column 1 has an empty
// heading because it accepts no input. The SDL3.dll note is added only to columns that take
// controllers or devices.
std::wstring column_header(int sub_tab, int set, int column, bool sdl) {
    if (sub_tab == 2) {
        if (column < 0) return tr_wide(L"Hotkey");
        if (column == 0) return tr_wide(L"Keyboard");
        return sdl ? tr_wide(L"Controller / device") : tr_wide(L"Controller / device (no SDL3.dll)");
    }
    if (column < 0) return tr_wide(L"Control");
    if (column == 1) return is_shifter_set(set) ? std::wstring() : tr_wide(L"Keyboard / mouse");
    const std::wstring header = is_shifter_set(set) ? tr_wide(L"Any device, key or mouse button")
                                : is_wheel_set(set) ? tr_wide(L"Wheel")
                                                    : tr_wide(L"Gamepad");
    return sdl ? header : tr_fill(L"%s (no SDL3.dll)", {header});
}

std::wstring calibration_hint(int set, const HotkeyKey keys[k_hotkey_count]) {
    if (is_shifter_set(set)) {
        return tr_wide(L"An H-Shifter has nothing to calibrate: its gates are buttons. Its gears are read with Gear shift "
                       L"behavior Realistic + Clutch and H-shifter On (Game tab, Extras).");
    }
    std::wstring head = is_wheel_set(set) ? tr_wide(L"Analog stick center deadzone and Pedal starting travel.")
                                          : tr_wide(L"Analog stick center deadzone and Trigger starting travel.");
    // Gives empty text both when no hotkey has that ini name and when it has no key, so the
    // callers below have wording for an empty result.
    auto key_of = [&](const char* ini_name) {
        for (int n = 0; n < k_hotkey_count; ++n)
            if (std::string(hotkey_ini_name(n)) == ini_name && keys[n].code) {
                char text[64];
                hotkey_describe(keys[n], text, sizeof text);
                return wide(text);
            }
        return std::wstring();
    };
    std::wstring tail;
    if (set == 4) {
        const std::wstring key = key_of("DebugCamera");
        tail = tr_fill(L"The debug camera: %s in a race (the Hotkeys sub-tab).", {key.empty() ? tr_wide(L"its hotkey") : key});
    } else {
        const std::wstring key = key_of("SettingsMenu");
        tail = key.empty() ? tr_wide(L"Also in the game's settings menu, CONTROLS.")
                           : tr_fill(L"Also in the game's settings menu (%s), CONTROLS.", {key});
    }
    return head + L" " + tail;
}

namespace {

// A stick's two axes through the dead zone of its length.
void stick(int16_t ax, int16_t ay, int percent, double* x, double* y) {
    *x = std::clamp(ax / 32767.0, -1.0, 1.0);
    *y = std::clamp(ay / 32767.0, -1.0, 1.0);
    // The dead zone acts on the stick's length, and both axes are scaled by the same factor to
    // keep the direction. At 20 percent, x 0.12 and y 0.09 give length 0.15 and so read 0 on both.
    // The l <= d case also avoids dividing by zero at rest, and the length is capped at 1 because
    // a corner can reach about 1.41.
    const double l = std::sqrt(*x * *x + *y * *y), d = percent / 100.0;
    const double scale = l <= d ? 0.0 : input_dead_zone(float(std::min(l, 1.0)), float(d)) / l;
    *x *= scale;
    *y *= scale;
}

double zoned(double value, int percent) { return input_dead_zone(float(value), float(percent / 100.0)); }

// Finds an action by its exact ini name, letter case included; -1 means the set has no such
// action, and callers must test for it before indexing bindings.
int row_of(int set, const char* ini_name) {
    for (int r = 0; r < input_set_action_count(set); ++r)
        if (std::string(input_action_ini_name(set, r)) == ini_name) return r;
    return -1;
}

}  // namespace

std::wstring device_readout(const DeviceSnapshot& snapshot, bool sdl, int set, const InputBindingSet& working,
                            const InputBindingSet& other_wheel, const std::string& other_device_name,
                            const std::string& wheel1_name, const std::string& wheel2_name) {
    if (!sdl) return tr_wide(L"SDL3.dll is missing next to the launcher: no gamepads or wheels.");
    if (!is_wheel_set(set)) {
        const int p = pad_for_set(snapshot, set, wheel1_name, wheel2_name);
        if (p < 0) return tr_fill(L"No gamepad connected for %s.", {set_display_name(set)});
        const PadState& pad = snapshot.pads[size_t(p)];
        double lx, ly, rx, ry;
        stick(pad.axes[0], pad.axes[1], working.dead_zones[0], &lx, &ly);
        stick(pad.axes[2], pad.axes[3], working.dead_zones[1], &rx, &ry);
        // A trigger reading below zero counts as not pressed, and both triggers share dead zone 2.
        const double l2 = zoned(std::clamp(pad.axes[4] / 32767.0, 0.0, 1.0), working.dead_zones[2]);
        const double r2 = zoned(std::clamp(pad.axes[5] / 32767.0, 0.0, 1.0), working.dead_zones[2]);
        return tr_fill(L"%s\nLeft stick %s %s    Right stick %s %s    L2 %s    R2 %s",
                       {wide(pad.name.c_str()), format_number("%+.2f", lx), format_number("%+.2f", ly),
                        format_number("%+.2f", rx), format_number("%+.2f", ry), format_number("%.2f", l2),
                        format_number("%.2f", r2)});
    }
    const int w = wheel_for_set(snapshot, set, working, other_wheel, other_device_name);
    if (w < 0) return tr_fill(L"No wheel connected for %s.", {set_display_name(set)});
    const DeviceState& wheel = snapshot.devices[size_t(w)];
    // Bindings that name a device read the connected device of that name.
    std::vector<JoystickView> views(snapshot.devices.size());
    // The entries and the context keep pointers into views and pads, so these vectors get their
    // full size up front and must not grow or go away before the last evaluation.
    std::vector<GamepadState> pads(snapshot.devices.size());
    std::vector<InputDeviceEntry> entries(static_cast<size_t>(input_device_count()));
    for (size_t i = 0; i < snapshot.devices.size(); ++i) {
        const DeviceState& d = snapshot.devices[i];
        views[i] = JoystickView{std::clamp(int(d.button_count), 0, 128), std::clamp(int(d.axis_count), 0, 16),
                                std::clamp(int(d.hat_count), 0, 4), d.buttons, d.axes, d.hats};
        for (const PadState& p : snapshot.pads)
            if (p.id == d.id) {
                pads[i].buttons = p.buttons;
                std::copy(p.axes, p.axes + 6, pads[i].axes);
            }
    }
    for (size_t n = 0; n < entries.size(); ++n) {
        for (size_t i = 0; i < snapshot.devices.size(); ++i) {
            // Entry n stands for device number n + 1, as 0 means the set's own device. The first
            // connected device of that name is used; a device that is absent leaves its entry
            // without a joystick.
            if (!same_name(snapshot.devices[i].name, input_device_name(int(n + 1)))) continue;
            entries[n].joystick = &views[i];
            if (pad_by_id(snapshot, snapshot.devices[i].id)) entries[n].gamepad = &pads[i];
            break;
        }
    }
    InputEvalContext context;
    context.joystick = &views[size_t(w)];
    context.devices = entries.data();
    context.device_count = int(entries.size());
    // Reads an action as the larger of its two columns, so either binding works alone and both
    // together don't add up. A missing action reads 0.
    auto value = [&](const char* ini_name) {
        const int r = row_of(set, ini_name);
        if (r < 0) return 0.0;
        return double(std::max(input_map_eval(working.bindings[r][0], context), input_map_eval(working.bindings[r][1], context)));
    };
    const double s = value("SteerRight") - value("SteerLeft");
    // The dead zone is applied to the size of the steering and the sign is put back afterwards.
    // Right 0.2 and left 0.7 give s = -0.5, so 0.5 goes through the zone and the result is
    // negated.
    const double steering = (s < 0 ? -1 : 1) * zoned(std::abs(s), working.dead_zones[0]);
    const double gas = zoned(value("Gas"), working.dead_zones[1]), brake = zoned(value("Brake"), working.dead_zones[2]);
    const int clutch_row = row_of(set, "Clutch");
    // An unbound clutch shows "-" so that it can be told from a bound one at rest, which shows a
    // number.
    const bool clutch_set = clutch_row >= 0 && (working.bindings[clutch_row][0].kind || working.bindings[clutch_row][1].kind);
    const std::wstring clutch = clutch_set ? format_number("%.2f", zoned(value("Clutch"), working.dead_zones[3])) : L"-";
    return tr_fill(L"%s\nSteering %s    Gas %s    Brake %s    Clutch %s",
                   {wide(wheel.name.c_str()), format_number("%+.2f", steering), format_number("%.2f", gas),
                    format_number("%.2f", brake), clutch});
}

// The first entry is the automatic choice and has an empty device name. Of several devices with
// the saved name, the first is selected.
std::vector<Choice> device_choices(const DeviceSnapshot& snapshot, int set, const std::string& device_name, int* selected) {
    std::vector<Choice> list;
    list.push_back({set == 3 ? tr_wide(L"Automatic (the next wheel)") : tr_wide(L"Automatic (the first wheel)"), {}});
    int chosen = -1;
    for (const DeviceState& d : snapshot.devices) {
        if (plain_gamepad(d)) continue;
        if (chosen < 0 && !device_name.empty() && same_name(d.name, device_name)) chosen = int(list.size());
        list.push_back({d.is_wheel ? tr_fill(L"%s (wheel)", {wide(d.name.c_str())}) : wide(d.name.c_str()), d.name});
    }
    // A saved device that was not found gets an entry of its own at the end, so the list still
    // shows the setting. With two devices listed after the automatic entry, its index is 3.
    if (chosen < 0 && !device_name.empty()) {
        chosen = int(list.size());
        list.push_back({tr_fill(L"%s (not connected)", {wide(device_name.c_str())}), device_name});
    }
    if (selected) *selected = chosen < 0 ? 0 : chosen;
    return list;
}

// The larger movement decides the axis, with a tie going to horizontal, and its sign gives the
// direction. The needed distance grows with the display scale: 48 at 96 dpi, 72 at 144. At 96 dpi,
// dx 50 and dy -60 bind the vertical axis, direction -1. Below that distance out is left
// untouched.
bool movement_binding(int dx, int dy, int dpi, InputBinding* out) {
    const int reach = 48 * dpi / 96;
    const bool vertical = std::abs(dy) > std::abs(dx);
    const int d = vertical ? dy : dx;
    if (std::abs(d) < reach) return false;
    *out = input_binding_mouse_move(vertical ? 1 : 0, d > 0 ? 1 : -1);
    return true;
}

}  // namespace controls
