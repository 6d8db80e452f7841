/*
 * Runs the pause menu of a race as two faces of one page and turns the player's button into an
 * answer for the race. Each button carries its answer as its action, except the two that switch
 * faces, which the controller handles itself. The controller is called once per paused frame,
 * keeps an active flag to notice the first one, and must be reset before a new race uses it.
 */
#include "game/race/pause/race_pause.h"

#include "game/menu/framework/item.h"
#include "game/race/setup/race_organization.h"

namespace {
// What the buttons answer; 1 switches between the faces.
constexpr int kSwitchFace = 1;
constexpr int kNewRecordEvent = 19;
}  // namespace

PauseMenu::PauseMenu(const char* file, const char* page, bool retry) : hasRetry(retry ? 1 : 0) {
    menu.load(file, page);
    load(menu.layout, "defaultLayer", nullptr);
    continueButton.bind(menu.layout, *this, "m_continue", kPauseContinue);
    exitButton.bind(menu.layout, *this, "m_exit", kSwitchFace);
    // Without retry the button stays unbound, so hasRetry is tested wherever it would be shown or
    // listed.
    if (hasRetry) retryButton.bind(menu.layout, *this, "m_retry", kPauseRetry);
    okButton.bind(menu.layout, *this, "m_ok", kPauseLeave);
    cancelButton.bind(menu.layout, *this, "m_cancel", kSwitchFace);
    exitMessage = findItem(menu.layout, "exit_message", 1);
    showMain();
}

namespace {
void showButton(RaceMenuButton& b, int on) {
    b.shown = on;
    b.focused = 0;
    b.refresh();
}
}  // namespace

void PauseMenu::showMain() { showFace(0); }

void PauseMenu::showConfirm() { showFace(1); }

void PauseMenu::showFace(int confirm) {
    confirming = confirm;
    const int main = confirm ? 0 : 1;
    showButton(continueButton, main);
    showButton(exitButton, main);
    if (hasRetry) showButton(retryButton, main);
    showButton(okButton, confirm);
    showButton(cancelButton, confirm);
    raceMenuItemShow(exitMessage, confirm);
    if (confirm) {
        RaceMenuButton* const list[] = {&okButton, &cancelButton};
        setButtons(list, 2, 1);  // leaving takes a deliberate move onto yes
    } else {
        // Retry stands last so that a count of 2 leaves it out.
        RaceMenuButton* const list[] = {&continueButton, &exitButton, &retryButton};
        setButtons(list, hasRetry ? 3 : 2, 0);
    }
}

void RacePauseBase::reset() {
    menu.showMain();
    idle = 0;
    active = 0;
}

int RacePauseBase::handle(Control& control, RaceOrganization* organization) {
    // A new pause starts from the main face, even if the last one ended on the confirm face.
    if (!active) {
        active = 1;
        menu.showMain();
    }
    // Comes before the pad so that a retry just forbidden cannot be chosen in the same frame.
    beforePad(organization);
    menu.handlePad(control);
    if (menu.decided) {
        idle = 0;
        RaceMenuButton* b = menu.focusedButton();
        const int id = b ? b->action : kPauseInput;
        if (id != kSwitchFace) {
            active = 0;
            return id;
        }
        // On the confirm face the switching button is "no", on the main face it is "exit".
        if (menu.confirming) menu.showMain();
        else menu.showConfirm();
        return kPauseInput;
    }
    if (menu.cancelled) {
        idle = 0;
        // Cancel goes back one step: from the main face to the race, from the confirm face to the
        // main one.
        if (!menu.confirming) {
            active = 0;
            return kPauseContinue;
        }
        menu.showMain();
        return kPauseInput;
    }
    if (menu.anyInput) {
        idle = 0;
        return kPauseInput;
    }
    if (idleTimedOut()) {
        active = 0;
        return kPauseTimedOut;
    }
    return kPauseIdle;
}

// The button is enabled first because the base's reset shows the main face, which refreshes it in
// its new state.
void RacePauseWithRetry::reset() {
    menu.retryButton.enabled = 1;
    RacePauseBase::reset();
}

void RacePauseWithRetry::beforePad(RaceOrganization* organization) {
    // Taking the event removes it, so this passes once per record; the button then stays disabled
    // until reset.
    if (!organization || !organization->takeAndRemoveEvent(kNewRecordEvent, nullptr)) return;
    menu.retryButton.enabled = 0;
    menu.retryButton.refresh();
}
