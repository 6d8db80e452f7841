// A free-standing text in a font face: centred on the object, typed out by the first extra
// value (the count of characters shown), optionally in two colours split at a character.
#pragma once

#include <cstdint>

#include "game/menu/framework/menu_object.h"

namespace kzqx_menu {

class String : public Transitive {
public:
    String(const char* text, const char* face);
    void draw() override;
    void setText(const char* text);
    void setAlignment(int a) { alignment = a; }
    void setSplit(int character) {
        split = character;
        alignment = 0;
    }

    char text[256] = {};
    const char* face;  // "sw_16" when null or empty
    int32_t alignment = 0;  // 0 none, 1 left, 2 right, 3 centred
    int32_t split = 0;
    int32_t length = 0;
};

}  // namespace kzqx_menu
