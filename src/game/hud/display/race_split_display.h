// A display that stands in for one head-up display towards a race showing two views: it holds
// one display a view, hands the race's calls to both or to the view the race is drawing, and
// (for the two-player pod race) ends the race once both players are disqualified.
#pragma once

#include "game/hud/display/race_display.h"
#include "game/hud/display/race_examination_displays.h"

// The forwarding written once over the per-view displays that a derived class supplies.
class RaceSplitDisplayBase : public RaceDisplayBase {
public:
    void start(RaceOrganization* race, int modeNumber, int startKind) override;
    void finish() override;
    void update(float seconds) override;
    void draw(FrameBuffer* frame) override;
    int isLiveInfoShown() const override;
    void setLiveInfoShown(int flag) override;
    void setRace(RaceOrganization* race) override;
    void setShownCar(int car) override;
    void setFollowedCar(int car) override;
    void setViewKind(int kind) override;
    void setMapLayer(int on) override;
    void setTimesLayer(int on) override;
    void setMonitorsLayer(int on) override;
    void setSignsLayer(int on) override;
    void setMetersLayer(int on) override;
    RaceDisplayObjectBase* mirrorObject() override;
    void setWarmUp(int on) override;
    virtual ~RaceSplitDisplayBase() = default;
    // The current view's draw.
    virtual void drawCurrent(FrameBuffer* frame);
    virtual RaceDisplay* viewDisplay(int view) = 0;
    virtual const RaceDisplay* currentDisplay() const = 0;
    virtual RaceDisplay* currentDisplay() = 0;

protected:
    // An operation of one argument on view 0, then view 1.
    void eachView(void (RaceDisplayBase::*operation)(int), int value);
};

class RaceSplitDisplay : public RaceSplitDisplayBase {
public:
    RaceSplitDisplay();
    RaceDisplay* viewDisplay(int view) override { return &views[view]; }
    const RaceDisplay* currentDisplay() const override { return &views[currentView]; }
    RaceDisplay* currentDisplay() override { return &views[currentView]; }

    RaceDisplay views[2];
    // Written by the race before each view's calls; always 0 or 1 then.
    int32_t currentView = -1;
};

class RacePOD2PDisplay : public RaceSplitDisplayBase {
public:
    RacePOD2PDisplay();
    // Both players' messages are held: a disqualified player's stays and changes no music.
    void start(RaceOrganization* race, int modeNumber, int startKind) override;
    // Once both are disqualified the race is asked to end, once a start.
    void update(float seconds) override;
    RaceDisplay* viewDisplay(int view) override { return &views[view]; }
    const RaceDisplay* currentDisplay() const override { return &views[currentView]; }
    RaceDisplay* currentDisplay() override { return &views[currentView]; }

    RacePODDisplay views[2];
    int32_t currentView = -1;
    int32_t ended = 0;
};
