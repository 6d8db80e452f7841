/*
 * Gives a race its player input and its display, and after each tick passes the race's events and
 * camera state on to that display.
 */
#include "game/race/race_single_player.h"

#include "game/control/port_table.h"
#include "game/hud/race_event_sounds.h"
#include "game/race/race_organization.h"

RaceSinglePlayer::RaceSinglePlayer() {
    setDisplay(&raceDisplay);
    // A port table never started has no ports behind its channels.
    if (portTable.lock >= 0) playerInput.bind(20);
}

RaceSinglePlayer::~RaceSinglePlayer() {
    // Detaches the display, which is this object's own member, before the base destructors run.
    setDisplay(nullptr);
    if (playerInput.attached) playerInput.unbind();
}

const RaceKindRegistration<RaceSinglePlayer> kSinglePlayerKind("RaceSinglePlayer");

void RaceSinglePlayer::start(int m) {
    RaceBasic::start(m);
    playerInput.setPlayMode(m);
}

void RaceSinglePlayer::tickBy(float dt) {
    RaceBasic::tickBy(dt);
    if (organization) raceDisplayStep(*organization, display, cameras_);
}

// Sounds come first and the discard last, since the discard ends the events' use; it happens even
// without a display.
void raceDisplayStep(RaceOrganization& organization, RaceDisplayBase* display, const CameraManager& cameras) {
    racePlayEventSounds(organization);
    if (display) {
        display->setFollowedCar(cameras.followedCar());
        display->setViewKind(cameras.displayViewKind());
        // A fixed step of one 60 Hz frame, independent of tickBy's dt.
        display->update(1.0f / 60.0f);
    }
    raceDiscardDisplayEvents(organization);
}
