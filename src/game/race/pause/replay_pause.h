// The pause of a replay: go on, leave, or open the replay option panel.
#pragma once

#include "game/hud/menus/race_menu.h"
#include "game/hud/menus/race_menu_button.h"
#include "game/hud/menus/race_menu_select.h"
#include "game/race/object/pause_base.h"
#include "game/race/pause/replay_option.h"

class ReplayPauseMenu : public RaceMenuSelectWindow {
public:
    ReplayPauseMenu();
    void showMain();

    RaceMenu menu;
    RaceMenuImageBlinkButton continueButton, exitButton, replayButton;
};

class ReplayPause : public PauseBase {
public:
    explicit ReplayPause(bool twoPlayers = false) : option(twoPlayers) {}
    void reset() override;
    int handle(Control& control, RaceOrganization* organization) override;
    void show(FrameBuffer* frame) override;
    // The option panel works on the replay's organisation and cameras; gives this pause.
    ReplayPause* attach(RaceOrganization* organization, CameraManager* cameras);

    ReplayOption option;
    ReplayPauseMenu pauseMenu;
};
