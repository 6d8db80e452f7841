// The hotkey table, its Hotkeys section in the settings file, and key matching.
#include "files/settings/hotkeys.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log/log.h"
#include "files/settings/ini_file.h"
#include "files/settings/input_map_internal.h"
#include "files/settings/settings_reading.h"

namespace {

// One hotkey's fixed facts: its name in the settings file, its menu label and its defaults. A
// panel_only hotkey takes no part in the clash checks that move or drop keys.
struct Row {
    const char* key;
    const char* label;
    HotkeyKey default_key;
    const char* default_pad;
    bool panel_only;
};

// The place in this table is the hotkey's number n everywhere, so g_keys, g_pads and k_system_menu
// depend on the order. The key columns are code, ctrl, alt, shift: {0x79, 1, 0, 0} is the same key
// as {0x79, 0, 0, 0} with Ctrl held, and the two do not clash.
const Row k_rows[k_hotkey_count] = {
    {"SettingsMenu", "Settings menu", {0x71, 0, 0, 0}, "", false},
    {"SystemMenu", "Esc menu", {0x1B, 0, 0, 0}, "", false},
    {"FrameMonitor", "Frame time monitor", {0x72, 0, 0, 0}, "", false},
    {"Fullscreen", "Windowed / full screen", {0x0D, 0, 1, 0}, "", false},
    {"Pause", "Pause / next tick", {0x74, 0, 0, 0}, "", false},
    {"Resume", "Resume", {0x75, 0, 0, 0}, "", false},
    {"FlickerCapture", "Flicker capture (debug)", {0x77, 0, 0, 0}, "", false},
    {"Trace", "Draw trace (debug)", {0x78, 0, 0, 0}, "", false},
    {"DebugCamera", "Debug camera (in a race)", {0x76, 0, 0, 0}, "", false},
    {"SongMenu", "Song changer (in a race)", {0x4D, 0, 0, 0}, "button:back", false},
    {"PreviousSong", "Previous song (song changer)", {0xBC, 0, 0, 0}, "button:dpup", false},
    {"NextSong", "Next song (song changer)", {0xBE, 0, 0, 0}, "button:dpdown", false},
    {"FrameCapture", "Frame capture (debug)", {0x7A, 0, 0, 0}, "", false},
    {"CalibrationUp", "Calibration: previous axis", {0x26, 0, 0, 0}, "", true},
    {"CalibrationDown", "Calibration: next axis", {0x28, 0, 0, 0}, "", true},
    {"CalibrationLeft", "Calibration: step down", {0x25, 0, 0, 0}, "", true},
    {"CalibrationRight", "Calibration: step up", {0x27, 0, 0, 0}, "", true},
    {"CalibrationSave", "Calibration: save", {0x73, 0, 0, 0}, "", true},
    {"CalibrationCancel", "Calibration: cancel", {0x2E, 0, 0, 0}, "", true},
    {"CalibrationReset", "Calibration: axis to 0", {0x30, 0, 0, 0}, "", true},
    {"TextureMenu", "Texture replacement menu", {0x79, 0, 0, 0}, "", false},
    {"TextureRefresh", "Refresh replacement textures", {0x79, 1, 0, 0}, "", false},
    {"TextureToggle", "Replacement textures on / off", {0x7B, 0, 0, 0}, "", false},
    {"Screenshot", "Screenshot", {0x70, 0, 0, 0}, "", false},
};

// The bindings in force, by hotkey number. hotkeys_read replaces them; saving to the file does
// not.
HotkeyKey g_keys[k_hotkey_count];
InputBinding g_pads[k_hotkey_count];
// Until the file is read, the table's defaults hold.
bool g_defaults_set = [] {
    // Runs while the program's statics are set up. It must stay below g_keys and g_pads, since
    // statics of one file are initialised in order and a later one could overwrite these values.
    for (int n = 0; n < k_hotkey_count; ++n) {
        g_keys[n] = k_rows[n].default_key;
        input_binding_parse(k_rows[n].default_pad, &g_pads[n]);
    }
    return true;
}();

bool in_range(int n) { return n >= 0 && n < k_hotkey_count; }

// Whether any binding set's keyboard slot (slot 0 of the H-shifters) uses this key.
bool key_used_by_sets(const InputBindingSet sets[7], int code) {
    for (int set = 0; set < 7; ++set) {
        // Sets 5 and 6 keep their key in slot 0, the others in slot 1.
        int slot = set >= 5 ? 0 : 1;
        for (int a = 0; a < input_set_action_count(set); ++a) {
            const InputBinding& b = sets[set].bindings[a][slot];
            if (b.kind == 6 && b.code == code) return true;
        }
    }
    return false;
}

}  // namespace

