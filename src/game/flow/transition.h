// Screen transitions: when a screen or a race ends the picture does not cut to black; a
// transition becomes the active game object and keeps drawing over the last picture while the
// next one is built, until that one is made active. After 180 frames a small blinking square
// shows that the game is busy.
#pragma once

#include <cstdint>

#include "game/flow/game_object.h"

class TransitionObject : public GameObject {
public:
    void draw(FrameBuffer* frame) override;
    virtual void start();

    // What one frame draws, worked out before drawing so that it can be checked on its own.
    struct FramePlan {
        bool drawsKind;   // the kind's own drawing happens this frame
        bool busySquare;  // the busy square is drawn
        bool busyGrey;    // grey (else black)
    };
    FramePlan nextFrame();

    int32_t value = 0;
    int32_t busyDelay = 180;
    int32_t busyCount = 0;

protected:
    // The kind's state for one frame; false when it draws nothing this frame.
    virtual bool stepKind() { return true; }
    virtual void drawKind() = 0;
    virtual bool showsBusy() const { return true; }
};

class FadeoutTransitionObject : public TransitionObject {
protected:
    void drawKind() override;
};

class DelayFadeoutTransitionObject : public TransitionObject {
public:
    void start() override;
    int32_t delay = 10;

protected:
    bool stepKind() override;
    void drawKind() override;
};

class LineoutTransitionObject : public TransitionObject {
public:
    void start() override;
    int32_t width = 0;
    // The columns drawn in the last frame: x = i and 639 - i for every even i below this.
    int32_t drawnWidth = 0;

protected:
    bool stepKind() override;
    void drawKind() override;
    bool showsBusy() const override { return false; }
};

class ComboutTransitionObject : public TransitionObject {
public:
    static constexpr int kBars = 256;
    void start() override;
    float bars[kBars] = {};
    // Whether bar i was drawn in the last frame.
    bool drawn[kBars] = {};

protected:
    bool stepKind() override;
    void drawKind() override;
};

// Type 0 fade-out, 1 delayed fade-out, 2 line-out, 3 comb-out: the instance takes the value, is
// restarted and made the active object. Any other type does nothing.
void transitionStart(int type, int value);
// The global instance of a type, or null.
TransitionObject* transitionInstance(int type);
