/*
 * Builds the view matrices of cameras that stand or move freely around a car, with framing drawn
 * at random. A setUp seeds the generator and draws the shot; the automatic camera then keeps that
 * fixed view, while the others rebuild theirs in update from the car's current pose. The
 * transforms in a build are listed from the camera outwards, so the last one is applied to world
 * points first. Two of the cameras build once, measure the eye against the road, and build again
 * if it is too low. Each setUp has to come before its camera's update.
 */
#include "game/camera/race/free_cameras.h"

#include <algorithm>
#include <cmath>

#include "game/dynamics/car_dynamics.h"
#include "game/gl/gl_matrix.h"

namespace {

constexpr float kFreeDegrees = 57.29577951f;

// Inverse tangent of half the angle: 90 degrees gives 1, and a narrower view gives a larger zoom.
float zoomForView(float degrees) { return 1.0f / std::tan(degrees / 2.0f / kFreeDegrees); }

// The car's motion in metres a second, in the drawing frame.
void carVelocity(const dynamics::CarDynamics& car, float* v) {
    // The dynamics' third axis is the drawing's height, and its second runs against the drawing's
    // z.
    v[0] = car.velocity[0];
    v[1] = car.velocity[2];
    v[2] = -car.velocity[1];
}

// A point of the car's own frame carried into the world by its heading.
void carToWorld(const CameraCarPose& c, float x, float y, float z, float* out) {
    // Uses the heading alone, so an offset does not tilt with the car's pitch or roll. At a yaw of
    // a quarter turn, z = 1 lands one unit along world x.
    float s = std::sin(c.yaw), k = std::cos(c.yaw);
    out[0] = c.position[0] + x * k + z * s;
    out[1] = c.position[1] + y;
    out[2] = c.position[2] - x * s + z * k;
}

bool groundUnder(const CameraCourse* course, const float* p, float& height) {
    float plane[4];
    if (!course || !course->surfaceUnder(p, plane) || plane[1] == 0.0f) return false;
    // Solves ax + by + cz + d = 0 for y: the plane (0, 1, 0, -5) gives a height of 5. On failure
    // height is left as it was.
    height = -(plane[0] * p[0] + plane[2] * p[2] + plane[3]) / plane[1];
    return true;
}

// The eye of a view matrix: the camera's origin carried back into the world.
void eyeOf(const float* view, float* eye) {
    // The view maps world to camera, so its inverse takes the camera's origin to the eye. Callers
    // provide room for four floats.
    static const float kOrigin[4] = {0, 0, 0, 1};
    cameraMatrixBegin();
    rvgLoadMatrix(view);
    rvgInvertMatrix();
    rvgTransformVector(eye, kOrigin);
    cameraMatrixEnd(nullptr);
}

// A damped spring stepped at a sixtieth of a second. With draws from 0 to 1, about one call in ten
// picks a new goal between -128 and 128. Velocity is updated before value, so a new goal acts in
// the same step.
void wanderTo(WanderSpring& w, float stiffness, omkstd::Random& random) {
    if (cameraDraw(random) < 0.1f) w.goal = cameraDraw(random) * 256.0f - 128.0f;
    w.velocity += ((w.goal - w.value) * stiffness - w.velocity * 10.0f) / 60.0f;
    w.value += w.velocity / 60.0f;
}

}  // namespace

// Expects 0 to 360 degrees and eases each quarter separately. The three factors add up to 1, so
// the quarters meet at 90, 180 and 270 without a jump. The angle runs fastest around 0 and 180 and
// slowest around 90 and 270: 45 becomes about 53.2 and 135 about 126.8.
float matrixSweepEase(float a) {
    auto e = [](float v) {
        float c = v / 90.0f;
        return 90.0f * (1.4285715f * c - 0.557143f * c * c + 0.12857151f * c * c * c);
    };
    if (a < 90.0f) return e(a);
    if (a < 180.0f) return 180.0f - e(180.0f - a);
    if (a < 270.0f) return e(a - 180.0f) + 180.0f;
    return 360.0f - e(360.0f - a);
}

