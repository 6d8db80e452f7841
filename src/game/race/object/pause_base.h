// What a paused race hands its player's control to once a frame, and the answers it acts on.
#pragma once

#include <cstdint>

class Control;
class RaceOrganization;
struct FrameBuffer;

// Answers of a pause controller.
enum PauseResult : int {
    kPauseIdle = 0,      // still paused, nothing happened
    kPauseInput = 1,     // still paused, the player moved or pressed something
    kPauseTimedOut = 2,  // nobody touched the pad for the time-out
    kPauseContinue = 3,  // go on racing
    kPauseLeave = 4,     // leave the race (confirmed)
    kPauseRetry = 5,     // run the race again
};

class PauseBase {
public:
    virtual ~PauseBase() = default;
    // The race attaches the controller at its start.
    virtual void reset() {}
    virtual int handle(Control&, RaceOrganization*) { return kPauseContinue; }
    virtual void show(FrameBuffer*) {}

    // The time-out in seconds of 60 frames (0: none).
    void setTimeout(int seconds) { timeout = seconds * 60; }
    // Counts one idle frame: true once the count passes the time-out; never without one.
    bool idleTimedOut() { return timeout && ++idle > timeout; }

    int32_t idle = 0;
    int32_t timeout = 0;
};
