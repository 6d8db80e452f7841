/*
 * Runs the pause of a replay, with a menu to go on, leave or open the option panel. While the
 * panel is open it takes over both the pad and the drawing, and the menu returns when it closes.
 * attach must come before the panel is used, since it gives the panel its race and cameras.
 */
#include "game/race/pause/replay_pause.h"

#include "game/race/object/race_object.h"

namespace {
// "m_replay" keeps the replay paused and opens the option panel.
constexpr int kOpenPanel = 1;
}  // namespace

ReplayPauseMenu::ReplayPauseMenu() {
    menu.load("pause2", "pause_replay");
    load(menu.layout, "defaultLayer", nullptr);
    continueButton.bind(menu.layout, *this, "m_continue", kPauseContinue);
    exitButton.bind(menu.layout, *this, "m_exit", kPauseLeave);
    replayButton.bind(menu.layout, *this, "m_replay", kOpenPanel);
    showMain();
}

void ReplayPauseMenu::showMain() {
    RaceMenuButton* const list[] = {&continueButton, &exitButton, &replayButton};
    setButtons(list, 3, 0);
}

void ReplayPause::reset() {
    pauseMenu.showMain();
    idle = 0;
}

ReplayPause* ReplayPause::attach(RaceOrganization* organization, CameraManager* cameras) {
    option.attach(organization, cameras);
    return this;
}

int ReplayPause::handle(Control& control, RaceOrganization*) {
    // The menu is not reached while the panel is open, so the press that closes the panel cannot
    // also end the pause, and the idle time-out is not tested.
    if (option.open) {
        option.handlePad(control);
        return kPauseInput;
    }
    pauseMenu.handlePad(control);
    if (pauseMenu.decided) {
        idle = 0;
        RaceMenuButton* b = pauseMenu.focusedButton();
        const int id = b ? b->action : kPauseInput;
        // The panel gets the pad from the next frame on.
        if (b == &pauseMenu.replayButton) option.openPanel();
        return id;
    }
    if (pauseMenu.cancelled) {
        idle = 0;
        return kPauseContinue;
    }
    if (pauseMenu.anyInput) {
        idle = 0;
        return kPauseInput;
    }
    return idleTimedOut() ? kPauseTimedOut : kPauseIdle;
}

void ReplayPause::show(FrameBuffer* frame) {
    if (option.open) option.draw(frame);
    else pauseMenu.show(frame, 1);
}