// These getters accept any number: one outside the table gives an empty binding, an empty text or
// false, so callers need no range check of their own.
HotkeyKey hotkey_binding(int n) { return in_range(n) ? g_keys[n] : HotkeyKey{}; }
InputBinding hotkey_pad_binding(int n) { return in_range(n) ? g_pads[n] : InputBinding{}; }
HotkeyKey hotkey_default_key(int n) { return in_range(n) ? k_rows[n].default_key : HotkeyKey{}; }
InputBinding hotkey_default_pad(int n) {
    InputBinding b;
    // The default is kept as text and parsed on each call; for a number outside the table the
    // binding stays empty.
    if (in_range(n)) input_binding_parse(k_rows[n].default_pad, &b);
    return b;
}
const char* hotkey_ini_name(int n) { return in_range(n) ? k_rows[n].key : ""; }
const char* hotkey_label(int n) { return in_range(n) ? k_rows[n].label : ""; }
bool hotkey_panel_only(int n) { return in_range(n) && k_rows[n].panel_only; }

bool hotkey_matches(int n, int key, bool ctrl, bool alt, bool shift) {
    if (!in_range(n)) return false;
    const HotkeyKey& k = g_keys[n];
    // Modifiers must match exactly, not just be included: with Ctrl held, 0x79 matches the {0x79,
    // 1, 0, 0} binding and not the plain one. The test for code 0 keeps an unbound hotkey from
    // matching a key of 0.
    return k.code != 0 && k.code == key && (k.ctrl != 0) == ctrl && (k.alt != 0) == alt && (k.shift != 0) == shift;
}

// Modifiers come first, each with a plus sign, which is the form hotkey_parse_key takes apart
// again. Text that does not fit is cut, but still ends with a zero.
void hotkey_binding_text(const HotkeyKey& key, char* out, size_t size) {
    if (!size) return;
    if (!key.code) {
        std::snprintf(out, size, "none");
        return;
    }
    char name[16];
    input_key_name(key.code, name, sizeof name);
    std::snprintf(out, size, "%s%s%s%s", key.ctrl ? "Ctrl+" : "", key.alt ? "Alt+" : "", key.shift ? "Shift+" : "", name);
}

void hotkey_text(int n, char* out, size_t size) { hotkey_describe(hotkey_binding(n), out, size); }

void hotkey_describe(const HotkeyKey& key, char* out, size_t size) {
    if (!size) return;
    if (!key.code) {
        out[0] = '\0';
    } else if (key.code == 27) {
        std::snprintf(out, size, "%s%s%sEsc", key.ctrl ? "Ctrl+" : "", key.alt ? "Alt+" : "", key.shift ? "Shift+" : "");
    } else {
        hotkey_binding_text(key, out, size);
    }
}

// The output is cleared first, so after a failure it holds no key and a caller that wants a
// default must put it back. Null, blank text and "none" succeed with no key. Modifiers may come in
// any order, and repeating one changes nothing.
bool hotkey_parse_key(const char* text, HotkeyKey* out) {
    *out = HotkeyKey{};
    std::string t(text ? text : "");
    if (t.size() > 63) t.resize(63);
    t = input_text_trim(t);
    if (t.empty() || input_text_same(t, "none")) return true;
    HotkeyKey key;
    size_t plus;
    // A plus sign at the very end is not a separator: "Ctrl++" gives Ctrl and then "+", which goes
    // to the name lookup as the key.
    while ((plus = t.find('+')) != std::string::npos && plus + 1 < t.size()) {
        std::string mod = input_text_trim(t.substr(0, plus));
        if (input_text_same(mod, "Ctrl") || input_text_same(mod, "Control")) key.ctrl = 1;
        else if (input_text_same(mod, "Alt")) key.alt = 1;
        else if (input_text_same(mod, "Shift")) key.shift = 1;
        else return false;
        t = t.substr(plus + 1);
    }
    int code = input_key_from_name(input_text_trim(t).c_str());
    // A modifier alone or a mouse button is no hotkey.
    if (code < 1 || code > 255 || code == 0x10 || code == 0x11 || code == 0x12 || (code >= 0xA0 && code <= 0xA5) ||
        code == 1 || code == 2 || code == 4 || code == 5 || code == 6)
        return false;
    // The check above keeps the code within 1 to 255, so it fits the byte.
    key.code = static_cast<uint8_t>(code);
    *out = key;
    return true;
}

