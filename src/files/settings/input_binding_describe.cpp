// Bindings described for menus, in the interface's language.
#include <cstdio>
#include <string>

#include "base/ui_text/ui_text.h"
#include "files/settings/input_map.h"

namespace {

// Indexed by the code of a kind 1 binding, so the order must stay that of k_buttons in
// input_binding_text.cpp.
const char* const k_button_names[26] = {
    "South (A / Cross)", "East (B / Circle)", "West (X / Square)", "North (Y / Triangle)", "Back / Share", "Guide",
    "Start / Options", "Left stick click", "Right stick click", "Left shoulder (LB / L1)", "Right shoulder (RB / R1)",
    "D-pad up", "D-pad down", "D-pad left", "D-pad right", "Misc (Share / Mic)", "Right paddle 1", "Left paddle 1",
    "Right paddle 2", "Left paddle 2", "Touchpad", "Misc 2", "Misc 3", "Misc 4", "Misc 5", "Misc 6"};
// Two names for each axis code, the negative direction first: code 4 with direction 1 gives 4 * 2
// + 1 = 9, "Left trigger (LT / L2)".
const char* const k_axis_names[12] = {"Left stick left", "Left stick right", "Left stick up", "Left stick down",
                                      "Right stick left", "Right stick right", "Right stick up", "Right stick down",
                                      "Left trigger -", "Left trigger (LT / L2)", "Right trigger -",
                                      "Right trigger (RT / R2)"};

void describe_put(char* out, size_t size, const std::string& text) {
    if (size) std::snprintf(out, size, "%s", text.c_str());
}

}  // namespace

// The text starts empty and stays so for a kind the switch doesn't know or a hat direction that
// matches no name; callers take an empty text as nothing to show.
void input_binding_describe(const InputBinding& b, char* out, size_t size) {
    char text[256] = "";
    switch (b.kind) {
    case 1: std::snprintf(text, sizeof text, "%s", ui_text_tr(b.code <= 25 ? k_button_names[b.code] : "?")); break;
    case 2:
        std::snprintf(text, sizeof text, "%s", ui_text_tr(b.code <= 5 ? k_axis_names[b.code * 2 + (b.direction < 0 ? 0 : 1)] : "?"));
        break;
    // Here the translated text is itself the format, so a translation must keep the same
    // conversions in the same order as the arguments.
    case 3: std::snprintf(text, sizeof text, ui_text_tr("Button %d"), b.code); break;
    case 4:
        // A direction of 2 or -2 means the whole travel of the axis, and the rest end named is the
        // opposite one: 2 rests at "-". 1 and -1 mean one half.
        if (b.direction == 2 || b.direction == -2)
            std::snprintf(text, sizeof text, ui_text_tr("Axis %d (whole, at rest %s)"), b.code, b.direction == 2 ? "-" : "+");
        else
            std::snprintf(text, sizeof text, ui_text_tr("Axis %d %c"), b.code, b.direction < 0 ? '-' : '+');
        break;
    case 5: {
        const char* names[4] = {"Hat %d up", "Hat %d right", "Hat %d down", "Hat %d left"};
        // The direction is a single bit: 1 up, 2 right, 4 down, 8 left.
        for (int d = 0; d < 4; ++d)
            if (b.direction == (1 << d)) std::snprintf(text, sizeof text, ui_text_tr(names[d]), b.code);
        break;
    }
    case 6: {
        const int codes[5] = {1, 2, 4, 5, 6};
        const char* names[5] = {"Mouse left", "Mouse right", "Mouse middle", "Mouse X1", "Mouse X2"};
        for (int i = 0; i < 5; ++i)
            if (b.code == codes[i]) std::snprintf(text, sizeof text, "%s", ui_text_tr(names[i]));
        // Kind 6 holds keys and mouse buttons alike; a code that matched no mouse button is named
        // as a key.
        if (!text[0]) input_key_display_name(b.code, text, sizeof text);
        break;
    }
    case 7: std::snprintf(text, sizeof text, "%s", ui_text_tr(b.direction > 0 ? "Mouse wheel up" : "Mouse wheel down")); break;
    case 8:
        std::snprintf(text, sizeof text, "%s",
                      ui_text_tr(b.code == 1 ? (b.direction < 0 ? "Mouse move up" : "Mouse move down")
                                             : (b.direction < 0 ? "Mouse move left" : "Mouse move right")));
        break;
    default: break;
    }
    describe_put(out, size, text);
}

void input_binding_describe_on(const InputBinding& b, char* out, size_t size) {
    char text[256];
    input_binding_describe(b, text, sizeof text);
    // Device 0 means no particular device, and an empty description gets no device name either, so
    // that an unbound slot stays empty.
    if (b.device && text[0]) {
        char full[512];
        std::snprintf(full, sizeof full, ui_text_tr("%s on %s"), text, input_device_name(b.device));
        describe_put(out, size, full);
    } else {
        describe_put(out, size, text);
    }
}

void clutch_mapping_text(int set, char* out, size_t size) {
    // Checked before the terminator is written, since a buffer of size 0 has no room even for
    // that. From there on, an early return leaves an empty string.
    if (size == 0) return;
    out[0] = '\0';
    if (set < 0 || set > 3) return;
    int action = -1;
    for (int a = 0; a < input_set_action_count(set); ++a)
        if (std::string(input_action_ini_name(set, a)) == "Clutch") action = a;
    if (action < 0) return;
    std::string text;
    for (const InputBinding& b : input_map_binding_set(set).bindings[action]) {
        char one[512];
        input_binding_describe_on(b, one, sizeof one);
        // Empty slots are skipped, and the separator goes in only once there is text before it, so
        // a binding in the second slot alone shows without a leading " / ".
        if (!one[0]) continue;
        text += (text.empty() ? "" : " / ") + std::string(one);
    }
    describe_put(out, size, text);
}