void AutomaticCamera::setUp(CameraView& v, const CameraCourse* course, float k) {
    random.seed(cameraClockSeed());
    scale = 1.0f;
    zoom = 1.0f / std::tan(35.0f / kFreeDegrees);
    distance = 100;
    started = 0;
    // Gives the camera a view without any transform, so the return below for an absent course or
    // car does not leave an older shot's matrix.
    buildView([] {});
    const dynamics::CarDynamics* car = cameraCarDynamics(v.entries[0]);
    if (!course || !car) return;
    CameraCarPose c = cameraCarPose(*car);
    float vel[3];
    carVelocity(*car, vel);
    float p[3], yaw = 0, pitch = 0, rollNow = 0, ground = 0;
    bool placed = false;
    // One branch stands on the car's path ahead, the other beside the car. Both count as placed
    // when road is found under the chosen point.
    if (cameraDraw(random) > 0.5f) {
        float r1 = cameraDraw(random);
        zoom = zoomForView(cameraDraw(random) * 30.0f + 55.0f);
        // Seconds of travel ahead, times k. At 50 metres a second and k = 1, the near choice is
        // 2.5 to 10 metres ahead and the far one 25 to 42.5.
        float lead = (r1 > 0.5f ? 0.15f * cameraDraw(random) + 0.05f : 0.35f * cameraDraw(random) + 0.5f) * k;
        for (int i = 0; i < 3; ++i) p[i] = c.position[i] + vel[i] * lead;
        p[0] += 2.0f * cameraDraw(random) - 1.0f;
        p[2] += 2.0f * cameraDraw(random) - 1.0f;
        // This height does not enter the solved road height and is replaced after a hit; after a
        // miss the fallback overwrites the whole point.
        p[1] += 100.0f;
        if (groundUnder(course, p, ground)) {
            p[1] = ground + 0.1f + cameraDraw(random);
            // A near point faces away from the approaching car, so the car drives into the picture
            // from behind; a far point faces it.
            yaw = cameraYawTowards(c.position[0] - p[0], c.position[2] - p[2]) + (r1 > 0.5f ? 180.0f : 0.0f);
            yaw += cameraDraw(random) * 20.0f - 10.0f;
            pitch = cameraDraw(random) * 20.0f - 15.0f;
            rollNow = cameraDraw(random) * 30.0f - 15.0f;
            placed = true;
        }
    } else {
        float length = car->params.bodyFront, width = car->params.width;
        float x = (1.5f * cameraDraw(random) + 0.7f) * width, z = cameraDraw(random) * length;
        if (cameraDraw(random) < 0.5f) x = -x;
        if (cameraDraw(random) < 0.5f) z = -z;
        carToWorld(c, x, 0, z, p);
        p[1] += 100.0f;
        if (groundUnder(course, p, ground)) {
            p[1] = ground + 0.1f + 0.6f * cameraDraw(random);
            float view = cameraDraw(random) * 30.0f + 55.0f;
            zoom = zoomForView(view);
            float ahead = 2.0f * cameraDraw(random) + 1.0f;
            float now[3], later[3];
            for (int i = 0; i < 3; ++i) {
                now[i] = c.position[i] - p[i];
                later[i] = c.position[i] + vel[i] * ahead - p[i];
            }
            // The sign of this cross product tells which way the car's bearing swings between now
            // and later. The aim is turned half the view's angle off the later position, 35
            // degrees for a 70 degree view. A standing car gives 0 and is aimed at directly.
            float turn = now[2] * later[0] - now[0] * later[2];
            yaw = cameraYawTowards(later[0], later[2]) + view / 2.0f * (turn > 0 ? 1.0f : turn < 0 ? -1.0f : 0.0f);
            pitch = cameraDraw(random) * 20.0f - 15.0f;
            rollNow = cameraDraw(random) * 30.0f - 15.0f;
            placed = true;
        }
    }
    // With no road under the point, the camera sits one metre above the car and looks along its
    // motion.
    if (!placed) {
        for (int i = 0; i < 3; ++i) p[i] = c.position[i];
        p[1] += 1.0f;
        yaw = cameraYawTowards(vel[0], vel[2]);
        pitch = cameraDraw(random) * 20.0f - 10.0f;
        rollNow = 0;
    }
    roll = rollNow;
    buildView([&] {
        rvgRotateZ(rollNow);
        rvgRotateX(pitch);
        rvgRotateY(yaw);
        rvgTranslate(-p[0], -p[1], -p[2]);
    });
}

