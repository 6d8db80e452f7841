/*
 * Works out where the cars stand and how they turn, and moves a camera over them. place() sets the
 * spacing and the starting angles, and step() advances the angles once `moving` is set. The camera
 * reads the table's span, radius and width for its goals and pulls the eye and look point towards
 * them each frame. Its view also applies the place last given to placeCar, so that must be set
 * before each car's view.
 */
#include "game/menu/screens/car_get_turntable.h"

#include <cmath>

#include "game/gl/gl_matrix.h"
#include "game/menu/framework/operator.h"

namespace kzqx_menu {

namespace {

constexpr float kRadians = 0.017453292f;

// fmod keeps the sign of its argument, so -30 stays -30 and needs the turn added to become 330.
float wrap360(float a) {
    a = std::fmod(a, 360.0f);
    return a < 0 ? a + 360.0f : a;
}

}  // namespace

void Turntable::place(const float* halfLengths, const float* widths, int n, float (*random)()) {
    count = n < 1 ? 1 : n > 4 ? 4 : n;
    span = width = 0;
    for (int i = 0; i < count; ++i) {
        const float a = (halfLengths[i] + halfLengths[(i + 1) % count]) * 1.1f;
        if (a > span) span = a;
        if (widths[i] * 1.1f > width) width = widths[i] * 1.1f;
    }
    // Radius over span that puts neighbours one span apart: a half for two cars, 1/√3 for three,
    // 1/√2 for four. A single car stands at the centre.
    static const float kShare[5] = {0, 0, 0.5f, 0.5773503f, 0.707107f};
    radius = span * kShare[count];
    float h = 20.0f * random();
    for (int i = 0; i < count; ++i) {
        carAngles[i] = wrap360(h);
        h += 80.0f + 20.0f * random();
    }
    tableAngle = 0;
    tableSpeed = -0.2083333f;
    carSpin = 1;
    moving = false;
}

void Turntable::step() {
    if (!moving) return;
    // The spin falls from 1 to 0.35 in about 468 frames and stays there, while the table slows
    // from 150/720 of a degree to rest in 150.
    carSpin = std::fabs(carSpin) > 0.35f ? carSpin - 1.0f / 720 : 0.35f;
    tableSpeed += 1.0f / 720;
    if (tableSpeed > 0) tableSpeed = 0;
    for (int i = 0; i < count; ++i) carAngles[i] = wrap360(carAngles[i] + carSpin);
    tableAngle = wrap360(tableAngle + tableSpeed);
}

void Turntable::carPlace(int i, float* x, float* z) const {
    const float a = (tableAngle + float(i) * 360.0f / float(count)) * kRadians;
    *x = radius * std::sin(a);
    *z = radius * std::cos(a);
}

CarGetMenuCamera::CarGetMenuCamera() { kind = 9; }

void CarGetMenuCamera::applyProjection() {
    rvgFrustum(-320.0f, 320.0f, -224.0f, 224.0f, 0.1f, 1000.0f, 320.0f / std::tan(20.0f * kRadians));
}

void CarGetMenuCamera::applyView() {
    const float e[3] = {eye[0].position, eye[1].position, eye[2].position};
    const float l[3] = {look[0].position, look[1].position, look[2].position};
    // Up: square to the line of sight in the y-z plane.
    float uy = -(l[2] - e[2]), uz = l[1] - e[1];
    // The vector is flipped if needed so that up never points down. Looking straight down gives
    // (0, 0, -1), where a fixed y axis would lie along the line of sight; the minimum length
    // avoids dividing by zero.
    if (uy < 0) uy = -uy, uz = -uz;
    float length = std::sqrt(uy * uy + uz * uz);
    if (length < 0.01f) length = 0.01f;
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgLookAt(e[0], e[1], e[2], l[0], l[1], l[2], 0, uy / length, uz / length);
    rvgTranslate(place_[0], place_[1], place_[2]);
    rvgRotateY(place_[3]);
}

void CarGetMenuCamera::placeCar(float x, float y, float z, float heading) {
    place_[0] = x, place_[1] = y, place_[2] = z, place_[3] = heading;
}

void CarGetMenuCamera::step(const Turntable& table, int selected) {
    const float a = table.span, r = table.radius, b = table.width;
    switch (state) {
    case 0: {
        const float c = a * 0.5f + r, d = c * 0.57735f + b;
        setEye(0, d, 0);
        setLookPoint(0, 0, -5.67128f * d);
        setLookGoal(0, 0, 0, 1.9f, 4);
        setEyeGoal(0, 2 * b, (table.count > 1 ? 2.4f : 3.6f) * c, 0.2f, 1);
        state = 1;
        break;
    }
    case 1:
    case 3:
        // `start` is used up here, so it must be set twice to reach state 5: once to leave state 1
        // and again to leave state 3.
        if (start) {
            start = false;
            ++state;
        }
        break;
    case 2:
    case 4: ++state; break;
    case 5: {
        float x = 0, z = 0;
        // Asked again every frame because the car's place shifts while the table turns.
        table.carPlace(selected, &x, &z);
        setLookGoal(x, 0.3f * b, z, 1.9f, 4);
        setEyeGoal(x, 1.8f * b, z + 1.6f * a, 1.9f, 4);
        break;
    }
    default: break;
    }
    const float look3[3] = {lookGoal.x, lookGoal.y, lookGoal.z};
    const float eye3[3] = {eyeGoal.x, eyeGoal.y, eyeGoal.z};
    for (int i = 0; i < 3; ++i) {
        menuCameraPull(look[i], look3[i], lookGoal.stiffness, lookGoal.damping);
        menuCameraPull(eye[i], eye3[i], eyeGoal.stiffness, eyeGoal.damping);
    }
}

}  // namespace kzqx_menu
