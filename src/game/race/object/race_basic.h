// The race that nearly every race kind builds on: a race with an optional head-up display, an
// optional pause controller and an optional controller object (the race kind's board), which
// it starts, ticks, draws and stops with the race; the pause button, the pause controller's
// answers and the end codes they set; and the display's two toggles.
#pragma once

#include "game/race/object/race_object.h"

class RaceDisplayBase;
class PauseBase;
class Control;

// An object the race kind has ticked and drawn with the race (its result board).
class RaceController {
public:
    virtual ~RaceController() = default;
    virtual void start(RaceOrganization* organization, int mode) = 0;
    virtual void stop() = 0;
    virtual void tick(RaceOrganization* organization, RaceInput* input) = 0;
    virtual void draw(FrameBuffer* frame, RaceOrganization* organization) = 0;
};

class RaceBasic : public RacePS2Base {
public:
    RaceBasic();
    const char* name() const override { return "RaceBasic"; }
    void start(int mode) override;
    void tickBy(float dt) override;
    void pausedTick() override;
    void finish() override;
    void drawOverlay(FrameBuffer* frame) override;

    // raceMode = the number of the named race mode (-1 when the database lacks it).
    void setRaceMode(const char* modeName);
    void setDisplay(RaceDisplayBase* d) { display = d; }
    // Both are ignored while the race has no display; a new one is started at once.
    void setPause(PauseBase* p);
    void setController(RaceController* c);
    // Pauses only a race with a pause controller.
    void pauseRace(int flag);

    PauseBase* pause = nullptr;
    RaceController* controller = nullptr;
    RaceDisplayBase* display = nullptr;
    int32_t raceMode = -1;

protected:
    // Leave chosen on the pause menu: a kind that can end the run early with its result does so
    // and answers true (the race goes on to its end); false leaves the race.
    virtual bool finishEarly() { return false; }
    // The input's second button word holds exactly the shoulder combination of its port kind,
    // one of its buttons pressed this frame.
    static bool shoulderCombination(const Control& input);
};
