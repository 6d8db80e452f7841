// The text form of one binding, shared with the launcher: parsing, writing, key names, and the
// device names that bindings add with an "@name" suffix.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <deque>

#include "files/settings/input_map.h"

namespace {

// The index in this table is the code stored in a kind 1 binding. Parsing, writing and the menu
// names in input_binding_describe.cpp rely on the same order, so a change here must be made there
// too.
const char* const k_buttons[26] = {"south", "east", "west", "north", "back", "guide", "start", "leftstick", "rightstick",
                                   "leftshoulder", "rightshoulder", "dpup", "dpdown", "dpleft", "dpright", "misc1",
                                   "paddle1", "paddle2", "paddle3", "paddle4", "touchpad", "misc2", "misc3", "misc4",
                                   "misc5", "misc6"};
// The index is the code of a kind 2 binding; k_axis_names holds two entries for each of these, in
// the same order.
const char* const k_axes[6] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};
// The index gives the bit kept as direction: "up" is 1 << 0 = 1 and "left" is 1 << 3 = 8.
const char* const k_hat_dirs[4] = {"up", "right", "down", "left"};
const char* const k_mouse_buttons[5] = {"left", "right", "middle", "x1", "x2"};
// Runs beside k_mouse_buttons. The codes skip 3, so they can't be worked out from the index: "x1"
// has index 3 but code 5.
const int k_mouse_codes[5] = {1, 2, 4, 5, 6};

struct NamedKey {
    const char* name;
    int code;
};
// Letters, digits and F1 to F24 are missing because the two key functions work them out by
// arithmetic. Names and codes must both stay unique here, as the table is searched in both
// directions.
const NamedKey k_named_keys[] = {
    {"Backspace", 0x08}, {"Tab", 0x09}, {"Enter", 0x0D}, {"Shift", 0x10}, {"Ctrl", 0x11}, {"Alt", 0x12},
    {"Pause", 0x13}, {"CapsLock", 0x14}, {"Escape", 0x1B}, {"Space", 0x20}, {"PageUp", 0x21}, {"PageDown", 0x22},
    {"End", 0x23}, {"Home", 0x24}, {"Left", 0x25}, {"Up", 0x26}, {"Right", 0x27}, {"Down", 0x28},
    {"PrintScreen", 0x2C}, {"Insert", 0x2D}, {"Delete", 0x2E}, {"LWin", 0x5B}, {"RWin", 0x5C}, {"Apps", 0x5D},
    {"Numpad0", 0x60}, {"Numpad1", 0x61}, {"Numpad2", 0x62}, {"Numpad3", 0x63}, {"Numpad4", 0x64},
    {"Numpad5", 0x65}, {"Numpad6", 0x66}, {"Numpad7", 0x67}, {"Numpad8", 0x68}, {"Numpad9", 0x69},
    {"NumpadMultiply", 0x6A}, {"NumpadAdd", 0x6B}, {"NumpadSeparator", 0x6C}, {"NumpadSubtract", 0x6D},
    {"NumpadDecimal", 0x6E}, {"NumpadDivide", 0x6F}, {"NumLock", 0x90}, {"ScrollLock", 0x91}, {"LShift", 0xA0},
    {"RShift", 0xA1}, {"LCtrl", 0xA2}, {"RCtrl", 0xA3}, {"LAlt", 0xA4}, {"RAlt", 0xA5}, {"Semicolon", 0xBA},
    {"Equals", 0xBB}, {"Comma", 0xBC}, {"Minus", 0xBD}, {"Period", 0xBE}, {"Slash", 0xBF}, {"Grave", 0xC0},
    {"LBracket", 0xDB}, {"Backslash", 0xDC}, {"RBracket", 0xDD}, {"Apostrophe", 0xDE}, {"Oem102", 0xE2},
};
static_assert(sizeof k_named_keys / sizeof k_named_keys[0] == 60, "sixty named keys");

// The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
bool same_text(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // Equal only when both texts ended together: "up" against "upper" stops at the terminator of
    // the first and fails here.
    return *a == *b;
}