// Answers 0 on the first call after setUp and 1 from then on; the view itself is not rebuilt.
int AutomaticCamera::update(CameraStep&) {
    bool first = !started;
    started = 1;
    return first ? 0 : 1;
}

void AutomountCamera::setUp(CameraView&) {
    random.seed(cameraClockSeed());
    scale = 1.0f;
    distance = 100;
    covered = 0;
    for (auto& w : wander) w.clear();
    // The mount is drawn in polar form, 1 to 9 units from the car, so its offset can lie on any
    // side.
    float radius = cameraDraw(random) * 8.0f + 1.0f, angle = cameraDraw(random) * 360.0f / kFreeDegrees;
    mountX = std::cos(angle) * radius;
    mountZ = std::sin(angle) * radius;
    height = cameraDraw(random) * 4.0f + 3.0f;
    fieldOfView = cameraDraw(random) * 30.0f + 55.0f;
    zoom = zoomForView(fieldOfView);
    roll = cameraDraw(random) * 40.0f - 20.0f;
}

int AutomountCamera::update(CameraStep& s) {
    const CameraView& v = s.view;
    // The helicopter's cutWish reads this flag, so it reflects the last update; setUp clears it.
    covered = v.course && CameraTrack::zonesCover(v.course->tracks(), v.lapPosition, v.lapPosition + 1.0f, 1);
    // The first two springs turn the aim and are stiffer; the last two shift the mount.
    for (int i = 0; i < 4; ++i) wanderTo(wander[i], i < 2 ? 18.0f : 5.0f, random);
    const dynamics::CarDynamics* car = cameraCarDynamics(v.entries[0]);
    if (!car) return 1;
    CameraCarPose c = cameraCarPose(*car);
    float w[4];
    for (int i = 0; i < 4; ++i) w[i] = wander[i].value / 128.0f;
    float f = fieldOfView;
    float m[3] = {mountX + 2.0f * w[2] - 1.0f, height, mountZ + 2.0f * w[3] - 1.0f};
    // The mount is relative to the car, so its negation points back at the car. The wander turns
    // are applied on top of this aim.
    float pitch = cameraPitchTowards(-m[0], -m[1], -m[2]), yaw = cameraYawTowards(-m[0], -m[2]);
    buildView([&] {
        rvgRotateY(w[0] * f / 7.0f - f / 14.0f);
        rvgRotateX(w[1] * f / 7.0f - f / 14.0f);
        rvgRotateZ(roll);
        rvgRotateX(pitch);
        rvgRotateY(yaw);
        rvgTranslate(-m[0], -m[1], -m[2]);
        // Undoing the heading alone makes the mount turn with the car while staying level on
        // slopes.
        rvgRotateY(-c.yaw * kFreeDegrees);
        rvgTranslate(-c.position[0], -c.position[1], -c.position[2]);
    });
    distance = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    return 1;
}

void HeliCamera::setUpTrack(CameraView& v, int lap, const CameraTrackRecord* r) {
    setUp(v);
    lapOffset = lap;
    track = r;
    mode = 3;
    holdTimer = 1800;
    showTimer = 180;
    // The middle of the track, so cutWish does not see the car as outside before the first update.
    t = 0.5f;
}

int HeliCamera::update(CameraStep& s) {
    AutomountCamera::update(s);
    const CameraView& v = s.view;
    if (track) {
        float length = v.course ? v.course->length() : 0.0f;
        // A negative lapOffset follows the subject's own lap position; otherwise the car is
        // measured on the given lap.
        float p = lapOffset < 0 ? v.coursePosition : length * float(lapOffset) + v.lapPosition;
        float span = track->end - track->start;
        // From 0 to 1 inside the track's range: start 200, end 600 and p 300 give 0.25. An empty
        // range gives 0, which counts as inside.
        t = span != 0.0f ? (p - track->start) / span : 0.0f;
    }
    return 1;
}

