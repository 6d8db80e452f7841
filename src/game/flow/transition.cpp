/*
 * Draws the transitions as game objects that the object runner calls once per frame. Each frame is
 * first planned, which advances the counters, and then drawn from the values the plan left behind.
 * Nothing clears the frame, so the fades build up by darkening what it already holds.
 */
#include "game/flow/transition.h"

#include "base/numbers/random.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_texture.h"
#include "game/services/flow_services.h"

namespace {

// One lasting instance of each kind is used again and again, so start() has to reset whatever the
// last run changed.
FadeoutTransitionObject gFadeout;
DelayFadeoutTransitionObject gDelayFadeout;
LineoutTransitionObject gLineout;
ComboutTransitionObject gCombout;

// Set only while draw() runs, so that commonSetup can reach the frame.
FrameBuffer* gFrame = nullptr;

// The drawing set-up every transition starts from: it draws over what the frame holds.
void commonSetup() {
    rvgFieldMode(1);
    if (gFrame) gFrame->drawInto();
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgOrtho(0.0f, 640.0f, 448.0f, 0.0f, 0.0f, 100.0f);
    rvgMatrixMode(0);
    rvgLoadIdentity();
    for (int c : {4, 6, 5, 3, 15}) rvgEnable(c);
    rvgDisable(12);
    rvgColorMask(1, 1, 1, 1);
    rvgTexParameter(0, 1);
    rvgTexParameter(1, 0);
}

// Destination minus source colour times source alpha.
void darkenSetup() {
    rvgDisable(6);
    rvgBlendFunc(66, 1.0f);
}

}  // namespace

TransitionObject* transitionInstance(int type) {
    switch (type) {
    case 0: return &gFadeout;
    case 1: return &gDelayFadeout;
    case 2: return &gLineout;
    case 3: return &gCombout;
    default: return nullptr;
    }
}

void transitionStart(int type, int value) {
    TransitionObject* t = transitionInstance(type);
    if (!t) return;
    // The restart comes before the activation, so the runner does not take up an instance still in
    // its last state.
    t->value = value;
    t->start();
    setActiveObject(t);
}

void TransitionObject::start() {
    busyDelay = 180;
    busyCount = 0;
}

// Advances the state, so it must run exactly once per frame. The square waits through 180 drawn
// frames; it is then grey for counts 1 to 31, black for 32 to 63, and so on.
TransitionObject::FramePlan TransitionObject::nextFrame() {
    FramePlan plan{};
    plan.drawsKind = stepKind();
    // A frame the kind leaves undrawn (the delayed fade's wait) draws no busy square either.
    if (!plan.drawsKind || !showsBusy()) return plan;
    if (busyDelay > 0) {
        --busyDelay;
        return plan;
    }
    ++busyCount;
    plan.busySquare = true;
    plan.busyGrey = (busyCount & 32) == 0;
    return plan;
}

void TransitionObject::draw(FrameBuffer* frame) {
    gFrame = frame;
    const FramePlan plan = nextFrame();
    if (plan.drawsKind) {
        commonSetup();
        drawKind();
    }
    if (plan.busySquare) {
        if (frame) frame->drawInto();
        // Turns 6 back on, which darkenSetup leaves off for the fades and the comb.
        for (int c : {5, 4, 6}) rvgEnable(c);
        const float g = plan.busyGrey ? 0.9f : 0.0f;
        rvgColor3f(g, g, g);
        rvgDrawRect(20, 20, 36, 36);
    }
    gFrame = nullptr;
}

void FadeoutTransitionObject::drawKind() {
    darkenSetup();
    rvgColor(0x0C0C0C0Cu);
    rvgDrawRect(0, 0, 640, 448);
}

void DelayFadeoutTransitionObject::start() {
    TransitionObject::start();
    delay = 10;
}

bool DelayFadeoutTransitionObject::stepKind() {
    if (delay > 0) {
        --delay;
        return false;
    }
    return true;
}

void DelayFadeoutTransitionObject::drawKind() {
    darkenSetup();
    rvgColor4f(0.1f, 0.1f, 0.1f, 0.5f);
    rvgDrawRect(0, 0, 640, 448);
}

void LineoutTransitionObject::start() {
    TransitionObject::start();
    width = 0;
    drawnWidth = 0;
}

bool LineoutTransitionObject::stepKind() {
    // Keeps the width from before the step: the first frame draws nothing, the second 16.
    drawnWidth = width;
    width += 16;
    return true;
}

void LineoutTransitionObject::drawKind() {
    rvgEnable(6);
    rvgColor(0u);
    // The left side fills even columns and the right side odd ones, so at 640, on frame 41, they
    // interleave to cover the whole width.
    for (int i = 0; i < drawnWidth; i += 2) {
        rvgDrawRect(i, 0, i + 1, 448);
        rvgDrawRect(639 - i, 0, 640 - i, 448);
    }
}

void ComboutTransitionObject::start() {
    TransitionObject::start();
    // The same pattern every time: the generator starts from the same seed.
    omkstd::Random random;
    random.seed(100);
    for (auto& b : bars) b = random.range(-320.0f, 0.0f);
}

bool ComboutTransitionObject::stepKind() {
    for (int i = 0; i < kBars; ++i) {
        // Decided before the step, so drawKind takes one step off again: a bar at -10 is skipped
        // and moves to 16.7, then is drawn 16 wide while it moves on to 43.3.
        drawn[i] = bars[i] >= 1.0f;
        bars[i] += 80.0f / 3.0f;
    }
    return true;
}

void ComboutTransitionObject::drawKind() {
    darkenSetup();
    rvgColor(0x60202020u);
    for (int i = 0; i < kBars; ++i) {
        if (drawn[i]) rvgDrawRect(0, 2 * i, int(bars[i] - 80.0f / 3.0f), 2 * i + 2);
    }
}
