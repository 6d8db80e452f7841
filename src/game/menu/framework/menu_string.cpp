/*
 * Holds a short text and prints it through FontDict at the object's position, cut to the count in
 * extra[0] and optionally in two colours.
 */
#include "game/menu/framework/menu_string.h"

#include <cstdio>
#include <cstring>

#include "game/fonts/font_dict.h"

namespace kzqx_menu {

// The face is kept as a pointer, so the caller's string must outlive the object.
String::String(const char* t, const char* f) : face(f) {
    setText(t);
    extra[0] = float(length);  // every character shown
}

// Null becomes empty text, and anything past 255 bytes is cut. The shown count in extra[0] is left
// as it was.
void String::setText(const char* t) {
    std::snprintf(text, sizeof text, "%s", t ? t : "");
    length = int32_t(std::strlen(text));
}

void String::draw() {
    if (!enabled) return;
    Drawable::draw();
    if (FontDict::setFace(face && face[0] ? face : "sw_16") < 0) FontDict::setFace("sw_16");
    const float cell = FontDict::cellHeight();
    FontDict::setCharSize(width / cell, height / cell);
    const uint32_t first = Colour::pack(corners[0][0], corners[0][1], corners[0][2], corners[0][3] * alpha);
    FontDict::setColor(first);
    FontDict::locatef(absoluteX(), absoluteY());
    char shown[256];
    std::memcpy(shown, text, sizeof shown);
    const int count = int(extra[0]);
    // With "HELLO", a count of 3.7 truncates and shows "HEL"; a negative count shows nothing.
    if (count < length) shown[count < 0 ? 0 : count] = 0;
    FontDict::setAlign(alignment);
    // Searched in the cut copy, so the second colour appears only once the split character itself
    // is shown.
    const char* at = split ? std::strchr(shown, split) : nullptr;
    if (at && shown[0]) {
        // The part before the split character in the first corner's colour, the rest in the
        // second's.
        char before[256];
        std::snprintf(before, sizeof before, "%.*s", int(at - shown), shown);
        FontDict::printf("%s", before);
        FontDict::setColor(Colour::pack(corners[1][0], corners[1][1], corners[1][2], corners[1][3] * alpha));
        FontDict::printf("%s", at);
    } else if (shown[0]) {
        FontDict::printf("%s", shown);
    }
    FontDict::setAlign(0);
    FontDict::setCharSize(1, 1);
}

}  // namespace kzqx_menu
