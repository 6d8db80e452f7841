/*
 * Implements the label and check-box leaves and the table that maps window class names to makers.
 * A check box turns decide into a toggle event, flips its own state when that event comes back to
 * its onInput, and lets it climb on to its parents. The list variants share one constructor and
 * differ in name and flags.
 */
#include "game/menu/screens/raw_items.h"

#include "game/menu/screens/menu_control.h"

namespace kzqx_menu {

namespace {
const char* rawArgumentName(const WindowContext& c, int i, const char* fallback) {
    return c.args[i] ? reinterpret_cast<const char*>(c.args[i]) : fallback;
}
}  // namespace

RawLabel::RawLabel(const WindowContext& context) : RawListItem(context, "RawLabel") {
    focusPicture = rawArgumentName(context, 0, "label_focus");
}

// The arguments come as on, off, on focused, off focused, while pictures is ordered by state,
// hence the indices 1, 3, 0, 2. A zero argument takes the default name.
RawCheckBox::RawCheckBox(const WindowContext& context)
    : RawListItem(context, "RawCheckBox"),
      pictures{rawArgumentName(context, 1, "check_off"), rawArgumentName(context, 3, "check_off_focus"),
               rawArgumentName(context, 0, "check_on"), rawArgumentName(context, 2, "check_on_focus")} {
    refresh();
}

int RawCheckBox::onPad(MenuControl* pad) {
    if (!isShown() || !pad || !pad->decide) return 1;
    sendEvent(kEventToggle, 0);
    return 0;
}

// The flip comes before the event is passed on, so a parent that reads checked sees the new state.
int RawCheckBox::onInput(RawWindow* source, int code, int) {
    if (source == this && code == kEventToggle) toggle();
    // The parents learn of the change.
    return 1;
}

void RawCheckBox::setFocus(int state) {
    focused = state;
    refresh();
}

// Sends no event, so filling a box from data does not look like a player's toggle. Pass 0 or 1:
// toggle flips only the lowest bit, and 2 would become 3, still on.
void RawCheckBox::setChecked(int flag) {
    checked = flag;
    refresh();
}

// Focused and checked gives 1 + 2 = 3, the last picture.
void RawCheckBox::refresh() { setImage(pictures[(focused ? 1 : 0) + 2 * (checked ? 1 : 0)], 0, 0); }

// ---- the framework's classes, registered at load (each at the head of the list)

namespace {
template <typename T>
RawWindow* rawMake(const WindowContext& c) {
    return new T(c);
}
template <int Pos, int Size>
RawWindow* rawMakeEntry(const WindowContext& c) {
    return new RawListItem(c, Pos ? "RawListItemFixed" : "RawListItem", Pos, Size);
}
RawWindow* rawMakeList(const WindowContext& c, const char* name, int vertical, int pos, int size) {
    return new RawList(c, name, vertical, pos, size);
}

// The table holds plain functions that take only a context, so each variant gets its own function
// with its flags fixed inside.
#define KZ8_LIST_CLASS(id, text, vertical, pos, size) \
    RawWindow* make##id(const WindowContext& c) { return rawMakeList(c, text, vertical, pos, size); }
KZ8_LIST_CLASS(RawList, "RawList", 1, 0, 0)
KZ8_LIST_CLASS(RawListFixed, "RawListFixed", 1, 0, 0)
KZ8_LIST_CLASS(RawListH, "RawListH", 0, 0, 0)
KZ8_LIST_CLASS(RawListHFixed, "RawListHFixed", 0, 1, 1)
KZ8_LIST_CLASS(RawListHPos, "RawListHPos", 0, 1, 0)
KZ8_LIST_CLASS(RawListHSize, "RawListHSize", 0, 0, 1)
KZ8_LIST_CLASS(RawListV, "RawListV", 1, 0, 0)
KZ8_LIST_CLASS(RawListVFixed, "RawListVFixed", 1, 1, 1)
KZ8_LIST_CLASS(RawListVPos, "RawListVPos", 1, 1, 0)
KZ8_LIST_CLASS(RawListVSize, "RawListVSize", 1, 0, 1)
#undef KZ8_LIST_CLASS

const RawWindowClass kRawClassRecords[] = {
    {"RawCheckBox", rawMake<RawCheckBox>},      {"RawLabel", rawMake<RawLabel>},
    {"RawList", makeRawList},                {"RawListFixed", makeRawListFixed},
    {"RawListH", makeRawListH},              {"RawListHFixed", makeRawListHFixed},
    {"RawListHPos", makeRawListHPos},        {"RawListHSize", makeRawListHSize},
    {"RawListItem", rawMakeEntry<0, 0>},        {"RawListItemFixed", rawMakeEntry<1, 1>},
    {"RawListV", makeRawListV},              {"RawListVFixed", makeRawListVFixed},
    {"RawListVPos", makeRawListVPos},        {"RawListVSize", makeRawListVSize},
    {"RawScrollBar", rawMake<RawScrollBar>},    {"RawWindow", rawMake<RawWindow>},
};
}  // namespace

// Referenced by the registry's lookups so that the classes are linked wherever windows are made.
extern const int kRawWindowClassCount;
// The extern declaration above gives this constant external linkage; a namespace-scope const is
// otherwise local to its file.
const int kRawWindowClassCount = int(sizeof kRawClassRecords / sizeof kRawClassRecords[0]);

}  // namespace kzqx_menu
