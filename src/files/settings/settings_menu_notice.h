// The settings menu's notice: a text of up to four lines shown at the top of the picture for a
// number of seconds, counted from the first frame that draws it. Any thread may post one (the
// audio thread does); the menu's overlay pass draws it.
#pragma once

#include <cstdint>
#include <string>

// Posts a notice, replacing the one shown and restarting its time. At most 1023 bytes are kept.
void settings_menu_notice(const char* text, double seconds);

struct SettingsMenuNotice {
    std::string text;
    uint64_t duration_ms = 0;
    uint64_t end_ms = 0;  // 0 until the notice is first drawn
    bool active = false;
};
// The notice as it stands, for the drawing and the tests.
SettingsMenuNotice settings_menu_notice_current();
// The notice's time at a drawn frame (now in ms): the first frame starts it; false once it is
// over (the notice is then no longer active).
bool settings_menu_notice_shown_at(uint64_t now_ms);
