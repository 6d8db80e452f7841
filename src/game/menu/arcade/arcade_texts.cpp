/*
 * Formats a car's dimensions, power and torque, and builds text items that animate themselves
 * through operation tables. The ticker's program calls back into the ticker, which reads its
 * holder's figures, formats one line and attaches a new text showing it. That text then runs a
 * program for its appearing and leaving and another for its typing. The power and torque lines go
 * into the caller's buffer instead, with "----" standing for a figure that can't be shown.
 */
#include "game/menu/arcade/arcade_texts.h"

#include <cstdio>

#include "game/database/region_units.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/page_layout.h"

namespace kzqx_menu {

namespace {

constexpr Operation textOp(int code, float f0 = 0, float f1 = 0, float f2 = 0, float f3 = 0, float f4 = 0,
                           int yield = 1) {
    return Operation{code, 0, 0, {f0, f1, f2, f3, f4, 0}, yield, nullptr, nullptr};
}
constexpr Operation tickerCall(void (*f)(Transitive*)) { return Operation{30, 0, 0, {}, 0, f, nullptr}; }

// The four casts hold only because the constructor of TransitiveEX adds this program to itself; on
// a plain Transitive they would be undefined behaviour.
void addLength(Transitive* t) { static_cast<TransitiveEX*>(t)->addDimension(0); }
void addHeight(Transitive* t) { static_cast<TransitiveEX*>(t)->addDimension(1); }
void addWidth(Transitive* t) { static_cast<TransitiveEX*>(t)->addDimension(2); }
void addWheelBase(Transitive* t) { static_cast<TransitiveEX*>(t)->addDimension(3); }

// Red sits in the lowest byte and alpha in the highest, so 0x80808080 gives 128 / 255, about
// 0.502, in all four channels.
void setTextColourWord(Drawable* d, uint32_t packed) {
    const float r = float(packed & 0xFF) / 255.0f, g = float((packed >> 8) & 0xFF) / 255.0f;
    const float b = float((packed >> 16) & 0xFF) / 255.0f, a = float(packed >> 24) / 255.0f;
    d->setColour(r, g, b, a);
}

// Figures beyond any car's are the data's fault: shown as unknown rather than cut.
constexpr float kLargestFigure = 1.0e7f;
// NaN fails both comparisons and so counts as unknown; the upper bound also keeps the later casts
// to int in range.
bool figureShown(float v) { return v > 0 && v < kLargestFigure; }

// An engine speed as the figures show it.
void engineSpeedText(float rpm, char* out, size_t capacity) {
    if (figureShown(rpm)) std::snprintf(out, capacity, "%drpm", int(rpm));
    else std::snprintf(out, capacity, "----");
}

}  // namespace

namespace programs {
// A second between the dimensions; the last stays half a second before the ticker's program ends.
const Operation dimensionTicker[] = {tickerCall(addLength),    textOp(5, 1.0f), tickerCall(addHeight), textOp(5, 1.0f),
                                     tickerCall(addWidth),     textOp(5, 1.0f), tickerCall(addWheelBase),
                                     textOp(5, 0.5f),          textOp(3)};
const Operation textAppear[] = {textOp(24, 0), textOp(25, 4.0f, 0.25f), textOp(3)};
// One character a frame.
const Operation textTyping[] = {textOp(28, 0), textOp(29, 15.0f, 0, 0, 0, 0.5f), textOp(3)};
// In over a quarter second, held, out over a quarter second before the next dimension comes.
const Operation dimensionTextShow[] = {textOp(24, 0), textOp(25, 4.0f, 0.25f), textOp(5, 0.4f),
                                       textOp(25, -4.0f, 0.25f), textOp(6)};
}  // namespace programs

// The holder is borrowed, so it must outlive the running ticker.
TransitiveEX::TransitiveEX(const MenuCarHolder* h) : holder(h) { addOperation(programs::dimensionTicker); }

// Formats and values share one order, which the four add functions' numbers rely on. On false, out
// is left untouched.
bool dimensionLine(const MenuCarFigures& f, int which, char* out, size_t capacity) {
    static const char* const kFormats[4] = {"Length\n%dmm", "Height\n%dmm", "Width\n%dmm", "WheelBase\n%dmm"};
    const int32_t values[4] = {f.length, f.height, f.width, f.wheelBase};
    if (which < 0 || which > 3 || values[which] <= 0 || !out || capacity == 0) return false;
    std::snprintf(out, capacity, kFormats[which], int(values[which]));
    return true;
}

void TransitiveEX::addDimension(int which) {
    if (!holder) return;
    char text[64];
    if (dimensionLine(holder->figures(), which, text, sizeof text)) dimensionText(this, text);
}

// Without a ticker the text is attached to nothing, and the returned pointer is the only hold on
// it.
String* dimensionText(TransitiveEX* ticker, const char* text) {
    auto* s = new String(text, "sw_20#1");
    s->addOperation(programs::dimensionTextShow);
    s->addOperation(programs::textTyping);
    s->priority = 4.0f;
    s->anchor = ticker;
    s->anchorMode = 3;
    if (ticker) s->attachTo(ticker);
    return s;
}

String* makeLayoutText(const char* name, const PageLayout* layout, float size) {
    const ItemRecord r = layout && name ? layout->findItem(name) : ItemRecord{};
    if (!r) return new String("", "sw_16");
    const bool hasText = r.hasText() && r.text()[0];
    const char* font = hasText && r.fontSpec()[0] ? r.fontSpec() : "sw_16";
    auto* s = new String(hasText ? r.text() : "", font);
    // Positions are the record's centre, with y flipped against a height of 448: bottom 48 and
    // height 20 give 448 - 58 = 390.
    s->x = {0, 0, r.left() + r.width() / 2};
    s->y = {0, 0, 448 - (r.bottom() + r.height() / 2)};
    s->width = size;
    s->height = size;
    setTextColourWord(s, r.hasText() ? r.textColour() : 0x80808080u);
    s->priority = r.priority();
    return s;
}

void carPowerText(const MenuCarFigures& f, const UnitSettings& units, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    // The check comes after conversion, so it judges the number printed. Power is cut to a whole
    // number: 280.9 shows as 280.
    const float power = units.powerFromPs(f.maxPower);
    if (!figureShown(power)) {
        std::snprintf(out, capacity, "----");
        return;
    }
    char rpm[24];
    engineSpeedText(f.powerRpm, rpm, sizeof rpm);
    std::snprintf(out, capacity, "%d%s/%s", int(power), units.powerUnit(), rpm);
}

void carTorqueText(const MenuCarFigures& f, const UnitSettings& units, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    const float torque = units.torqueFromKgfm(f.maxTorque);
    if (!figureShown(torque)) {
        std::snprintf(out, capacity, "----");
        return;
    }
    char rpm[24];
    engineSpeedText(f.torqueRpm, rpm, sizeof rpm);
    // Torque is rounded to two decimals, not cut: 39.996 shows as 40.00. An unknown engine speed
    // replaces only the part after the slash.
    std::snprintf(out, capacity, "%.2f%s/%s", double(torque), units.torqueUnit(), rpm);
}

}  // namespace kzqx_menu
