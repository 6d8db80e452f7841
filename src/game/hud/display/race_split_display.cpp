/*
 * Forwards a race's display calls to two per-view displays. Starting, finishing, updating, drawing
 * and the layer switches go to view 0 and then view 1, while the shown car, the followed car, the
 * view kind and the mirror go to the view that currentView selects. That index starts at -1 and is
 * used unchecked, so the race has to set it before such a call. The pod race variant also watches
 * both views' messages after each update and asks for the end of the race.
 */
#include "game/hud/display/race_split_display.h"

#include "base/stdlib/game_printf.h"
#include "game/race/setup/race_organization.h"

void RaceSplitDisplayBase::eachView(void (RaceDisplayBase::*operation)(int), int value) {
    for (int v = 0; v < 2; ++v) (viewDisplay(v)->*operation)(value);
}

void RaceSplitDisplayBase::start(RaceOrganization* race, int modeNumber, int startKind) {
    for (int v = 0; v < 2; ++v) viewDisplay(v)->start(race, modeNumber, startKind);
}
void RaceSplitDisplayBase::finish() {
    for (int v = 0; v < 2; ++v) viewDisplay(v)->finish();
}
void RaceSplitDisplayBase::update(float seconds) {
    for (int v = 0; v < 2; ++v) viewDisplay(v)->update(seconds);
}
void RaceSplitDisplayBase::draw(FrameBuffer* frame) {
    for (int v = 0; v < 2; ++v) viewDisplay(v)->draw(frame);
}
int RaceSplitDisplayBase::isLiveInfoShown() const { return currentDisplay()->isLiveInfoShown(); }
void RaceSplitDisplayBase::setLiveInfoShown(int flag) { eachView(&RaceDisplayBase::setLiveInfoShown, flag); }
void RaceSplitDisplayBase::setRace(RaceOrganization* race) {
    for (int v = 0; v < 2; ++v) viewDisplay(v)->setRace(race);
}
void RaceSplitDisplayBase::setShownCar(int car) { currentDisplay()->setShownCar(car); }
void RaceSplitDisplayBase::setFollowedCar(int car) { currentDisplay()->setFollowedCar(car); }
void RaceSplitDisplayBase::setViewKind(int kind) { currentDisplay()->setViewKind(kind); }
void RaceSplitDisplayBase::setMapLayer(int on) { eachView(&RaceDisplayBase::setMapLayer, on); }
void RaceSplitDisplayBase::setTimesLayer(int on) { eachView(&RaceDisplayBase::setTimesLayer, on); }
void RaceSplitDisplayBase::setMonitorsLayer(int on) { eachView(&RaceDisplayBase::setMonitorsLayer, on); }
void RaceSplitDisplayBase::setSignsLayer(int on) { eachView(&RaceDisplayBase::setSignsLayer, on); }
void RaceSplitDisplayBase::setMetersLayer(int on) { eachView(&RaceDisplayBase::setMetersLayer, on); }
void RaceSplitDisplayBase::setWarmUp(int on) { eachView(&RaceDisplayBase::setWarmUp, on); }
RaceDisplayObjectBase* RaceSplitDisplayBase::mirrorObject() { return currentDisplay()->mirrorObject(); }
void RaceSplitDisplayBase::drawCurrent(FrameBuffer* frame) { currentDisplay()->draw(frame); }

RaceSplitDisplay::RaceSplitDisplay() {
    for (int v = 0; v < 2; ++v) views[v].viewIndex = uint8_t(v);
}

RacePOD2PDisplay::RacePOD2PDisplay() {
    for (int v = 0; v < 2; ++v) views[v].viewIndex = uint8_t(v);
}

void RacePOD2PDisplay::start(RaceOrganization* race, int modeNumber, int startKind) {
    RaceSplitDisplayBase::start(race, modeNumber, startKind);
    // With hold set, a message stops in its full-strength phase and raises held instead of fading
    // out; update waits for that flag.
    for (RacePODDisplay& d : views) d.messages.hold = 1;
    ended = 0;
}

void RacePOD2PDisplay::update(float seconds) {
    RaceSplitDisplayBase::update(seconds);
    // held rises only after the message has faded in and its counter has run out, so the race goes
    // on until the later of the two messages has had its full wait.
    if (ended || !views[0].messages.held || !views[1].messages.held) return;
    if (views[0].race) views[0].race->postEvent(1, 0, 0);
    // Set even when view 0 has no race, so the request is tried once a start.
    ended = 1;
    gamePrintf("hud: both Pods disqualified: the race ends\n");
}
