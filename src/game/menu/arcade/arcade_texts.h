// The car page's free texts: texts made from a page's item records, the car's power and torque
// figures, and the ticker that shows the car's dimensions one after another.
#pragma once

#include <cstddef>

#include "game/menu/framework/menu_string.h"

class MenuCarHolder;
class UnitSettings;
struct MenuCarFigures;

namespace kzqx_menu {

class PageLayout;
struct Operation;

// Shows the shown car's length, height, width and wheelbase, a second apart, each text under it
// for a while; the figures the car data does not give are left out.
class TransitiveEX : public Transitive {
public:
    explicit TransitiveEX(const MenuCarHolder* holder);
    // Adds the dimension of that order (0 length, 1 height, 2 width, 3 wheelbase) when known.
    void addDimension(int which);

    const MenuCarHolder* holder;
};

// The text of a dimension ("Length\n%dmm" and so on) into out; false for an unknown one.
bool dimensionLine(const MenuCarFigures& figures, int which, char* out, size_t capacity);
// A text in the ticker's face, depth 4, under the ticker, appearing and leaving by itself.
String* dimensionText(TransitiveEX* ticker, const char* text);

// A text from the layout's item record of that name, placed on the record and sized `size`; an
// empty text in "sw_16" when the page has no such record.
String* makeLayoutText(const char* name, const PageLayout* layout, float size);

// "ps" and "kgm": the car's maximum power and torque in the units in effect with the engine
// speed of each, or "----" when the figure is 0.
void carPowerText(const MenuCarFigures& figures, const UnitSettings& units, char* out, size_t capacity);
void carTorqueText(const MenuCarFigures& figures, const UnitSettings& units, char* out, size_t capacity);

namespace programs {
extern const Operation dimensionTicker[];
extern const Operation textAppear[];
extern const Operation textTyping[];
extern const Operation dimensionTextShow[];
}  // namespace programs

}  // namespace kzqx_menu
