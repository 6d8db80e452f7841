// The car settings screen: the parts the player's race car owns fitted, its settings adjusted on
// sliders, and the setting saved to or loaded from a card, over the pages of "menu/setting.mbl".
// The control runs one pass of the pages; the runner (in the race code) repeats passes around
// the card actions the player asks for.
#pragma once

#include <cstdint>

#include "game/menu/car_settings/setting_rules.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"

namespace kzqx_menu {

class SettingControl : public ControlBase, public SettingWork {
public:
    SettingControl();
    ~SettingControl() override = default;
    SettingControl(const SettingControl&) = delete;
    SettingControl& operator=(const SettingControl&) = delete;

    // One pass: load, open, the pages from "root" ("load_warning" over it when asked), close,
    // unload; gives changed.
    int32_t run(int32_t warnOnStart);
    bool loadFile();
    void open();
    void runPages(int32_t warnOnStart);
    void close();
    void unloadFile();

    RenderBase render;
    PageManager pages;
};

// The screen's tables as the control registers them.
void settingRegisterTables(SettingControl& control);

}  // namespace kzqx_menu