// Cover outranks the timers and answers 2 at once. Outside the track's range the shared rule
// answers 2 in replay modes 0 and 3 and 1 in the others. Mode 1 ignores the range and waits for
// the timer, mode 2 applies the rule after the timer runs out, and mode 3 applies it until then
// and afterwards answers 2.
int HeliCamera::cutWish(RaceOrganization*, int replayMode) {
    if (covered) return 2;
    bool outside = t < 0.0f || t > 1.0f;
    auto rule = [&] {
        if (replayMode == 0 || replayMode == 3) return outside ? 2 : 0;
        return outside ? 1 : 0;
    };
    switch (mode) {
    case 1:
        return holdTimer == 0 ? 2 : 0;
    case 2:
        return holdTimer > 0 ? 0 : rule();
    case 3:
        return holdTimer > 0 ? rule() : 2;
    default:
        return rule();
    }
}

void MatrixCamera::setUp(CameraView&, float x) {
    random.seed(cameraClockSeed());
    scale = 1.0f;
    zoom = 1.0f / std::tan(27.5f / kFreeDegrees);
    distance = 100;
    extraDistance = cameraDraw(random) * 5.0f;
    startAngle = (cameraDraw(random) - 0.5f) * 60.0f;
    // Longer shots may sweep further, up to a length of 3 seconds: x = 2 with a draw of 0.5 gives
    // 320 degrees.
    sweep = cameraDraw(random) * 220.0f * std::min(x, 3.0f) + 100.0f;
    direction = cameraDraw(random) < 0.5f ? -1.0f : 1.0f;
    startSide = cameraDraw(random) * 3.0f - 1.5f;
    endSide = cameraDraw(random) - 0.5f;
    startDepth = cameraDraw(random) * 3.0f - 1.5f;
    endDepth = cameraDraw(random) - 0.5f;
    baseHeight = cameraDraw(random) + 0.1f;
    heightRange = cameraDraw(random) * 2.0f;
    fieldOfView = cameraDraw(random) * 30.0f + 40.0f;
    roll = cameraDraw(random) * 40.0f - 20.0f;
    // The floor keeps update from dividing by zero.
    duration = x < 0.01f ? 0.01f : x;
    timeLeft = duration;
}

int MatrixCamera::update(CameraStep& s) {
    timeLeft -= 1.0f / 60.0f;
    // Falls from 1 to 0 over the shot, so start values hold at the beginning and end values at the
    // close; the sweep thus finishes at startAngle. Time past the end stays at 0.
    float r = std::clamp(timeLeft, 0.0f, duration) / duration;
    const dynamics::CarDynamics* car = cameraCarDynamics(s.view.entries[0]);
    if (!car) return 1;
    CameraCarPose c = cameraCarPose(*car);
    // The largest of the car's extents sets the orbit's radius, so longer cars are filmed from
    // further out.
    float e = std::max({car->params.bodyFront, car->params.bodyRear, car->params.width});
    float g = e + 0.2f + extraDistance;
    // Apart from rounding, this is true when extraDistance + endDepth is negative: 0.1 and -0.4
    // replace the end depth with 1. The new value stays for the rest of the shot.
    if (e > g + endDepth - 0.2f) endDepth = 1.0f;
    float h = r * heightRange + baseHeight;
    // The sweep can be negative or exceed a full turn, so it is wrapped before easing, which works
    // within one turn.
    float a = matrixSweepEase(cameraWrap360(r * sweep * direction + startAngle));
    if (a >= 360.0f) a -= 360.0f;
    float sideNow = endSide + (startSide - endSide) * r, depthNow = endDepth + (startDepth - endDepth) * r;
    auto build = [&] {
        // Aims down at the orbit's centre, then raises the aim by a share of the field of view.
        // With h equal to g and a 60 degree view, 45 becomes about 39.3.
        float pitch = -std::atan2(-h, g) * kFreeDegrees;
        pitch -= std::cos(pitch / kFreeDegrees) * fieldOfView / 3.0f * 0.4f;
        buildView([&] {
            rvgRotateZ(roll);
            rvgRotateX(pitch);
            rvgTranslate(0, -h, -g);
            rvgRotateY(a);
            rvgTranslate(-sideNow, 0, -depthNow);
            rvgRotateY(-c.yaw * kFreeDegrees);
            rvgTranslate(-c.position[0], -c.position[1], -c.position[2]);
        });
    };
    build();
    float at[4], ground = 0;
    eyeOf(view, at);
    if (groundUnder(s.view.course, at, ground) && at[1] < ground + 0.2f) {
        // Adds just the shortfall: an eye at 4.9 over ground at 5 rises by 0.3. The raised h also
        // changes the pitch, which build works out afresh.
        h += ground + 0.2f - at[1];
        build();
    }
    distance = std::sqrt(h * h + g * g);
    return 1;
}