// Either output may be null. The one buffer serves both texts because each is copied before the
// next is written.
void hotkey_file_texts(int n, std::string* key_text, std::string* pad_text) {
    char text[300];
    hotkey_binding_text(hotkey_binding(n), text, sizeof text);
    if (key_text) *key_text = text;
    input_binding_text(hotkey_pad_binding(n), text, sizeof text);
    if (pad_text) *pad_text = text;
}

// Writes the given bindings, not the current ones, and leaves the current ones alone; they change
// when hotkeys_read runs.
bool input_map_save_hotkeys(const char* path, int n, const HotkeyKey& key, const InputBinding& pad) {
    if (!in_range(n)) return false;
    char key_text[64], pad_text[300];
    hotkey_binding_text(key, key_text, sizeof key_text);
    input_binding_text(pad, pad_text, sizeof pad_text);
    // The semicolon is written even when the pad text is empty, so reading the line back counts
    // the controller half as given and does not bring in the table's default.
    std::string line = std::string(key_text) + ";" + pad_text;
    return ini_write_string(path, "Hotkeys", k_rows[n].key, line.c_str());
}

namespace {

// Must stay the place of the "SystemMenu" row in k_rows.
constexpr int k_system_menu = 1;

// Compares the modifier bytes as they are, which works because the table and the parser store only
// 0 or 1.
bool same_key(const HotkeyKey& a, const HotkeyKey& b) {
    return a.code == b.code && a.ctrl == b.ctrl && a.alt == b.alt && a.shift == b.shift;
}

std::string key_text(const HotkeyKey& key) {
    char text[64];
    hotkey_binding_text(key, text, sizeof text);
    return text;
}

// A hotkey's two bindings for the log: "none" for a missing one.
std::string line_text(const HotkeyKey& key, const InputBinding& pad) {
    char text[300];
    input_binding_text(pad, text, sizeof text);
    // The key part already reads "none" when missing; only the pad part needs the word filled in.
    return key_text(key) + ";" + (text[0] ? text : "none");
}

// The system menu is the way out of the game (in full screen the only one): it always has a key,
// and a hotkey that would take that key first gives it up.
void keep_system_menu_key(const std::string& read) {
    const Row& row = k_rows[k_system_menu];
    // This comes first, so that the clash check below compares against the key the menu really
    // ends up with.
    if (!g_keys[k_system_menu].code) {
        g_keys[k_system_menu] = row.default_key;
        settings_replaced("Hotkeys", row.key, read, "leaves the system menu without a key",
                          line_text(g_keys[k_system_menu], g_pads[k_system_menu]));
    }
    const HotkeyKey system = g_keys[k_system_menu];
    for (int n = 0; n < k_hotkey_count; ++n) {
        if (n == k_system_menu || k_rows[n].panel_only || !same_key(g_keys[n], system)) continue;
        // The loser goes back to its own default if that is free. If FrameMonitor was set to 0x1B,
        // the system menu's key, it returns to 0x72, unless another hotkey holds 0x72; then it has
        // none.
        HotkeyKey instead = k_rows[n].default_key;
        // The system menu and the panel-only hotkeys are compared too, so the default cannot bring
        // back the clash with the system menu. The loop ends once the key is dropped, since no key
        // needs no more checks.
        for (int other = 0; other < k_hotkey_count && instead.code; ++other) {
            if (other != n && same_key(g_keys[other], instead)) instead = HotkeyKey{};
        }
        const std::string was = key_text(g_keys[n]);
        g_keys[n] = instead;
        settings_replaced("Hotkeys", k_rows[n].key, was, "is the system menu's key", line_text(g_keys[n], g_pads[n]));
    }
}

}  // namespace