// Whether text starts with prefix ignoring case; gives the rest.
const char* after_prefix(const char* text, const char* prefix) {
    // A text shorter than the prefix fails at its own terminator, so nothing is read past its end.
    for (; *prefix; ++text, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return nullptr;
    return text;
}

int find_name(const char* text, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
        if (same_text(text, names[i])) return i;
    return -1;
}

// A decimal number right at text (a digit first) no larger than max; gives the rest.
const char* read_number(const char* text, int max, int* out) {
    // Refuses an empty text, a sign or a blank, which strtol would have let through.
    if (!std::isdigit(static_cast<unsigned char>(*text))) return nullptr;
    long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        value = value * 10 + (*text++ - '0');
        // Tested after each digit, so a long run of digits stops before value can overflow. With
        // max 127, "128" fails at its third digit and out is left alone.
        if (value > max) return nullptr;
    }
    *out = static_cast<int>(value);
    // Text may follow the number; the caller decides whether that is allowed.
    return text;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

void put(char* out, size_t size, const char* text) {
    if (size) std::snprintf(out, size, "%s", text);
}

// Guards g_devices, which the three device functions below share.
std::mutex g_devices_lock;
// A deque keeps every name where it is while the list grows, so handed-out names stay valid.
std::deque<std::string> g_devices;

}  // namespace

// Gives the key code for a name, or 0 when there is none, so code 0 can't be named. The forms are
// tried in turn: one letter or digit, a function key, the table, then a hexadecimal code.
int input_key_from_name(const char* name) {
    if (!name || !*name) return 0;
    unsigned char c = static_cast<unsigned char>(name[0]);
    // The upper-case character is the code itself: "a" gives 65 and "7" gives 55. A lone "F" is
    // taken here as the letter, before the function keys are tried.
    if (!name[1] && std::isalnum(c)) return std::toupper(c);
    if ((c == 'F' || c == 'f') && name[1]) {
        int n = 0;
        const char* rest = read_number(name + 1, 24, &n);
        // F1 is 112 and F24 is 135. "F0" and "F25" fall through, match nothing further down and
        // end as 0.
        if (rest && !*rest && n >= 1) return 111 + n;
    }
    for (const NamedKey& k : k_named_keys)
        if (same_text(name, k.name)) return k.code;
    if (name[0] == '0' && (name[1] == 'x' || name[1] == 'X') && name[2]) {
        int value = 0;
        for (const char* p = name + 2; *p; ++p) {
            int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                    : std::isxdigit(static_cast<unsigned char>(*p)) ? std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10
                                                                    : -1;
            if (d < 0) return 0;
            value = value * 16 + d;
            // Checked at each digit, which bounds the value however long the text is: "0xFF"
            // passes, "0x100" is refused.
            if (value > 255) return 0;
        }
        return value >= 1 ? value : 0;
    }
    return 0;
}

void input_key_name(int code, char* out, size_t size) {
    char text[16];
    if ((code >= 65 && code <= 90) || (code >= 48 && code <= 57)) {
        std::snprintf(text, sizeof text, "%c", code);
    } else if (code >= 112 && code <= 135) {
        std::snprintf(text, sizeof text, "F%d", code - 111);
    } else {
        // The hexadecimal form is the fallback, replaced below when the table knows the code. It
        // keeps a nameless key readable by input_key_from_name: code 7 is written "0x07" and read
        // back as 7.
        std::snprintf(text, sizeof text, "0x%02X", code & 0xFF);
        for (const NamedKey& k : k_named_keys)
            if (k.code == code) std::snprintf(text, sizeof text, "%s", k.name);
    }
    put(out, size, text);
}

// The casts narrow without a check, so the caller must pass values that fit: code 0 to 255,
// direction -128 to 127. The device isn't set here; input_binding_read_slot adds it.
InputBinding input_binding_pack(int kind, int code, int direction) {
    InputBinding b;
    b.kind = static_cast<uint8_t>(kind);
    b.code = static_cast<uint8_t>(code);
    b.direction = static_cast<int8_t>(direction);
    return b;
}

bool input_binding_is_axis(const InputBinding& b) { return b.kind == 2 || b.kind == 4; }

