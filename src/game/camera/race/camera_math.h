// The small numeric helpers the race cameras share: an eased curve, springs that answer jolts,
// springs that wander to random goals, a noise generator and a damper that makes a camera's
// turn lead and lag like a hand-held one. One step is one frame of 1/60 s.
#pragma once

#include <cstdint>

#include "base/numbers/random.h"

// s x x x (c1 + x (c2 + x c3)) with x held to [0, 1]: made from a start slope, an end slope and
// a scale, so that (0, 0, 3) is 3x^2 - 2x^3 and (1, 0, 2) is 2x - x^2.
struct EaseCurve {
    float c3 = 0, c2 = 0, c1 = 0, scale = 1;
    static EaseCurve make(float startSlope, float endSlope, float scale);
    float value(float x) const;
};

// Answers changes of its input: a kick that dies away, held to [-1, 1].
struct JoltSpring {
    float velocity = 0, value = 0, lastInput = 0;
    void init(float v, float input) {
        velocity = 0;
        value = v;
        lastInput = input;
    }
    float step(float input);
    float output() const;
};

// Wanders towards random goals with a stiffness; output in [-1, 1].
struct WanderSpring {
    float value = 0, goal = 0, velocity = 0;
    void clear() { value = goal = velocity = 0; }
    float step(float stiffness, omkstd::Random& random);
    float output() const;
};

// A random fraction as the cameras draw it: one step skipped, the fraction of the next.
float cameraDraw(omkstd::Random& random);
// The low 32 bits of a running clock: the seed a camera takes at its set-up.
uint32_t cameraClockSeed();

// A camera's slot in a small table kept by the camera's address: its own, else the first free
// one (the first of all when none is free), cleared for it.
template <class Slot, int N>
Slot& cameraSlotOf(Slot (&slots)[N], const void* owner) {
    for (Slot& s : slots)
        if (s.owner == owner) return s;
    Slot* slot = &slots[0];
    for (Slot& s : slots)
        if (!s.owner) {
            slot = &s;
            break;
        }
    *slot = Slot{};
    slot->owner = owner;
    return *slot;
}

struct NoiseGenerator {
    float value = 0, goal = 0;
    int16_t count = 0, tick = 0;
    float velocity = 0;
    omkstd::Random random{0x87654321u};
    void reset();
    void step(float strength);
    float output() const { return value / 128.0f; }
};

// A rotation that follows a wanted angle with lead and lag, from 128 frames of history.
struct CameraRotDamper {
    enum { kHistory = 128 };
    uint64_t samples = 0;
    float wanted[kHistory] = {};
    float changes[kHistory] = {};
    EaseCurve curve = EaseCurve::make(1, 0, 2);
    float current = 0;
    float lag = 90;
    int mode = 0;
    float rate = 0;
    NoiseGenerator noise;
    EaseCurve curve2 = EaseCurve::make(1, 0, 2);

    void start(float angle, float wantedAngle, float k, int mode, float e);
    void push(float w);
    float predict(float lag) const;
    float step(float w, float lag, float k, bool instant);
};

// Degrees into [0, 360]; a difference a - b into (-180, 180].
float cameraWrap360(float x);
float cameraWrap180(float difference);
// The pitch and yaw (degrees) that look along a direction.
float cameraPitchTowards(float dx, float dy, float dz);
float cameraYawTowards(float dx, float dz);
