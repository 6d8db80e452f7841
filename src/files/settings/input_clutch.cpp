/*
 * Turns the bindings of a set into a clutch value and a shifter position. Both functions give -1
 * when nothing is bound, so that the caller can tell that from a released control. While held
 * back, the clutch reads 0 and the shifter keeps its last position, which the caller stores in the
 * latch between calls.
 */
#include "files/settings/input_clutch.h"

#include <algorithm>
#include <cstring>

namespace {

int clutchAction(int set) {
    for (int a = 0; a < input_set_action_count(set); ++a)
        if (std::strcmp(input_action_ini_name(set, a), "Clutch") == 0) return a;
    return -1;
}

constexpr int kGates = 11;

}  // namespace

float clutch_axis_from(int set, const InputEvalContext& context, bool held_back) {
    if (set < 0 || set > 3) return -1.0f;
    const int action = clutchAction(set);
    if (action < 0) return -1.0f;
    const InputBinding* b = input_map_binding_set(set).bindings[action];
    if (b[0].kind == 0 && b[1].kind == 0) return -1.0f;
    if (held_back) return 0.0f;
    const float v = std::max({0.0f, input_map_eval(b[0], context), input_map_eval(b[1], context)});
    // Sets 2 and 3 pass through their dead zone, a percentage turned into a fraction: 15 becomes
    // 0.15.
    if (set >= 2) return input_dead_zone(v, float(input_map_dead_zone(set, 3)) / 100.0f);
    return std::min(v, 1.0f);
}

int h_shifter_from(int set, const InputEvalContext& context, bool held_back, HShifterLatch& latch) {
    const InputBindingSet& s = input_map_binding_set(set);
    bool mapped = false;
    for (int a = 0; a < kGates; ++a) mapped = mapped || s.bindings[a][0].kind != 0 || s.bindings[a][1].kind != 0;
    if (!mapped) return -1;
    if (held_back) return latch.position;
    int pressed = -1;
    bool keyed = false;
    // There is no break, so with several gates pressed the highest wins.
    for (int a = 0; a < kGates; ++a) {
        const InputBinding& b = s.bindings[a][0];
        if (b.kind == 0 || input_map_eval(b, context) < 0.5f) continue;
        pressed = a;
        keyed = b.kind == 6 || b.kind == 7;
    }
    if (pressed >= 0) {
        latch.position = pressed;
        // A key or wheel step (kinds 6 and 7) stays engaged after release; with other kinds,
        // letting go returns to position 0.
        latch.latched = keyed;
    } else if (!latch.latched) {
        latch.position = 0;
    }
    return latch.position;
}