// The result is reset first, so a failed parse leaves a default binding. Null, an empty text and
// "none" succeed with that same default, so only the return value tells an unbound slot from a bad
// one. The "@name" part must already be cut off.
bool input_binding_parse(const char* text, InputBinding* out) {
    *out = InputBinding{};
    if (!text || !*text || same_text(text, "none")) return true;
    const char* rest = nullptr;
    int n = 0;
    if ((rest = after_prefix(text, "button:"))) {
        n = find_name(rest, k_buttons, 26);
        if (n < 0) return false;
        *out = input_binding_pack(1, n, 0);
        return true;
    }
    if ((rest = after_prefix(text, "axis:"))) {
        size_t len = std::strlen(rest);
        // The sign is the last character, and the length test leaves at least one character for
        // the name. "axis:lefty-" gives code 1, direction -1.
        if (len < 2 || (rest[len - 1] != '+' && rest[len - 1] != '-')) return false;
        std::string name(rest, len - 1);
        n = find_name(name.c_str(), k_axes, 6);
        if (n < 0) return false;
        *out = input_binding_pack(2, n, rest[len - 1] == '+' ? 1 : -1);
        return true;
    }
    if ((rest = after_prefix(text, "joy:button"))) {
        rest = read_number(rest, 127, &n);
        // The number must end the text: "joy:button12" is taken, "joy:button12x" is not.
        if (!rest || *rest) return false;
        *out = input_binding_pack(3, n, 0);
        return true;
    }
    if ((rest = after_prefix(text, "joy:axis"))) {
        rest = read_number(rest, 15, &n);
        if (!rest || (*rest != '+' && *rest != '-')) return false;
        int sign = *rest == '+' ? 1 : -1;
        // A bare sign is half an axis, and "full" doubles it: "joy:axis2-" gives direction -1,
        // "joy:axis2-full" gives -2.
        if (!rest[1]) *out = input_binding_pack(4, n, sign);
        else if (same_text(rest + 1, "full")) *out = input_binding_pack(4, n, 2 * sign);
        else return false;
        return true;
    }
    if ((rest = after_prefix(text, "joy:hat"))) {
        rest = read_number(rest, 3, &n);
        if (!rest) return false;
        // The direction's name follows the number with nothing between: "joy:hat0left" gives hat
        // 0, direction 8.
        int d = find_name(rest, k_hat_dirs, 4);
        if (d < 0) return false;
        *out = input_binding_pack(5, n, 1 << d);
        return true;
    }
    if ((rest = after_prefix(text, "key:"))) {
        int code = input_key_from_name(rest);
        if (!code) return false;
        *out = input_binding_key(code);
        return true;
    }
    if ((rest = after_prefix(text, "mouse:"))) {
        n = find_name(rest, k_mouse_buttons, 5);
        // Mouse buttons go in as key codes, so "mouse:x1" is made the same way as a key with code
        // 5. The wheel and movement have kinds of their own.
        if (n >= 0) *out = input_binding_key(k_mouse_codes[n]);
        else if (same_text(rest, "wheelup")) *out = input_binding_pack(7, 0, 1);
        else if (same_text(rest, "wheeldown")) *out = input_binding_pack(7, 0, -1);
        else if (same_text(rest, "moveleft")) *out = input_binding_mouse_move(0, -1);
        else if (same_text(rest, "moveright")) *out = input_binding_mouse_move(0, 1);
        else if (same_text(rest, "moveup")) *out = input_binding_mouse_move(1, -1);
        else if (same_text(rest, "movedown")) *out = input_binding_mouse_move(1, 1);
        else return false;
        return true;
    }
    return false;
}

