// The race's pause menus: a main face (go on, leave, and in the retry kind run again) and a
// confirm face for leaving (yes, no, and the question), each a row of picture buttons of a race
// menu page; and the pause controllers that answer the race from them.
#pragma once

#include <cstdint>

#include "game/hud/menus/race_menu.h"
#include "game/hud/menus/race_menu_select.h"
#include "game/race/object/pause_base.h"

class PauseMenu : public RaceMenuSelectWindow {
public:
    PauseMenu() : PauseMenu("pause1", "pause_race", false) {}
    void showMain();
    void showConfirm();

    RaceMenu menu;
    RaceMenuImageBlinkButton continueButton, exitButton, retryButton, okButton, cancelButton;
    kzqx_menu::Item* exitMessage = nullptr;
    int32_t hasRetry = 0;
    int32_t confirming = 0;

protected:
    PauseMenu(const char* file, const char* page, bool retry);

private:
    void showFace(int confirm);
};

class PauseMenuWithRetry : public PauseMenu {
public:
    PauseMenuWithRetry() : PauseMenu("pause3", "pause_retry", true) {}
};

// The pause of a race: the menu comes up on the first paused frame and answers go on, leave
// (after its confirmation) or, with the retry kind, run again. The kinds own their menu.
class RacePauseBase : public PauseBase {
public:
    void reset() override;
    int handle(Control& control, RaceOrganization* organization) override;
    void show(FrameBuffer* frame) override { menu.show(frame, 1); }
    PauseMenu& pauseMenu() { return menu; }

    int32_t active = 0;

protected:
    explicit RacePauseBase(PauseMenu& kindMenu) : menu(kindMenu) {}
    // The kind's own rules before the pad is read.
    virtual void beforePad(RaceOrganization*) {}
    PauseMenu& menu;
};

class RacePause : public RacePauseBase {
public:
    RacePause() : RacePauseBase(menu_) {}

private:
    PauseMenu menu_;
};

class RacePauseWithRetry : public RacePauseBase {
public:
    RacePauseWithRetry() : RacePauseBase(menu_) {}
    void reset() override;

protected:
    // After a new record the race cannot be run again from this menu.
    void beforePad(RaceOrganization* organization) override;

private:
    PauseMenuWithRetry menu_;
};