// Reads each row by itself, then settles clashes with the system menu once all keys are known. A
// line has the form "key;pad"; without a semicolon the controller binding is the table's default.
// A refused half is replaced and logged, while the other half is kept.
void hotkeys_read(const char* path) {
    // The control sets are loaded at most once per call, and only when some hotkey is absent and
    // needs the comparison.
    bool sets_read = false;
    // The storage outlives the call, but sets_read starts false each time, so old contents are
    // never used. Two calls at once would share it.
    static InputBindingSet sets[7];
    std::string system_read = "(absent)";
    for (int n = 0; n < k_hotkey_count; ++n) {
        const Row& row = k_rows[n];
        // The default is a character no ordinary line holds, which tells an absent line from an
        // empty one: absent means the defaults, empty means no key.
        std::string value = ini_read_string(path, "Hotkeys", row.key, "\x01", 400);
        HotkeyKey key = row.default_key;
        InputBinding pad;
        bool has_pad_text = false;
        std::string pad_text, refused;
        if (value != "\x01") {
            size_t split = value.find(';');
            // Without a semicolon, split is npos and this takes the whole value.
            // "none;button:back" gives no key and the pad text "button:back".
            const std::string text = value.substr(0, split);
            if (!hotkey_parse_key(text.c_str(), &key)) {
                // The failed parse has cleared the key, so the default is set again.
                key = row.default_key;
                refused = "has " + input_text_trim(text) + ", which is no key for a hotkey";
            }
            if (split != std::string::npos) {
                has_pad_text = true;
                pad_text = value.substr(split + 1);
            }
            if (n == k_system_menu) system_read = value;
        } else if (n == k_system_menu) {
            if (!sets_read) {
                for (int set = 0; set < 7; ++set) input_map_load_set(path, set, &sets[set]);
                sets_read = true;
            }
            // The clash is only logged here; the key keeps its default.
            if (key_used_by_sets(sets, row.default_key.code)) {
                log_printf("settings: [Hotkeys] the system menu keeps %s, which a control uses too: the system menu "
                           "must have a key",
                           key_text(row.default_key).c_str());
            }
        } else if (!row.panel_only && n != k_system_menu && row.default_key.code && !row.default_key.ctrl &&
                   !row.default_key.alt && !row.default_key.shift) {
            // An absent hotkey gives way to a control that uses its default key; the system
            // menu does not (it must have a key).
            if (!sets_read) {
                for (int set = 0; set < 7; ++set) input_map_load_set(path, set, &sets[set]);
                sets_read = true;
            }
            // If a control uses 0x4D and the file has no SongMenu line, SongMenu gets no key but
            // keeps its "button:back" default. A hotkey with its own line is not checked against
            // the controls.
            if (key_used_by_sets(sets, row.default_key.code)) key = HotkeyKey{};
        }
        if (has_pad_text) {
            // Kind 6 is a keyboard key, which belongs in the first half of the line, so it and
            // higher kinds are refused here.
            if (!input_binding_read_slot(pad_text.c_str(), &pad) || pad.kind >= 6) {
                pad = InputBinding{};
                // When both halves are refused, the key's reason is the one logged; the
                // replacement text shows both halves.
                if (refused.empty()) refused = "has " + input_text_trim(pad_text) + ", which is no controller input";
            }
        } else {
            input_binding_parse(row.default_pad, &pad);
        }
        g_keys[n] = key;
        g_pads[n] = pad;
        if (!refused.empty()) settings_replaced("Hotkeys", row.key, value, refused, line_text(key, pad));
    }
    // Must follow the loop: a hotkey's replacement key depends on what all the others hold.
    keep_system_menu_key(system_read);
}

bool hotkeys_have_pad_bindings() {
    for (const InputBinding& b : g_pads)
        if (b.kind) return true;
    return false;
}

void hotkeys_pad_pass(HotkeyPadWatch* watch, float (*value_of)(const InputBinding& b, void* user), void* user,
                      void (*post)(int n, void* user)) {
    // Returns without setting ran, so if the first controller binding appears later, the first
    // pass that sees it still only records.
    if (!hotkeys_have_pad_bindings()) return;
    for (int n = 0; n < k_hotkey_count; ++n) {
        if (!g_pads[n].kind) continue;
        // Half travel counts as pressed. After a first pass at 0.2, the values 0.8, 0.9, 0.1, 0.6
        // post at 0.8 and at 0.6: holding does not repeat, and letting go arms it again.
        bool pressed = value_of(g_pads[n], user) >= 0.5f;
        if (pressed && !watch->pressed[n] && watch->ran) post(n, user);
        watch->pressed[n] = pressed;
    }
    // Set after the loop, so the first pass records the state of all bound hotkeys without posting
    // any.
    watch->ran = true;
}