void ZoomupCamera::setUp(CameraView& v) {
    random.seed(cameraClockSeed());
    scale = 1.0f;
    roll = cameraDraw(random) * 40.0f - 20.0f;
    const dynamics::CarDynamics* car = cameraCarDynamics(v.entries[0]);
    float front = car ? car->params.bodyFront : 2.0f, rear = car ? car->params.bodyRear : 2.0f;
    float offset = car ? car->params.cgShift : 0.0f;
    bool behind = cameraDraw(random) < 0.5f;
    // The car's extents are corrected by cgShift, with opposite signs for the two ends.
    float end = behind ? rear - offset : front + offset;
    depth = cameraDraw(random) * 4.0f + end + 2.5f;
    if (behind) depth = -depth;
    // Side, height and depth go into the translation without negation, so a negative height puts
    // the eye above the car.
    height = -(cameraDraw(random) * 1.2f + 0.1f);
    side = cameraDraw(random) * 3.0f - 1.5f;
    if (cameraDraw(random) < 0.3f) side = roll = 0.0f;
    lookHeight = -(cameraDraw(random) * 0.5f + 0.2f);
    // Measured either to the car's near end or to its origin.
    distance = cameraDraw(random) < 0.5f ? std::fabs(depth) - end : std::fabs(depth);
    zoom = zoomForView(cameraDraw(random) * 15.0f + 25.0f);
    for (auto& w : wander) w.clear();
    for (auto& j : jolt) j.init(0, 0);
}

int ZoomupCamera::update(CameraStep& s) {
    const CameraView& v = s.view;
    const dynamics::CarDynamics* car = cameraCarDynamics(v.entries[0]);
    if (!car) return 1;
    CameraCarPose c = cameraCarPose(*car);
    float speed2 = 0;
    // Distance moved since the kept look point, times 60, gives metres a second when the pose is
    // kept once per frame. Without a valid kept pose the speed counts as 0.
    if (v.keptValid)
        for (int i = 0; i < 3; ++i) speed2 += ((c.position[i] - v.keptLook[i]) * 60.0f) * ((c.position[i] - v.keptLook[i]) * 60.0f);
    // Below about 1.39 metres a second this is 0, and from about 11.2 it stays at its maximum.
    float sq = std::clamp(speed2 - 1.9290122f, 0.0f, 123.45678f);
    for (auto& w : wander) w.step(sq * 57.5f / 123.45678f, random);
    // About half the steps kick each jolt with its own random push; the others let it run on
    // unpushed. Speed scales the result when the view is built, not the push.
    if (cameraDraw(random) < 0.5f) {
        for (auto& j : jolt) j.step((cameraDraw(random) - 0.5f) * 750.0f);
    } else {
        for (auto& j : jolt) j.step(0);
    }
    float shake = sq / 123.45678f;
    float h = height;
    auto build = [&] {
        // Measured from lookHeight, so the aim passes above the car's origin: height -1 and
        // lookHeight -0.4 leave -0.6.
        float d[3] = {side, h - lookHeight, depth};
        float pitch = cameraPitchTowards(d[0], d[1], d[2]), yaw = cameraYawTowards(d[0], d[2]);
        buildView([&] {
            rvgRotateX(wander[0].output());
            rvgRotateX(jolt[1].output() * shake);
            rvgRotateY(wander[1].output() * 0.8f);
            rvgRotateY(jolt[0].output() * 0.25f * shake);
            rvgRotateZ(roll);
            rvgRotateX(pitch);
            rvgRotateY(yaw);
            rvgTranslate(side, h, depth);
            rvgRotateY(-c.yaw * kFreeDegrees);
            rvgTranslate(-c.position[0], -c.position[1], -c.position[2]);
        });
    };
    build();
    float at[4], ground = 0;
    eyeOf(view, at);
    if (groundUnder(v.course, at, ground) && at[1] < ground + 0.2f) {
        // Subtracts where the orbiting camera adds, because a lower h means a higher eye here.
        h -= ground + 0.2f - at[1];
        build();
    }
    return 1;
}