// The reverse of input_binding_parse. A kind outside the switch gives an empty text rather than
// "none", which parses back as unbound all the same.
void input_binding_format(const InputBinding& b, char* out, size_t size) {
    char text[64] = "";
    char sign = b.direction < 0 ? '-' : '+';
    switch (b.kind) {
    case 1: std::snprintf(text, sizeof text, "button:%s", b.code <= 25 ? k_buttons[b.code] : "?"); break;
    case 2: std::snprintf(text, sizeof text, "axis:%s%c", b.code <= 5 ? k_axes[b.code] : "?", sign); break;
    case 3: std::snprintf(text, sizeof text, "joy:button%d", b.code); break;
    case 4:
        std::snprintf(text, sizeof text, "joy:axis%d%c%s", b.code, sign, b.direction == 2 || b.direction == -2 ? "full" : "");
        break;
    case 5:
        for (int d = 0; d < 4; ++d)
            if (b.direction == (1 << d)) std::snprintf(text, sizeof text, "joy:hat%d%s", b.code, k_hat_dirs[d]);
        break;
    case 6: {
        // Mouse buttons are tried first because they share kind 6 with the keys; a text still
        // empty after the loop means the code belongs to a key.
        for (int i = 0; i < 5; ++i)
            if (b.code == k_mouse_codes[i]) std::snprintf(text, sizeof text, "mouse:%s", k_mouse_buttons[i]);
        if (!text[0]) {
            char key[16];
            input_key_name(b.code, key, sizeof key);
            std::snprintf(text, sizeof text, "key:%s", key);
        }
        break;
    }
    case 7: std::snprintf(text, sizeof text, "mouse:%s", b.direction > 0 ? "wheelup" : "wheeldown"); break;
    case 8:
        std::snprintf(text, sizeof text, "mouse:%s",
                      b.code == 1 ? (b.direction < 0 ? "moveup" : "movedown") : (b.direction < 0 ? "moveleft" : "moveright"));
        break;
    default: break;
    }
    put(out, size, text);
}

void input_binding_text(const InputBinding& b, char* out, size_t size) {
    char text[64];
    input_binding_format(b, text, sizeof text);
    const char* device = input_device_name(b.device);
    // The suffix is added only when there is a device with a known name and a binding to attach it
    // to, so the text never ends in a bare "@".
    if (b.device && text[0] && *device) {
        std::string full = std::string(text) + "@" + device;
        put(out, size, full.c_str());
    } else {
        put(out, size, text);
    }
}

// Reads one slot such as "button:south @ Pad", with blanks allowed around both parts. A failure
// leaves out as a default binding, because the result is built in b and copied at the end.
bool input_binding_read_slot(const char* text, InputBinding* out) {
    *out = InputBinding{};
    std::string slot(text ? text : "");
    if (slot.size() > 255) slot.resize(255);
    // The first "@" divides the slot, so a device name may contain another. Without one, at is
    // npos and substr takes the whole text.
    size_t at = slot.find('@');
    std::string binding = trim(slot.substr(0, at));
    InputBinding b;
    if (!input_binding_parse(binding.c_str(), &b)) return false;
    // Only kinds 1 to 5 keep a device. For keys and the mouse the name is ignored and takes up no
    // number.
    if (at != std::string::npos && b.kind != 0 && b.kind < 6) {
        std::string name = trim(slot.substr(at + 1));
        if (!name.empty()) {
            b.device = input_device_number(name.c_str());
            // The name isn't empty here, so 0 means that the list is full.
            if (!b.device) return false;
        }
    }
    *out = b;
    return true;
}

// Finds the name's number, adding the name when it is new. Numbers start at 1, as 0 stands for no
// device, and stop at 255, the largest a uint8_t holds. Case is ignored and the first spelling is
// kept. They follow the order of first use, so it is the name that must be saved.
uint8_t input_device_number(const char* name) {
    if (!name || !*name) return 0;
    std::lock_guard<std::mutex> hold(g_devices_lock);
    size_t i = 0;
    while (i < g_devices.size() && !same_text(g_devices[i].c_str(), name)) ++i;
    if (i == g_devices.size()) {
        if (g_devices.size() >= 255) return 0;
        g_devices.push_back(name);
    }
    return static_cast<uint8_t>(i + 1);
}

const char* input_device_name(int device) {
    std::lock_guard<std::mutex> hold(g_devices_lock);
    // An unknown number, 0 included, gives an empty string and not null, so callers can use the
    // result unchecked.
    return device >= 1 && device <= static_cast<int>(g_devices.size()) ? g_devices[device - 1].c_str() : "";
}

int input_device_count() {
    std::lock_guard<std::mutex> hold(g_devices_lock);
    return static_cast<int>(g_devices.size());
}
