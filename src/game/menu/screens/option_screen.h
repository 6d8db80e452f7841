// The option screen over "menu/option.mbl": a working copy of the game status's options edited
// on its pages and copied back whenever the screen ends; the button assignment pages (the
// key-configuration items register here and are stepped each frame) and the wheel port and
// kind that the wheel pages work on.
#pragma once

#include <cstdint>

#include "game/menu/framework/key_config.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"
#include "game/save/game_options.h"

namespace kzqx_menu {

class KeyConfigItem;

class OptionControl : public ControlBase {
public:
    OptionControl();
    ~OptionControl() override;
    OptionControl(const OptionControl&) = delete;
    OptionControl& operator=(const OptionControl&) = delete;

    // The whole screen: load, open, the pages from "option", options copied back, close.
    void run();
    // One frame of the page loop: the pages stepped, the key-configuration items stepped
    // (the second first) and the first one's leave check.
    void stepFrame();
    void copyBack();

    // slot 0: player 1's pad or the wheel page; 1: player 2's pad.
    void registerKeyItem(KeyConfigItem* item, int slot);
    void unregisterKeyItem(KeyConfigItem* item, int slot);
    // The pad reader of a player (0 or 1).
    MenuControl* padOf(int player) { return player ? &pad2 : &menu; }

    RenderBase render;
    PageManager pages;
    MenuControl pad2;
    KeyConfigItem* firstItem = nullptr;
    int32_t firstCount = 0;
    KeyConfigItem* secondItem = nullptr;
    int32_t secondCount = 0;
    int32_t wheelPort = 0;
    int32_t wheelKind = 2;
    GameOptions working;
};

// The screen's tables as the control registers them.
void optionRegisterTables(OptionControl& control);

// The button-assignment item of a pad page (player 0 or 1) or the wheel page.
class KeyConfigItem : public Item {
public:
    KeyConfigItem(OptionControl* screen, int player, bool wheelPage, bool editable, PageLayout* layout,
                  ItemRecord record);
    ~KeyConfigItem() override;
    // The blink and the rows' slide (the tree's update).
    void update() override;
    void draw() override;
    // Called by the option screen each frame.
    void step();
    void leaveCheck(KeyConfigItem* partner);
    int32_t typeCode() const;

    OptionControl* screen;
    KeyConfigEditor editor;
    MenuControl* reader;
    int32_t slot;
    Item* inputs[kKeyInputPictures] = {};
    Item* labels[KeyConfigEditor::kMaxEntries] = {};
    Item* arrowLeft = nullptr;
    Item* arrowRight = nullptr;
    Item* bad = nullptr;
    Item* warning = nullptr;
    int32_t skipFirstDraw = 0;

private:
    KeyPadInput input() const;
    void drawRow(int entry);
};

}  // namespace kzqx_menu
