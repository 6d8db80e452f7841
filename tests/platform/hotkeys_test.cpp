// The hotkeys' section in the settings file, key matching and the controller hotkeys' edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/settings/hotkeys.h"
#include "files/settings/ini_file.h"
#include "files/settings/input_map.h"
#include "settings_fixture.h"

namespace {

// Reads the map (and so the hotkeys) from the given settings text; back to no file at the end.
struct HotkeyFile {
    // Declared before path because members initialise in declaration order and path is built from
    // fx.program. The destructor body also runs before fx is destroyed.
    settings_fixture fx{"hotkeys"};
    std::string path = fx.program + "kz8pc.ini";
    explicit HotkeyFile(const char* text) {
        fx.put("kz8pc.ini", text);
        // Must follow the put above: the map is read from the file here.
        input_map_init(path.c_str());
    }
    // The map is global to the process, so without this reset the next test would start with this
    // file's bindings.
    ~HotkeyFile() { input_map_init(""); }
};

std::string text_of(int n) {
    char text[64];
    // The local buffer is copied into the returned std::string.
    hotkey_text(n, text, sizeof text);
    return text;
}

TEST(Hotkeys, DefaultsStandWithTheDefaultControls) {
    HotkeyFile file("");
    for (int n = 0; n < k_hotkey_count; ++n) {
        HotkeyKey key = hotkey_binding(n), def = hotkey_default_key(n);
        EXPECT_EQ(key.code, def.code) << hotkey_ini_name(n);
        // Code 0 means no key, so every hotkey must have a default key.
        EXPECT_NE(key.code, 0) << hotkey_ini_name(n);
    }
    // The flags are Ctrl, Alt and Shift in that order. Hotkey 3 is Alt+Enter (0x0D), so Enter
    // alone must not trigger it.
    EXPECT_TRUE(hotkey_matches(3, 0x0D, false, true, false));
    EXPECT_FALSE(hotkey_matches(3, 0x0D, false, false, false));
    // Hotkeys 20 and 21 share F10 (0x79); the Ctrl flag alone decides which one matches.
    EXPECT_TRUE(hotkey_matches(21, 0x79, true, false, false));
    EXPECT_TRUE(hotkey_matches(20, 0x79, false, false, false));
    EXPECT_EQ(hotkey_pad_binding(9), input_binding_button(4));
    EXPECT_EQ(hotkey_pad_binding(10), input_binding_button(11));
    EXPECT_EQ(hotkey_pad_binding(11), input_binding_button(12));
    EXPECT_EQ(hotkey_pad_binding(0).kind, 0);
    EXPECT_TRUE(hotkey_panel_only(19));
    EXPECT_FALSE(hotkey_panel_only(20));
    EXPECT_FALSE(hotkey_panel_only(24));
    // Index 24 is past the last hotkey and gives an empty name instead of an error.
    EXPECT_STREQ(hotkey_ini_name(24), "");
    EXPECT_STREQ(hotkey_label(10), "Previous song (song changer)");
    std::string key, pad;
    hotkey_file_texts(3, &key, &pad);
    EXPECT_EQ(key, "Alt+Enter");
    EXPECT_EQ(pad, "");
    hotkey_file_texts(10, &key, &pad);
    EXPECT_EQ(key, "Comma");
    EXPECT_EQ(pad, "button:dpup");
    EXPECT_EQ(text_of(1), "Esc");
}

TEST(Hotkeys, AnAbsentHotkeyGivesWayToAControlKey) {
    {
        // SongMenu has no line here and Select holds M, so hotkey 9 loses its default key but
        // keeps its default controller button.
        HotkeyFile file("[Controller1]\nSelect=button:back;key:M\n");
        EXPECT_EQ(hotkey_binding(9).code, 0);
        EXPECT_EQ(hotkey_pad_binding(9), input_binding_button(4));
    }
    {
        // A line in the file beats the conflict rule: M stays although Select uses it too. The
        // empty half after the semicolon unbinds the controller button instead of restoring the
        // default.
        HotkeyFile file("[Controller1]\nSelect=button:back;key:M\n[Hotkeys]\nSongMenu=M;\n");
        EXPECT_EQ(hotkey_binding(9).code, 'M');
        EXPECT_EQ(hotkey_pad_binding(9).kind, 0);
    }
    {
        // Panel-only hotkeys and keys with modifiers never give way.
        HotkeyFile file("[Controller2]\nUp=;key:Up\nDown=;key:F10\n");
        // Hotkey 13 keeps Up (0x26) although Controller2 binds it. Of the two F10 hotkeys, 21
        // survives through its Ctrl and plain 20 gives way.
        EXPECT_EQ(hotkey_binding(13).code, 0x26);
        EXPECT_EQ(hotkey_binding(21).code, 0x79);
        EXPECT_EQ(hotkey_binding(20).code, 0);
    }
}

TEST(Hotkeys, KeyTextsAndControllerTexts) {
    HotkeyFile file(
        "[Hotkeys]\nSystemMenu=Ctrl+Shift+Escape\nPause=Shift\nResume=mouse:left\nScreenshot=F1;button:south\n"
        "Trace= control + alt+f9 ;key:A\nFrameMonitor=none;joy:button2@Box\nSettingsMenu=0x70;bogus\n"
        "FlickerCapture=Meta+F8\nDebugCamera=\n");
    // Modifiers must match exactly: an extra Alt is refused just like a missing Ctrl and Shift.
    EXPECT_TRUE(hotkey_matches(1, 0x1B, true, false, true));
    EXPECT_FALSE(hotkey_matches(1, 0x1B, true, true, true));
    EXPECT_FALSE(hotkey_matches(1, 0x1B, false, false, false));
    EXPECT_EQ(text_of(1), "Ctrl+Shift+Esc");
    EXPECT_EQ(hotkey_binding(4).code, 0x74);  // a modifier alone fails: F5 kept
    EXPECT_EQ(hotkey_binding(5).code, 0x75);  // a mouse button fails: F6 kept
    EXPECT_EQ(hotkey_pad_binding(23), input_binding_button(0));
    // Modifier and key names are read in any case, with spaces round the plus signs ignored.
    EXPECT_TRUE(hotkey_matches(7, 0x78, true, true, false));
    EXPECT_EQ(hotkey_pad_binding(7).kind, 0);  // a key is no controller binding
    EXPECT_EQ(hotkey_binding(2).code, 0);
    EXPECT_EQ(hotkey_pad_binding(2).kind, 3);
    EXPECT_STREQ(input_device_name(hotkey_pad_binding(2).device), "Box");
    EXPECT_EQ(hotkey_binding(0).code, 0x70);  // a key by its hex code ...
    EXPECT_EQ(hotkey_pad_binding(0).kind, 0);  // ... and a bad controller text leaves none
    EXPECT_EQ(hotkey_binding(6).code, 0x77);
    EXPECT_EQ(hotkey_binding(8).code, 0);  // present and empty: no key
    EXPECT_EQ(text_of(8), "");

    // HotkeyKey holds code, Ctrl, Alt, Shift, so {0x70, 1, 0, 1} is Ctrl+Shift+F1.
    ASSERT_TRUE(input_map_save_hotkeys(file.path.c_str(), 23, HotkeyKey{0x70, 1, 0, 1}, input_binding_axis(5, 1)));
    EXPECT_EQ(ini_read_string(file.path.c_str(), "Hotkeys", "Screenshot", "", 400), "Ctrl+Shift+F1;axis:righttrigger+");
    ASSERT_TRUE(input_map_save_hotkeys(file.path.c_str(), 9, HotkeyKey{}, InputBinding{}));
    // A removed key is written out as "none", so the line stays present and the default key does
    // not return on the next read.
    EXPECT_EQ(ini_read_string(file.path.c_str(), "Hotkeys", "SongMenu", "", 400), "none;");
    EXPECT_FALSE(input_map_save_hotkeys(file.path.c_str(), 24, HotkeyKey{}, InputBinding{}));
}

struct PadValues {
    uint32_t buttons = 0;
    std::vector<int> posted;
};

float value_of(const InputBinding& b, void* user) {
    auto* v = static_cast<PadValues*>(user);
    // The shift binds tighter than the mask: with buttons 0x11 and code 4, 0x11 >> 4 & 1 is 1, so
    // the value is 1.0. Kinds other than a pad button read 0.
    return b.kind == 1 && (v->buttons >> b.code & 1u) ? 1.0f : 0.0f;
}
void post(int n, void* user) { static_cast<PadValues*>(user)->posted.push_back(n); }

TEST(Hotkeys, ControllerHotkeyFiresOncePerPressAndNotWhenHeldAtStart) {
    HotkeyFile file("[Hotkeys]\nScreenshot=F1;button:south\n");
    HotkeyPadWatch watch;
    PadValues pad;
    pad.buttons = 1u << 0;  // held at start
    // The first pass meets a button that is already down; the watch has to take it as held, not as
    // a new press.
    hotkeys_pad_pass(&watch, value_of, &pad, post);
    hotkeys_pad_pass(&watch, value_of, &pad, post);
    EXPECT_TRUE(pad.posted.empty());
    pad.buttons = 0;
    // This pass with nothing held is what arms the hotkey again; without it the next press would
    // still count as the old one.
    hotkeys_pad_pass(&watch, value_of, &pad, post);
    pad.buttons = (1u << 0) | (1u << 4);
    hotkeys_pad_pass(&watch, value_of, &pad, post);
    hotkeys_pad_pass(&watch, value_of, &pad, post);
    // Button 0 is Screenshot (23) and button 4 the default of hotkey 9. Both fire in the same
    // pass, in hotkey order and not button order, and the last pass adds nothing.
    EXPECT_EQ(pad.posted, (std::vector<int>{9, 23}));
}

}  // namespace
