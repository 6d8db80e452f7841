/*
 * Measures how far a wheel's steering and pedals travel and shows the result as bars. In each
 * frame update() reads the bar's own bound control and hands three values to record(), which
 * widens the range or sets the centre and writes it to the configuration's calibration block;
 * draw() then turns the same numbers into a place and size. The bars share a count and a wheel
 * identification: the first bar notes the wheel, and the last one to go decides whether the stored
 * block is put to use.
 */
#include "game/menu/screens/calibration_item.h"

#include <algorithm>

#include "game/control/port_table.h"
#include "game/control/ports.h"
#include "game/menu/screens/option_screen.h"
#include "game/save/game_options.h"

namespace kzqx_menu {

namespace {

// Shared by every bar: how many live, and the wheel the first one found on its port.
int g_bars = 0;
uint32_t g_wheel = 0;

// The calibration block's words.
enum Word { kUse, kSteerLow, kSteerHigh, kSteerCentre, kGasLow, kGasHigh, kBrakeLow, kBrakeHigh };

// Pedals start reversed, at low 255 and high 0, so the first value sets both ends: 40 gives 40 and
// 40.
void widen(uint32_t value, uint32_t* low, uint32_t* high) {
    *low = std::min(*low, value);
    *high = std::max(*high, value);
}

}  // namespace

// Packs the vendor into the upper 16 bits and the product into the lower. A port other than 0 or
// 1, or one whose state is zero, gives 0.
uint32_t wheelIdentification(int port) {
    if (port < 0 || port > 1) return 0;
    const USBSteeringPort& wheel = portTable.wheels[port];
    return wheel.state ? uint32_t(wheel.vendor) << 16 | wheel.product : 0;
}

int CalibrationItem::alive() { return g_bars; }

// config points into the screen's working options, so the screen must outlive its bars.
CalibrationItem::CalibrationItem(OptionControl* s, int b, PageLayout* layout, ItemRecord r)
    : Item(r, layout), screen(s), config(&s->working.controller), port(s->wheelPort), kind(s->wheelKind), bar(b) {
    if (g_bars++ == 0) g_wheel = wheelIdentification(port);
    wheelCalibrationApplies = 0;
    if (int32_t* use = block(kUse)) *use = 0;
    portTable.bindControl(&control, port == 0 ? 10 : 11);
    switch (bar) {
    case kSteeringRange:
        minimum = maximum = centre = 512;
        anchor = x.position;
        length = width;
        break;
    case kSteeringCentre:
        minimum = block(kSteerLow) ? uint32_t(*block(kSteerLow)) : 0;
        maximum = block(kSteerHigh) ? uint32_t(*block(kSteerHigh)) : 1024;
        centre = 512;
        anchor = x.position;
        length = width;
        // Not attached to any parent, so this bar updates, draws and deletes it itself.
        pinch = new Item("pinch", layout);
        break;
    default:
        minimum = 255;
        maximum = 0;
        centre = 128;
        anchor = y.position + height / 2;  // the bottom edge
        length = height;
        break;
    }
}

// The block is switched on only if the port still reports the identification the first bar noted;
// a different wheel plugged in meanwhile leaves it off.
CalibrationItem::~CalibrationItem() {
    if (--g_bars == 0) {
        if (int32_t* use = block(kUse)) *use = wheelIdentification(port) == g_wheel ? 1 : 0;
    }
    portTable.unbindControl(&control);
    if (g_bars == 0) wheelCalibrationApplies = 1;
    delete pinch;
}

int32_t* CalibrationItem::block(int word) { return config->calibration(kind, port, word); }

void CalibrationItem::record(uint32_t steering, uint32_t accelerator, uint32_t brake) {
    auto store = [&](int lowWord, int highWord) {
        // The first test keeps the unsigned subtraction from wrapping. A sweep from 480 to 544
        // spans 64 and is not stored; up to 545 it is.
        if (maximum > minimum && maximum - minimum > kMinimumRange && block(lowWord) && block(highWord)) {
            *block(lowWord) = int32_t(minimum);
            *block(highWord) = int32_t(maximum);
        }
    };
    switch (bar) {
    case kSteeringRange:
        widen(steering, &minimum, &maximum);
        store(kSteerLow, kSteerHigh);
        break;
    case kSteeringCentre:
        centre = steering;
        if (int32_t* c = block(kSteerCentre)) *c = int32_t(centre);
        break;
    case kAccelerator:
        widen(accelerator, &minimum, &maximum);
        store(kGasLow, kGasHigh);
        break;
    default:
        widen(brake, &minimum, &maximum);
        store(kBrakeLow, kBrakeHigh);
        break;
    }
}

void CalibrationItem::update() {
    Item::update();
    if (pinch) pinch->update();
    record(uint32_t(control.analog(0)), uint32_t(control.analog(1)), uint32_t(control.analog(2)));
}

void CalibrationItem::draw() {
    if (maximum < minimum) return;  // a pedal not moved yet
    const float ownX = x.position, ownY = y.position, ownW = width, ownH = height;
    if (bar == kSteeringRange || bar == kSteeringCentre) {
        // With length 200, a range of 256 to 768 runs from 50 left of the anchor to 50 right of
        // it. The item's own place and size are lent to this one draw and put back afterwards.
        const float from = anchor + (float(minimum) - 512) / 1024 * length;
        const float to = anchor + (float(maximum) - 512) / 1024 * length;
        x.position = (from + to) / 2;
        width = to - from;
    } else {
        // A value v lies (256 - v) / 256 of the height above the bottom edge.
        const float from = anchor - (256 - float(minimum)) / 256 * length;
        const float to = anchor - (256 - float(maximum)) / 256 * length;
        y.position = (from + to) / 2;
        height = std::abs(from - to);
    }
    Item::draw();
    x.position = ownX;
    y.position = ownY;
    width = ownW;
    height = ownH;
    if (pinch && bar == kSteeringCentre) {
        const float px = pinch->x.position;
        pinch->x.position = anchor + (float(centre) - 512) / 1024 * length;
        pinch->draw();
        pinch->x.position = px;
    }
}

}  // namespace kzqx_menu
