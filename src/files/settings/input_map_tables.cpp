// The binding sets' action tables, dead-zone keys, names and default bindings.
#include <cstring>

#include "files/settings/input_map.h"

namespace {

// Holds the fixed rows behind each binding set and answers lookups by set, action and dead-zone
// number. An action is known only by its row number, which also indexes the set's bindings, so
// tables, display order and stored sets must agree on it. Most lookups turn an unknown set into
// set 0, then go through action_row or zone_row, whose null for a bad row becomes an empty text.
// input_set_defaults parses the row texts into a fresh set, which loading then overwrites from the
// file.
struct Action {
    const char* key;
    const char* label;
    const char* pad;   // default controller slot, binding text
    const char* keys;  // default keyboard slot, binding text
};

// The key is the name of the line in the settings file, so renaming one leaves a player's saved
// line unread. These 29 rows fill the bindings array exactly; another row needs a larger
// k_input_actions_max. The chase camera rows 25 to 28 start on the same inputs as the right stick
// rows 20 to 23, so one push moves both.
const Action k_controller[29] = {
    {"Up", "D-pad up", "button:dpup", "key:Up"},
    {"Down", "D-pad down", "button:dpdown", "key:Down"},
    {"Left", "D-pad left", "button:dpleft", "key:Left"},
    {"Right", "D-pad right", "button:dpright", "key:Right"},
    {"Cross", "Cross", "button:south", "key:Z"},
    {"Circle", "Circle", "button:east", "key:X"},
    {"Square", "Square", "button:west", "key:A"},
    {"Triangle", "Triangle", "button:north", "key:S"},
    {"L1", "L1", "button:leftshoulder", "key:Q"},
    {"R1", "R1", "button:rightshoulder", "key:W"},
    {"L2", "L2", "axis:lefttrigger+", "key:E"},
    {"R2", "R2", "axis:righttrigger+", "key:R"},
    {"L3", "L3 (left stick click)", "button:leftstick", "key:Numpad7"},
    {"R3", "R3 (right stick click)", "button:rightstick", "key:Numpad9"},
    {"Select", "Select", "button:back", "key:Backspace"},
    {"Start", "Start", "button:start", "key:Enter"},
    {"LeftStickUp", "Left stick up", "axis:lefty-", "key:Numpad8"},
    {"LeftStickDown", "Left stick down", "axis:lefty+", "key:Numpad2"},
    {"LeftStickLeft", "Left stick left", "axis:leftx-", "key:Numpad4"},
    {"LeftStickRight", "Left stick right", "axis:leftx+", "key:Numpad6"},
    {"RightStickUp", "Right stick up", "axis:righty-", "key:I"},
    {"RightStickDown", "Right stick down", "axis:righty+", "key:K"},
    {"RightStickLeft", "Right stick left", "axis:rightx-", "key:J"},
    {"RightStickRight", "Right stick right", "axis:rightx+", "key:L"},
    {"Clutch", "Clutch", "", ""},
    {"CameraLeft", "Chase cam left", "axis:rightx-", "key:J"},
    {"CameraRight", "Chase cam right", "axis:rightx+", "key:L"},
    {"CameraUp", "Chase cam up", "axis:righty-", "key:I"},
    {"CameraDown", "Chase cam down", "axis:righty+", "key:K"},
};

// Row numbers do not carry over from the controller table: Square is 5 here and 6 there, and the
// clutch is 20 instead of 24. Steering takes the two halves of one axis as two actions. The pedals
// and all keyboard slots start empty.
const Action k_wheel[25] = {
    {"SteerLeft", "Steer left", "joy:axis0-", ""},
    {"SteerRight", "Steer right", "joy:axis0+", ""},
    {"Gas", "Gas pedal", "", ""},
    {"Brake", "Brake pedal", "", ""},
    {"Cross", "Cross", "joy:button0", ""},
    {"Square", "Square", "joy:button1", ""},
    {"Circle", "Circle", "joy:button2", ""},
    {"Triangle", "Triangle", "joy:button3", ""},
    {"R1", "R1", "joy:button4", ""},
    {"L1", "L1", "joy:button5", ""},
    {"R2", "R2", "joy:button6", ""},
    {"L2", "L2", "joy:button7", ""},
    {"Select", "Select", "joy:button8", ""},
    {"Start", "Start", "joy:button9", ""},
    {"R3", "R3", "joy:button10", ""},
    {"L3", "L3", "joy:button11", ""},
    {"Up", "D-pad up", "joy:hat0up", ""},
    {"Down", "D-pad down", "joy:hat0down", ""},
    {"Left", "D-pad left", "joy:hat0left", ""},
    {"Right", "D-pad right", "joy:hat0right", ""},
    {"Clutch", "Clutch pedal", "", ""},
    {"CameraLeft", "Chase cam left", "", ""},
    {"CameraRight", "Chase cam right", "", ""},
    {"CameraUp", "Chase cam up", "", ""},
    {"CameraDown", "Chase cam down", "", ""},
};

// Up and forward are the negative halves of the stick axes, as in the controller table. The look
// rows 6 to 9 have mouse movement in the keyboard slot.
const Action k_debug_camera[17] = {
    {"Forward", "Move forward", "axis:lefty-", "key:W"},
    {"Back", "Move back", "axis:lefty+", "key:S"},
    {"Left", "Move left", "axis:leftx-", "key:A"},
    {"Right", "Move right", "axis:leftx+", "key:D"},
    {"Up", "Move up", "axis:righttrigger+", "key:E"},
    {"Down", "Move down", "axis:lefttrigger+", "key:Q"},
    {"LookUp", "Look up", "axis:righty-", "mouse:moveup"},
    {"LookDown", "Look down", "axis:righty+", "mouse:movedown"},
    {"LookLeft", "Look left", "axis:rightx-", "mouse:moveleft"},
    {"LookRight", "Look right", "axis:rightx+", "mouse:moveright"},
    {"Faster", "Move speed up", "button:rightshoulder", "mouse:wheelup"},
    {"Slower", "Move speed down", "button:leftshoulder", "mouse:wheeldown"},
    {"FovUp", "Field of view up", "button:dpup", "key:PageUp"},
    {"FovDown", "Field of view down", "button:dpdown", "key:PageDown"},
    {"Lock", "Lock camera (drive)", "button:rightstick", "key:F"},
    {"YAxisLook", "Y-axis look", "button:leftstick", "key:Y"},
    {"GroundCollision", "Ground collision", "button:north", "key:G"},
};

// The row number is the gate itself: 0 neutral, 1 to 9 the gears, 10 reverse. No gate has a
// default input, so a shifter does nothing until the player maps one.
const Action k_shifter[11] = {
    {"Neutral", "Neutral", "", ""}, {"Gear1", "1st", "", ""}, {"Gear2", "2nd", "", ""},
    {"Gear3", "3rd", "", ""},       {"Gear4", "4th", "", ""}, {"Gear5", "5th", "", ""},
    {"Gear6", "6th", "", ""},       {"Gear7", "7th", "", ""}, {"Gear8", "8th", "", ""},
    {"Gear9", "9th", "", ""},       {"Reverse", "Reverse", "", ""},
};

// One dead-zone line. Its place in the table is its index in the set's dead_zones.
struct DeadZone {
    const char* key;
    const char* label;
};
// Shared by both controllers and the debug camera.
const DeadZone k_stick_zones[3] = {{"LeftStickDeadzone", "Left stick dead zone"},
                                   {"RightStickDeadzone", "Right stick dead zone"},
                                   {"TriggerDeadzone", "Trigger dead zone"}};
const DeadZone k_wheel_zones[4] = {{"SteeringDeadzone", "Steering dead zone"},
                                   {"GasDeadzone", "Gas pedal dead zone"},
                                   {"BrakeDeadzone", "Brake pedal dead zone"},
                                   {"ClutchDeadzone", "Clutch pedal dead zone"}};

// Section names in the settings file, placed by set number. The code tests these numbers directly
// (2 and 3 wheels, 5 and 6 H-shifters), so the order cannot change alone.
const char* const k_sections[7] = {"Controller1", "Controller2", "Wheel1", "Wheel2", "DebugCamera", "HShifter1", "HShifter2"};
const char* const k_display[7] = {"Controller 1", "Controller 2", "Wheel 1", "Wheel 2", "Debug camera", "H-Shifter 1", "H-Shifter 2"};

// Unknown numbers fall to the first controller: -1 and 9 both give 0.
int clamp_set(int set) { return set < 0 || set > 6 ? 0 : set; }

// Gives the set's table and its length, never null. Each count is written by hand and must match
// its array, since action_row checks against it before indexing.
const Action* actions_of(int set, int* count) {
    switch (clamp_set(set)) {
    case 2: case 3: *count = 25; return k_wheel;
    case 4: *count = 17; return k_debug_camera;
    case 5: case 6: *count = 11; return k_shifter;
    default: *count = 29; return k_controller;
    }
}

const Action* action_row(int set, int action) {
    int count = 0;
    const Action* rows = actions_of(set, &count);
    return action >= 0 && action < count ? &rows[action] : nullptr;
}

// Null for a row the set does not have; the H-shifters have none at all.
const DeadZone* zone_row(int set, int index) {
    set = clamp_set(set);
    if (index < 0) return nullptr;
    if (set == 2 || set == 3) return index < 4 ? &k_wheel_zones[index] : nullptr;
    if (set == 5 || set == 6) return nullptr;
    return index < 3 ? &k_stick_zones[index] : nullptr;
}

}  // namespace

