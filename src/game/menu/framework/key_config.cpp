/*
 * Lets a player choose the input for each action, on a pad page or a wheel page. keyInputs() gives
 * the row of inputs allowed for a controller type and an action, and the editor keeps an index
 * into that row for each entry, not the input itself. Each update() first follows the controller
 * code, then applies the pad to the cursor or a choice, then writes the choices to the config.
 * leaveCheck() is a separate question that holds the page while two actions share an input.
 */
#include "game/menu/framework/key_config.h"

#include <iterator>

#include "game/save/game_options.h"

namespace kzqx_menu {

namespace {

// The position is the input number used in the lists below, so the order must not change. Some
// pictures serve two numbers: 11 and 33 are both "maru".
const char* const kInputPictures[kKeyInputPictures] = {
    "cross_lr",  "ana_l_lr",  "ana_r_lr",  "ana_l_u",   "ana_l_d",   "ana_l_l",     "ana_l_r",   "ana_r_u",
    "ana_r_d",   "ana_r_l",   "ana_r_r",   "maru",      "batu",      "sankaku",     "sikaku",    "r1",
    "r2",        "l1",        "l2",        "start",     "usb_steer", "usb_l1",      "usb_l2",    "usb_l3",
    "usb_r1",    "usb_r2",    "usb_r3",    "usb_accel", "usb_brake", "usb_nil",     "sankaku",   "batu",
    "sikaku",    "maru",      "default_item", "jaguar_l1", "jaguar_l2", "jaguar_l3", "jaguar_r1", "jaguar_r2",
    "jaguar_r3"};

const int kDefaultInput[] = {34};
const int kDigitalSteering[] = {0};
const int kButtons[] = {11, 12, 13, 14, 15, 16, 17, 18};
const int kAnalogSteering[] = {1, 2};
const int kButtonsAndSticks[] = {11, 12, 13, 14, 15, 16, 17, 18, 3, 4, 5, 6, 7, 8, 9, 10};
const int kWheelButtons[] = {21, 24, 22, 25, 26, 29};
const int kSecondWheelButtons[] = {30, 31, 32, 33, 21, 24, 22, 25, 23, 26};

const int kPadActions[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, kKeyDefaultAction};
const int kWheelActions[] = {3, 4, 5, 6, 7, 8, kKeyDefaultAction};

template <size_t N>
int listOf(const int (&list)[N], const int** out) {
    *out = list;
    return int(N);
}

// Axis 1 is made of inputs 5 and 6, axis 2 of 9 and 10. The up and down inputs belong to neither.
bool isStickHalf(int input, int axis) { return axis == 1 ? input == 5 || input == 6 : input == 9 || input == 10; }

}  // namespace

const char* keyInputPicture(int input) {
    return input >= 0 && input < kKeyInputPictures ? kInputPictures[input] : nullptr;
}

// Only the low five bits count: 0x67 gives 7, so type 1.
int keyPadType(int32_t code) {
    const int low = code & 31;
    return low == 4 ? 0 : (low == 7 || low == 8) ? 1 : kKeyTypeNone;
}

// Reads bits 5 to 7: 0x20 gives kind 1 and type 2, 0x60 gives kind 3 and type 3.
int keyWheelType(int32_t code) {
    const int kind = (code >> 5) & 7;
    return kind == 1 ? 2 : kind == 3 ? 3 : kKeyTypeNone;
}

// Returns the length of the row; 0 goes with a null list. Types 2 and 3 have no row for actions 0
// to 2, which matches kWheelActions starting at 3.
int keyInputs(int type, int action, const int** out) {
    *out = nullptr;
    if (action == kKeyDefaultAction) return type >= 0 && type <= 3 ? listOf(kDefaultInput, out) : 0;
    switch (type) {
    case 0:
        if (action == 0) return listOf(kDigitalSteering, out);
        return action >= 1 && action <= 8 ? listOf(kButtons, out) : 0;
    case 1:
        if (action == 0) return listOf(kAnalogSteering, out);
        if (action >= 1 && action <= 6) return listOf(kButtonsAndSticks, out);
        return action == 7 || action == 8 ? listOf(kButtons, out) : 0;
    case 2: return action >= 3 && action <= 8 ? listOf(kWheelButtons, out) : 0;
    case 3: return action >= 3 && action <= 8 ? listOf(kSecondWheelButtons, out) : 0;
    default: return 0;
    }
}

// A whole axis also clashes with its own halves, in either order: 1 with 5 conflicts, 1 with 3
// does not.
bool keyInputsConflict(int a, int b) {
    if (a == b) return true;
    for (int axis : {1, 2}) {
        if ((a == axis && isStickHalf(b, axis)) || (b == axis && isStickHalf(a, axis))) return true;
    }
    return false;
}

KeyConfigEditor::KeyConfigEditor(int p, bool wheel, bool edit)
    : player(p), wheelPage(wheel ? 1 : 0), editable(edit ? 1 : 0) {
    const int* list = wheel ? kWheelActions : kPadActions;
    entryCount = wheel ? int(std::size(kWheelActions)) : int(std::size(kPadActions));
    for (int i = 0; i < entryCount; ++i) actions[i] = list[i];
    // The default action must stay last in both action lists, as its entry is found by position: 9
    // for the pad, 6 for the wheel.
    defaultEntry = entryCount - 1;
}

int KeyConfigEditor::inputCount(int entry) const {
    const int* list = nullptr;
    return entry >= 0 && entry < entryCount ? keyInputs(type, actions[entry], &list) : 0;
}

int KeyConfigEditor::input(int entry) const {
    const int* list = nullptr;
    if (entry < 0 || entry >= entryCount) return -1;
    const int n = keyInputs(type, actions[entry], &list);
    // A choice beyond a shorter row counts as its last input; -1 means there is no row.
    return n > 0 ? list[choice[entry] < n ? choice[entry] : n - 1] : -1;
}

void KeyConfigEditor::loadChoices(ControllerConfig* config) {
    if (type == kKeyTypeNone) return;
    for (int e = 0; e < entryCount; ++e) {
        const int* list = nullptr;
        const int n = keyInputs(type, actions[e], &list);
        // The old choice is first fitted to the new row and stays if the config holds no input
        // from that row.
        if (choice[e] >= n) choice[e] = n > 0 ? n - 1 : 0;
        if (choice[e] < 0) choice[e] = 0;
        if (e == defaultEntry) {
            choice[e] = 0;
        } else if (const int32_t* held = config ? config->buttonIndex(type, player, actions[e]) : nullptr) {
            // Turns the held input into its index: 13 in kButtons gives choice 2.
            for (int i = 0; i < n; ++i)
                if (list[i] == *held) choice[e] = i;
        }
        slide[e] = float(choice[e]);
    }
}

void KeyConfigEditor::detect(int32_t code, ControllerConfig* config) {
    const int now = wheelPage ? keyWheelType(code) : keyPadType(code);
    // Must run before type changes, since the conflict test and the reset both concern the
    // controller that has just gone. Its clashing buttons do not stay in the config.
    if (now == kKeyTypeNone && type != kKeyTypeNone && hasConflict() && config) config->resetButtons(type, player);
    if (now == type) return;
    type = now;
    loadChoices(config);
}

int KeyConfigEditor::update(int32_t code, const KeyPadInput& pad, ControllerConfig* config) {
    if (startDelay > 0) --startDelay;
    detect(code, config);
    if (!editable) return 0;
    int sound = 0;
    // Taken for the entry under the cursor before any move; only the branches that leave the
    // cursor in place use it.
    const int n = inputCount(cursor);
    if (pad.up || pad.down) {
        // The cursor wraps, so up from entry 0 of 10 gives 9. The choices below stop at both ends.
        cursor = pad.up ? (cursor + entryCount - 1) % entryCount : (cursor + 1) % entryCount;
        sound = 3;
    } else if (pad.left && choice[cursor] > 0) {
        --choice[cursor];
        sound = 3;
    } else if (pad.right && choice[cursor] < n - 1) {
        ++choice[cursor];
        sound = 3;
    } else if (pad.decide && cursor == defaultEntry && type != kKeyTypeNone) {
        // The choices must be reloaded after the reset, or the write below would put the old ones
        // back.
        if (config) config->resetButtons(type, player);
        loadChoices(config);
        sound = 3;
    }
    if (sound && !pad.decide) blink = 0.5f;
    // Runs on every editable update, changed or not, so clashing choices reach the config too and
    // only leaving is held back.
    if (type != kKeyTypeNone && config) {
        for (int e = 0; e < entryCount; ++e)
            if (e != defaultEntry) config->setButton(type, player, actions[e], input(e));
    }
    return sound;
}

bool KeyConfigEditor::entryConflicts(int entry) const {
    if (type == kKeyTypeNone || entry == defaultEntry || entry < 0 || entry >= entryCount) return false;
    for (int other = 0; other < entryCount; ++other) {
        // The default entry is no real assignment and clashes with nothing.
        if (other == entry || other == defaultEntry) continue;
        if (keyInputsConflict(input(entry), input(other))) return true;
    }
    return false;
}

bool KeyConfigEditor::hasConflict() const {
    for (int e = 0; e < entryCount; ++e)
        if (entryConflicts(e)) return true;
    return false;
}

bool KeyConfigEditor::mayLeave(const KeyConfigEditor* partner) const {
    // A wheel page can be left with no wheel present, but a pad page needs a known pad, and its
    // partner must be absent, without a controller or free of conflicts.
    if (wheelPage) return type == kKeyTypeNone || !hasConflict();
    return !hasConflict() && type != kKeyTypeNone &&
           (!partner || partner->type == kKeyTypeNone || !partner->hasConflict());
}

// Gives 1 to leave, -1 for a refused wish to leave and 0 for none. Decide on the default entry is
// no such wish, because update() uses it for the reset.
int KeyConfigEditor::leaveCheck(const KeyPadInput& pad, const KeyConfigEditor* partner) const {
    if (startDelay > 0) return 0;
    if (!((pad.decide && cursor != defaultEntry) || pad.cancel)) return 0;
    return mayLeave(partner) ? 1 : -1;
}

}  // namespace kzqx_menu
