// Fuzz target: the settings file's binding texts, read as an action's line of every set, as one
// slot with a device suffix and as a hotkey's key text, then written back and read again.
#include <cstdint>
#include <string>

#include "files/settings/hotkeys.h"
#include "files/settings/input_map.h"
#include "files/settings/input_map_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (int set = 0; set < 7; ++set) {
        InputBinding slots[2];
        input_map_read_action(text, set, slots);
        for (const InputBinding& b : slots) {
            char written[300];
            input_binding_text(b, written, sizeof written);
            InputBinding again;
            // What was written reads back as the same binding.
            if (!input_binding_read_slot(written, &again) || !(again == b)) __builtin_trap();
        }
    }
    HotkeyKey key;
    if (hotkey_parse_key(text.c_str(), &key)) {
        char written[64];
        hotkey_binding_text(key, written, sizeof written);
        HotkeyKey again;
        if (!hotkey_parse_key(written, &again) || again.code != key.code) __builtin_trap();
    }
    return 0;
}
