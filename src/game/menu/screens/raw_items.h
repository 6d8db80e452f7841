// The leaves of window trees: a list entry that shows a second picture while focused, an on/off
// entry toggled by decide, and the scroll bar (a plain window under its own class name).
#pragma once

#include "game/menu/screens/raw_list.h"

namespace kzqx_menu {

class RawLabel : public RawListItem {
public:
    explicit RawLabel(const WindowContext& context);
};

class RawCheckBox : public RawListItem {
public:
    explicit RawCheckBox(const WindowContext& context);
    int onPad(MenuControl* pad) override;
    int onInput(RawWindow* source, int code, int argument) override;
    void setFocus(int state) override;
    virtual void setChecked(int flag);
    virtual void toggle() { setChecked(checked ^ 1); }
    virtual void refresh();

    int32_t focused = 0;
    int32_t checked = 0;
    // By focused + 2 x checked: off, off focused, on, on focused.
    const char* pictures[4];
};

class RawScrollBar : public RawWindow {
public:
    using RawWindow::RawWindow;
    const char* className() const override { return "RawScrollBar"; }
};

}  // namespace kzqx_menu
