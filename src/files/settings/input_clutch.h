// The clutch pedal and H-shifter readings over the input map: a player's clutch from a
// controller's or a wheel's binding set, and the gate an H-shifter set stands in, kept between
// reads so that a gate worked by keys stays engaged after its key is let go.
#pragma once

#include "files/settings/input_map.h"

// The clutch of a controller set (0, 1) or a wheel set (2, 3): the larger of 0 and its two
// bindings, through the wheel's clutch dead zone (percent) for a wheel, at most 1; -1 when
// neither binding is mapped (or for another set).
float clutch_axis_from(int set, const InputEvalContext& context, bool held_back);

// A player's H-shifter: the stored gate and whether it latches (a key or mouse-wheel gate).
struct HShifterLatch {
    int position = 0;
    bool latched = false;
};
// The shifter set's gate 0 (neutral) to 10 (reverse): the highest pressed gate, else neutral or
// the latched gate; the stored gate unchanged while held back; -1 when no gate is mapped.
int h_shifter_from(int set, const InputEvalContext& context, bool held_back, HShifterLatch& latch);
