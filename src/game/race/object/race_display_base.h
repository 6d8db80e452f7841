// The interface every head-up display of a race offers the race kinds: set up for a race, one
// tick, one frame's draw, the layers shown, the car shown and followed, the camera's view kind.
// The race holds its display through it and never deletes it through it.
#pragma once

#include <cstdint>

class RaceOrganization;
class RaceDisplayObjectBase;
struct FrameBuffer;

// Start kinds of a display: what the race runs.
enum RaceDisplayStartKind : int { kDisplayRace = 0, kDisplayReplay = 1, kDisplayDemo = 2, kDisplayOtherReplay = 3 };

class RaceDisplayBase {
public:
    virtual void start(RaceOrganization* race, int modeNumber, int startKind) = 0;
    virtual void finish() = 0;
    // One tick: seconds is 1/60 in a running race, 0 for a refresh without time passing.
    virtual void update(float seconds) = 0;
    virtual void draw(FrameBuffer* frame) = 0;
    virtual int isLiveInfoShown() const = 0;
    virtual void setLiveInfoShown(int flag) = 0;
    virtual void setRace(RaceOrganization* race) = 0;
    virtual void setShownCar(int car) = 0;
    // A negative car means car 0.
    virtual void setFollowedCar(int car) = 0;
    // 0 while the car's bumper camera is in use, 1 for any other camera.
    virtual void setViewKind(int kind) = 0;
    virtual void setMapLayer(int on) = 0;
    virtual void setTimesLayer(int on) = 0;
    virtual void setMonitorsLayer(int on) = 0;
    virtual void setSignsLayer(int on) = 0;
    virtual void setMetersLayer(int on) = 0;
    // Where the race draws its rear-view mirror.
    virtual RaceDisplayObjectBase* mirrorObject() = 0;
    // The player's toggles, which only the race's own display kind answers: the next layout of
    // the monitors, and hiding or showing the whole display.
    virtual void stepLayout() {}
    virtual void toggleShown() {}
    // While set, a draw shows all the display may show whatever the player chose (every group,
    // every layer and the replay logo): the race's warm-up draws them once before its first tick.
    virtual void setWarmUp(int on) = 0;

protected:
    // Displays are destroyed as what they are, by their owner.
    ~RaceDisplayBase() = default;
};
