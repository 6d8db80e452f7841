// Hotkey hints, with the connected controller's own face-button labels.
#include "devices/pads/hotkey_hint.h"

#include "base/ui_text/ui_text.h"
#include "devices/pads/gamepad.h"

std::string hotkey_describe(const HotkeyKey& key) {
    // Code 0 stands for no key, and the empty string lets hotkey_hint drop the key part.
    if (!key.code) return std::string();
    char name[128];
    input_key_display_name(key.code, name, sizeof name);
    // Modifiers come in a fixed order, so Ctrl and Shift held with a key named F5 give
    // "Ctrl+Shift+F5".
    return std::string(key.ctrl ? "Ctrl+" : "") + (key.alt ? "Alt+" : "") + (key.shift ? "Shift+" : "") + name;
}

std::string hotkey_hint_button(const InputBinding& pad) {
    static const char* const names[15] = {"CROSS", "CIRCLE", "SQUARE", "TRIANGLE", "SELECT", "GUIDE", "START", "L3",
                                          "R3",    "L1",     "R1",     "UP",       "DOWN",   "LEFT",  "RIGHT"};
    if (pad.kind == 1 && pad.code < 15) {
        const char* labels[5];
        gamepad_button_labels(labels);
        // Codes 0 to 3 and 5 take the connected controller's labels, the last from slot 4; the
        // rest use the fixed table, so code 9 gives "L1".
        const char* name = pad.code <= 3 ? labels[pad.code] : pad.code == 5 ? labels[4] : names[pad.code];
        return ui_text_tr(name);
    }
    if (pad.kind == 2 && pad.code == 4) return "L2";
    if (pad.kind == 2 && pad.code == 5) return "R2";
    InputBinding plain = pad;
    plain.device = 0;
    char text[256];
    input_binding_describe(plain, text, sizeof text);
    return text;
}

std::string hotkey_hint_button_text(int n) { return hotkey_hint_button(hotkey_pad_binding(n)); }
std::string hotkey_hint_key_text(int n) { return hotkey_describe(hotkey_binding(n)); }

std::string hotkey_hint(int n, const char* text) {
    std::string button = hotkey_hint_button_text(n), key = hotkey_hint_key_text(n);
    // Button "L1" and key "F5" give "L1 (F5)"; with just one bound, it stands without parentheses.
    std::string combined = key.empty() ? button : button.empty() ? key : button + " (" + key + ")";
    // With neither bound the result is empty even when text is given.
    return combined.empty() ? std::string() : combined + " " + (text ? text : "");
}
