// The edition's own hotkeys: a keyboard binding with modifiers and an optional controller
// binding each, read from the Hotkeys section of the settings file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/settings/input_map.h"

enum : int { k_hotkey_count = 24 };

struct HotkeyKey {
    uint8_t code = 0;  // virtual-key code, 0 = no key
    uint8_t ctrl = 0, alt = 0, shift = 0;
};
static_assert(sizeof(HotkeyKey) == 4, "a key binding is 4 bytes");

HotkeyKey hotkey_binding(int n);
InputBinding hotkey_pad_binding(int n);
HotkeyKey hotkey_default_key(int n);
InputBinding hotkey_default_pad(int n);
const char* hotkey_ini_name(int n);
const char* hotkey_label(int n);
bool hotkey_panel_only(int n);
bool hotkey_matches(int n, int key, bool ctrl, bool alt, bool shift);
// The key binding as the file writes it ("none" without a key).
void hotkey_binding_text(const HotkeyKey& key, char* out, size_t size);
// The key binding for menus ("Esc" for the escape key).
void hotkey_text(int n, char* out, size_t size);
// The same for any key (empty without a key).
void hotkey_describe(const HotkeyKey& key, char* out, size_t size);
// Reads a key text of the file; false when it fails.
bool hotkey_parse_key(const char* text, HotkeyKey* out);
// The two texts of hotkey n's line: the key text and the controller binding's text.
void hotkey_file_texts(int n, std::string* key_text, std::string* pad_text);
// Writes one line of the Hotkeys section.
bool input_map_save_hotkeys(const char* path, int n, const HotkeyKey& key, const InputBinding& pad);
// Reads the section into the current bindings (the input map calls it from its start).
void hotkeys_read(const char* path);

// Controller hotkeys, once per pass of the pad thread: evaluates each hotkey's controller
// binding with the given values (0..1) and gives, through post, each one newly pressed since the
// previous pass; nothing on the first pass, so a button held at start does not fire.
struct HotkeyPadWatch {
    bool pressed[k_hotkey_count] = {};
    bool ran = false;
};
bool hotkeys_have_pad_bindings();
void hotkeys_pad_pass(HotkeyPadWatch* watch, float (*value_of)(const InputBinding& b, void* user), void* user,
                      void (*post)(int n, void* user));
