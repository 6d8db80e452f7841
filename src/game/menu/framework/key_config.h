// The button assignment of the option screen's key-configuration pages: which inputs each
// driving action may take on a digital pad, an analog pad or either wheel, the player's choices
// stepped through with the pad, the conflicts of two actions sharing an input, and whether the
// page may be left. The choices are written into the working controller configuration every
// frame, so it always holds what the page shows.
#pragma once

#include <cstdint>

struct ControllerConfig;

namespace kzqx_menu {

constexpr int kKeyTypeNone = 5;
constexpr int kKeyDefaultAction = 10;
constexpr int kKeyInputPictures = 41;

// The picture name of an input (0..40), null outside.
const char* keyInputPicture(int input);
// The controller type of a pad page (low five bits of the type code) or a wheel page (bits 5
// to 7): 0 to 3, or none.
int keyPadType(int32_t typeCode);
int keyWheelType(int32_t typeCode);
// The inputs an action may take on a controller type (the default entry's is the default
// picture); the count, 0 for an action the type does not edit.
int keyInputs(int type, int action, const int** out);
// Whether two entries' inputs conflict: the same input, or a stick's horizontal axis and one
// of its halves.
bool keyInputsConflict(int a, int b);

// What the key-configuration item reads of its pad reader each frame.
struct KeyPadInput {
    bool up = false, down = false, left = false, right = false, decide = false, cancel = false;
};

class KeyConfigEditor {
public:
    static constexpr int kMaxEntries = 10;
    // A pad page (entries actions 0 to 8 and the default) or a wheel page (3 to 8 and the
    // default); player is the wheel port on a wheel page.
    KeyConfigEditor(int player, bool wheelPage, bool editable);

    // The type of the controller from its type code; a controller gone while its assignment
    // conflicts gets the type's defaults back. The choices are loaded again when the type changes.
    void detect(int32_t typeCode, ControllerConfig* config);
    void loadChoices(ControllerConfig* config);
    // One frame: the start delay counted down, the type detected, then (editable) the pad's
    // moves, the default entry's decide, and the choices stored. Returns the menu sound to
    // play (0 none).
    int update(int32_t typeCode, const KeyPadInput& pad, ControllerConfig* config);
    // The entry's chosen input (-1 without a known type).
    int input(int entry) const;
    bool entryConflicts(int entry) const;
    bool hasConflict() const;
    // Whether the page may be left, with the other player's editor (or none).
    bool mayLeave(const KeyConfigEditor* partner) const;
    // The leave check: 1 go back, -1 refuse (sound 4), 0 nothing.
    int leaveCheck(const KeyPadInput& pad, const KeyConfigEditor* partner) const;
    int inputCount(int entry) const;

    int32_t player;
    int32_t wheelPage;
    int32_t editable;
    int32_t type = kKeyTypeNone;
    int32_t entryCount;
    int32_t actions[kMaxEntries] = {};
    int32_t defaultEntry;
    int32_t cursor = 0;
    int32_t choice[kMaxEntries] = {};
    float slide[kMaxEntries] = {};
    float blink = 0.5f;
    int32_t startDelay = 3;
};

}  // namespace kzqx_menu
