// The input map: seven binding sets (two controllers, two wheels, the debug camera, two
// H-shifters) read from and written to the shared settings file in a text form that the
// launcher shares, and the evaluation of one binding against the current input to 0..1.
#pragma once

#include <cstddef>
#include <cstdint>

struct InputBinding {
    uint8_t kind = 0;       // 0 none, 1 pad button, 2 pad axis, 3 joy button, 4 joy axis, 5 joy hat, 6 key, 7 wheel, 8 mouse move
    uint8_t code = 0;
    int8_t direction = 0;
    uint8_t device = 0;     // 0: the set's own device; else a number, from 1, into the device list
};
static_assert(sizeof(InputBinding) == 4, "a binding is 4 bytes");

inline bool operator==(const InputBinding& a, const InputBinding& b) {
    return a.kind == b.kind && a.code == b.code && a.direction == b.direction && a.device == b.device;
}

enum : int { k_input_set_count = 7, k_input_actions_max = 29, k_input_dead_zones_max = 4 };

struct InputBindingSet {
    InputBinding bindings[k_input_actions_max][2] = {};
    int32_t dead_zones[k_input_dead_zones_max] = {};
    char device_name[128] = {};  // wheel sets: empty for "auto"
    uint8_t as_controller = 0;   // wheel sets
};

// The gamepad state of the pad layer: 26 button bits, then left x, left y, right x, right y,
// left trigger, right trigger.
struct GamepadState {
    uint32_t buttons = 0;
    int16_t axes[6] = {};
};
static_assert(sizeof(GamepadState) == 16, "the gamepad state is 16 bytes");

struct JoystickView {
    int button_count = 0, axis_count = 0, hat_count = 0;
    const uint8_t* buttons = nullptr;
    const int16_t* axes = nullptr;
    const uint8_t* hats = nullptr;
};

struct InputDeviceEntry {
    const GamepadState* gamepad = nullptr;
    const JoystickView* joystick = nullptr;
};

struct InputEvalContext {
    const GamepadState* gamepad = nullptr;
    const JoystickView* joystick = nullptr;
    bool (*key_held)(int vk, void* user) = nullptr;
    void* key_user = nullptr;
    int wheel_bits = 0;  // 1 turned up, 2 turned down since the caller last looked
    const InputDeviceEntry* devices = nullptr;  // indexed by device number - 1
    int device_count = 0;
};

// Lookups by set number (set 0 for numbers above 6 unless said otherwise).
const char* input_set_ini_name(int set);      // empty above 6
const char* input_set_display_name(int set);  // empty above 6
int input_set_action_count(int set);
int input_set_dead_zone_count(int set);
const char* input_action_ini_name(int set, int action);
const char* input_action_label(int set, int action);
const char* input_dead_zone_ini_name(int set, int index);
const char* input_dead_zone_label(int set, int index);
// The rows in the order the Controls page lists them; gives the count.
int input_set_display_order(int set, int* out, int size);
void input_set_defaults(int set, InputBindingSet* out);

// Binding text without the device suffix.
bool input_binding_parse(const char* text, InputBinding* out);
void input_binding_format(const InputBinding& b, char* out, size_t size);
// With "@device" when the binding names a device.
void input_binding_text(const InputBinding& b, char* out, size_t size);
// One slot's text with an optional device suffix; adds a new device name to the list.
bool input_binding_read_slot(const char* text, InputBinding* out);
// Key names: the code of a written key name (0 when it fails), and the written name of a code.
int input_key_from_name(const char* name);
void input_key_name(int code, char* out, size_t size);

const char* input_device_name(int device);  // empty outside 1..count
// The 1-based number of a device name (case-blind), the name added when new; 0 for an empty
// name or when the list already holds 255.
uint8_t input_device_number(const char* name);
int input_device_count();

bool input_binding_is_axis(const InputBinding& b);
InputBinding input_binding_pack(int kind, int code, int direction);
inline InputBinding input_binding_button(int code) { return input_binding_pack(1, code, 0); }
inline InputBinding input_binding_axis(int code, int direction) { return input_binding_pack(2, code, direction); }
inline InputBinding input_binding_key(int code) { return input_binding_pack(6, code, 0); }
inline InputBinding input_binding_mouse_move(int code, int direction) { return input_binding_pack(8, code, direction); }
bool input_binding_capture_axis(bool joystick, int axis, int rest, int now, InputBinding* out);

float input_map_eval(const InputBinding& b, const InputEvalContext& context);
float input_dead_zone(float value, float dead_zone);

bool input_map_load_set(const char* path, int set, InputBindingSet* out);
bool input_map_save_set(const char* path, int set, const InputBindingSet& in);

// Process-wide map, read once at start.
void input_map_init(const char* settings_path);
const InputBindingSet& input_map_binding_set(int set);
int input_map_dead_zone(int set, int index);
void input_map_set_dead_zone(int set, int index, int percent);
bool input_map_wheel_as_controller(int wheel);
void input_map_set_wheel_input(int wheel, bool as_controller);

// The binding as shown to the user (translated), and with " on <device>" when it names one.
void input_binding_describe(const InputBinding& b, char* out, size_t size);
void input_binding_describe_on(const InputBinding& b, char* out, size_t size);
// The descriptions of the clutch's bindings in binding set 0..3, " / " between two; empty for
// none (and for other sets).
void clutch_mapping_text(int set, char* out, size_t size);
// The keyboard layout's own name of a key (UTF-8); the written key name where the system has
// none.
void input_key_display_name(int code, char* out, size_t size);
