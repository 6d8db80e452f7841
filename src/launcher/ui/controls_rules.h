// The Controls page's rules without its window: the device snapshots the polling thread
// publishes, a new binding found by comparing snapshots, what each capture takes and what it
// binds, the refusals of a key already used, and the texts the page shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/settings/hotkeys.h"
#include "files/settings/input_map.h"

namespace controls {

struct DeviceState {
    uint32_t id = 0;
    std::string name;
    bool is_gamepad = false, is_wheel = false;
    int32_t button_count = 0, axis_count = 0, hat_count = 0;
    uint8_t buttons[128] = {};
    int16_t axes[16] = {};
    uint8_t hats[4] = {};
};

// The gamepad view of a device that is a gamepad and not a wheel.
struct PadState {
    uint32_t id = 0;
    std::string name;
    uint32_t buttons = 0;
    int16_t axes[6] = {};
};

struct DeviceSnapshot {
    std::vector<PadState> pads;
    std::vector<DeviceState> devices;
    uint32_t generation = 0;  // connections and disconnections seen
};

enum : int { k_sets = 7, k_rows_max = 29 };

inline bool is_wheel_set(int set) { return set == 2 || set == 3; }
inline bool is_shifter_set(int set) { return set == 5 || set == 6; }

// A device input found by a capture: the binding and where it came from.
struct Captured {
    bool found = false;
    InputBinding binding;
    bool from_pad = false;  // else a device (joystick) input
    uint32_t id = 0;
    std::string name;
};

// Compares the snapshot with the capture's baseline, which it updates: new devices join it,
// released buttons and hat directions are cleared in it. The first new input ends the scan.
Captured detect_device_input(DeviceSnapshot& baseline, const DeviceSnapshot& now);

// What a capture cell takes.
struct Takes {
    bool keys = false, mouse_buttons = false, wheel = false, movement = false, devices = false;
};
Takes mapping_takes(int set, int row, int column);

// The prompt on a capturing button; a non-empty prompt text replaces the standard one.
std::wstring mapping_prompt(int set, int row, int column, const std::wstring& prompt_text);
std::wstring hotkey_prompt(int column, const std::wstring& prompt_text);

// The devices a set reads, as indexes into the snapshot's lists (-1: none).
int wheel_for_set(const DeviceSnapshot& snapshot, int set, const InputBindingSet& working,
                  const InputBindingSet& other_wheel, const std::string& other_device_name);
int pad_for_set(const DeviceSnapshot& snapshot, int set, const std::string& wheel1_name, const std::string& wheel2_name);

// The 1-based number of a device name in the input map's list, the name added when new; 0 for
// an empty name or a full list.
uint8_t device_number_of(const std::string& name);

// The device number of a captured mapping binding. A wheel set without a device of its own may
// take the source as its device (the working copy's name changes; *set_device_taken is set).
InputBinding bind_mapping(const Captured& input, int set, InputBindingSet& working, const InputBindingSet& other_wheel,
                          const std::string& other_device_name, const DeviceSnapshot& snapshot,
                          bool* set_device_taken);
InputBinding bind_hotkey_device(const Captured& input);

// A key press in a mapping capture.
enum class KeyAnswer { pass, cancel, refuse, assign };
KeyAnswer mapping_key(const Takes& takes, int vk, const HotkeyKey keys[k_hotkey_count], std::wstring* prompt);

// Empty when the key or device binding may go to hotkey n; else the refusal's prompt.
std::wstring hotkey_key_refusal(int n, const HotkeyKey& key, const HotkeyKey keys[k_hotkey_count],
                                const InputBindingSet sets[k_sets]);
std::wstring hotkey_device_refusal(int n, const InputBinding& b, const InputBinding pads[k_hotkey_count]);

// Button texts: the binding's description, "-" for nothing bound.
std::wstring binding_text(const InputBinding& b);
std::wstring hotkey_key_text(const HotkeyKey& key);

// Page texts.
std::wstring set_display_name(int set);
std::wstring column_header(int sub_tab, int set, int column, bool sdl);  // column -1: the label column
std::wstring calibration_hint(int set, const HotkeyKey keys[k_hotkey_count]);
std::wstring device_readout(const DeviceSnapshot& snapshot, bool sdl, int set, const InputBindingSet& working,
                            const InputBindingSet& other_wheel, const std::string& other_device_name,
                            const std::string& wheel1_name, const std::string& wheel2_name);

struct Choice {
    std::wstring text;
    std::string name;  // empty: automatic
};
// The device chooser of a wheel set and the entry to select.
std::vector<Choice> device_choices(const DeviceSnapshot& snapshot, int set, const std::string& device_name, int* selected);

// Mouse movement in a capture that takes it: a movement binding once the cursor has gone far
// enough from where the capture started.
bool movement_binding(int dx, int dy, int dpi, InputBinding* out);

}  // namespace controls