// No fallback to set 0 here: an unknown set gives an empty name, so code that wants the fallback
// must correct the number before asking.
const char* input_set_ini_name(int set) { return set >= 0 && set <= 6 ? k_sections[set] : ""; }
const char* input_set_display_name(int set) { return set >= 0 && set <= 6 ? k_display[set] : ""; }

int input_set_action_count(int set) {
    int count = 0;
    actions_of(set, &count);
    return count;
}

// These counts must match what zone_row accepts. Loading and saving loop up to the count and take
// each key from zone_row, so a higher count would read and write lines with an empty key.
int input_set_dead_zone_count(int set) {
    set = clamp_set(set);
    return set == 2 || set == 3 ? 4 : set >= 5 ? 0 : 3;
}

const char* input_action_ini_name(int set, int action) {
    const Action* row = action_row(set, action);
    return row ? row->key : "";
}

const char* input_action_label(int set, int action) {
    const Action* row = action_row(set, action);
    return row ? row->label : "";
}

const char* input_dead_zone_ini_name(int set, int index) {
    const DeadZone* row = zone_row(set, index);
    return row ? row->key : "";
}

const char* input_dead_zone_label(int set, int index) {
    const DeadZone* row = zone_row(set, index);
    return row ? row->label : "";
}

// Fills out with row numbers in display order, not with names. Each list must hold every row of
// its table once, or that action would be missing from the page or shown twice. For the wheel, 20
// after 3 puts the clutch next to the gas and brake pedals.
int input_set_display_order(int set, int* out, int size) {
    static const int controller[29] = {24, 25, 26, 27, 28, 0,  1,  2,  3,  4,  5,  6,  7,  8, 9,
                                       10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    static const int wheel[25] = {21, 22, 23, 24, 0, 1, 2, 3, 20, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    static const int camera[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static const int shifter[11] = {0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    set = clamp_set(set);
    // The shifter list shows neutral and reverse first, then 1st to 9th.
    const int* order = set == 2 || set == 3 ? wheel : set == 4 ? camera : set >= 5 ? shifter : controller;
    int count = input_set_action_count(set);
    int n = 0;
    // A short buffer cuts the list, and the result is the number of rows written; a size of 0 or
    // less writes nothing.
    for (; n < count && n < size; ++n) out[n] = order[n];
    return n;
}

void input_set_defaults(int set, InputBindingSet* out) {
    *out = InputBindingSet{};
    // The set number is corrected before the test for set 1 below, so an unknown set gets the
    // first controller's defaults, keys included.
    set = clamp_set(set);
    int count = 0;
    const Action* rows = actions_of(set, &count);
    for (int a = 0; a < count; ++a) {
        input_binding_parse(rows[a].pad, &out->bindings[a][0]);
        // Only the first controller starts with keys: the second player picks their own.
        if (set != 1) input_binding_parse(rows[a].keys, &out->bindings[a][1]);
    }
    // Only the two stick zones of the controllers start at 15 percent. The trigger zone and those
    // of the other sets stay at 0.
    if (set == 0 || set == 1) out->dead_zones[0] = out->dead_zones[1] = 15;
}
