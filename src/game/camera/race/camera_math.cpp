/*
 * Steps the race cameras' springs, noise and angle damper by a fixed 1/60 s and turns directions
 * into angles. Each step changes the velocity first and then moves the value by it, so the caller
 * must step its own state once a frame. The damper combines the rest: its start seeds the noise
 * and the history, and its step records the wanted angle, predicts a lead and turns at a bounded
 * rate.
 */
#include "game/camera/race/camera_math.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

constexpr float kDegrees = 57.29577951f;

float clampUnit(float v) { return std::clamp(v, -1.0f, 1.0f); }

}  // namespace

// The slopes come out as s x a at 0 and s x b at 1, and value(1) is 1 for either, so s must not be
// zero.
EaseCurve EaseCurve::make(float a, float b, float s) {
    EaseCurve e;
    // Double precision as the console's helper computed them.
    e.c3 = float(double(a) + double(b) - 2.0 / double(s));
    e.c2 = float(-2.0 * double(a) - double(b) + 3.0 / double(s));
    e.c1 = a;
    e.scale = s;
    return e;
}

float EaseCurve::value(float x) const {
    x = std::clamp(x, 0.0f, 1.0f);
    return scale * x * (c1 + x * (c2 + x * c3));
}

// Only the velocity is damped, by a fifth a step; nothing pulls value back. An input jump of 720
// moves value by 0.2, then 0.16, towards 1 in all.
float JoltSpring::step(float input) {
    velocity = (input - lastInput - 12.0f * velocity) / 60.0f + velocity;
    value += velocity / 60.0f;
    lastInput = input;
    return output();
}

float JoltSpring::output() const { return clampUnit(value); }

float cameraDraw(omkstd::Random& random) {
    random.next();
    return random.nextFloat();
}

uint32_t cameraClockSeed() {
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return uint32_t(uint64_t(ticks));
}

float WanderSpring::step(float stiffness, omkstd::Random& random) {
    if (cameraDraw(random) < 0.4f) goal = 256.0f * cameraDraw(random) - 128.0f;
    velocity = ((goal - value) * stiffness - 10.0f * velocity) / 60.0f + velocity;
    value += velocity / 60.0f;
    return output();
}

float WanderSpring::output() const { return clampUnit(value / 128.0f); }

void NoiseGenerator::reset() {
    random.seed(cameraClockSeed());
    value = goal = velocity = 0;
    count = tick = 0;
}

void NoiseGenerator::step(float strength) {
    float r = cameraDraw(random);
    // The goal can change on one step in three; the chance then is about 16% at full strength and
    // under 1% at none.
    if (tick == 0 && r > 0.9933333f - std::min(1.0f, std::fabs(strength)) * 0.15749991f) {
        random.next();
        random.nextFloat();
        goal = (cameraDraw(random) * 0.8f + 0.2f) * 256.0f - 128.0f;
        count = 0;
    }
    tick = int16_t((tick + 1) % 3);
    count = std::max<int16_t>(count, 1);
    velocity = ((goal - value) * float(count) * 60.0f - 10.0f * velocity) / 60.0f + velocity;
    value += velocity / 60.0f;
}

void CameraRotDamper::start(float angle, float wantedAngle, float k, int m, float e) {
    if (m == 1) angle -= std::cos(angle / kDegrees) * k * 0.14f * e;
    current = angle;
    std::memset(wanted, 0, sizeof wanted);
    std::memset(changes, 0, sizeof changes);
    wanted[0] = wantedAngle;
    samples = 0;
    curve = EaseCurve::make(1, 0, 2);
    // This shifts wantedAngle to slot 1 and, as the first sample, records no change.
    push(angle);
    rate = cameraWrap180(angle - wantedAngle);
    noise.reset();
    mode = m;
    curve2 = EaseCurve::make(1, 0, 2);
}

void CameraRotDamper::push(float w) {
    if (samples < kHistory) ++samples;
    std::memmove(wanted + 1, wanted, sizeof(float) * (kHistory - 1));
    std::memmove(changes + 1, changes, sizeof(float) * (kHistory - 1));
    wanted[0] = w;
    changes[0] = samples >= 2 ? cameraWrap180(w - wanted[1]) : 0.0f;
}

// Leads by five frames of the last change plus an eased extra that levels off at l once r reaches
// 3l. With l = 90 and a change of 18, r is 90 and c is 50.
float CameraRotDamper::predict(float l) const {
    float r = changes[0] * 5.0f;
    float c = 0.0f;
    if (r > 0.0f)
        c = l * curve.value(r / (3.0f * l));
    else if (r < 0.0f)
        c = -l * curve.value(-r / (3.0f * l));
    return wanted[0] + r + c;
}

float CameraRotDamper::step(float w, float l, float k, bool instant) {
    noise.step(1.0f);
    lag = l;
    if (mode == 1) w -= std::cos(w / kDegrees) * k * 0.14f * l;
    push(w);
    float f = cameraWrap180(w - current);
    // predict starts from the w just pushed, so m is the turn still to make plus the lead.
    float m = predict(l) - w + f;
    float d;
    if (instant) {
        // This is 10m - rate, so the old rate cancels out: m = 10 gives 100 degrees a second, 1.67
        // this frame.
        d = (300.0f * m - 30.0f * rate) / 60.0f * 2.0f;
    } else {
        d = (((noise.output() + 1.0f) * 0.5f + 0.2f) * 300.0f * m - 30.0f * rate) / 60.0f * 2.0f;
        d = std::clamp(d, -25.0f, 25.0f);
    }
    rate = std::clamp(rate + d, -250.0f, 250.0f);
    current = cameraWrap360(rate / 60.0f + current);
    return current;
}

float cameraWrap360(float x) {
    if (x > 360.0f) return x - 360.0f * std::floor(x / 360.0f);
    if (x < 0.0f) return 360.0f - (-x - 360.0f * std::floor(-x / 360.0f));
    return x;
}

// Corrects by one turn only, so the difference must lie within 540 either way: 340 becomes -20.
float cameraWrap180(float d) {
    if (d > 180.0f) return d - 360.0f;
    if (d <= -180.0f) return d + 360.0f;
    return d;
}

float cameraPitchTowards(float dx, float dy, float dz) {
    return -std::atan2(dy, std::sqrt(dx * dx + dz * dz)) * kDegrees;
}

float cameraYawTowards(float dx, float dz) { return (3.14159265f - std::atan2(dx, dz)) * kDegrees; }
