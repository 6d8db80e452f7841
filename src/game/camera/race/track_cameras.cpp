/*
 * Turns the curves of a camera track into an eye, a look direction and a zoom, and builds the view
 * matrix from them. The designer camera is set up on one track record; each update then finds the
 * parameter t along it, from the course position or from time, and evaluates the curves there. The
 * same update leaves outOfRange and reversing behind, from which cutWish answers whether to leave
 * the camera. The passline camera runs a start track by a parameter set beforehand, which the
 * starting camera derives from the countdown. The logger camera uses no track and hangs behind the
 * car.
 */
#include "game/camera/race/track_cameras.h"

#include <algorithm>
#include <cmath>

#include "game/dynamics/car_dynamics.h"
#include "game/gl/gl_matrix.h"
#include "game/race/setup/race_organization.h"

namespace {

// Degrees in a radian: the cars' and the view's poses are in radians, the rotations take degrees.
constexpr float kTrackDegrees = 57.29577951f;

// The event carries the text's address, so pass a string literal, which lasts for the whole run.
void postError(RaceOrganization* o, const char* text) {
    if (o) o->postEvent(23, reinterpret_cast<intptr_t>(text), 2);
}

// Maps a position to 0..1 along the record, clamped and flagged outside it. From 100 to 300,
// position 150 gives 0.25, and 340 gives 1.2, so 1 with outOfRange set. A record running from high
// to low works too, as both differences change sign.
float parameterOf(const CameraTrackRecord& r, float position, uint8_t& outOfRange) {
    float span = r.end - r.start;
    // A record that covers nothing stands at its start.
    float t = span != 0.0f ? (position - r.start) / span : 0.0f;
    outOfRange = 0;
    if (t < 0.0f) {
        t = 0.0f;
        outOfRange = 1;
    } else if (t > 1.0f) {
        t = 1.0f;
        outOfRange = 1;
    }
    return t;
}

uint16_t marksOf(const CameraTrackRecord* r) {
    if (!r) return 0;
    uint16_t m = 0;
    // The three marks become bits 0x2000, 0x4000 and 0x8000, set where the mark is above zero.
    for (int i = 0; i < 3; ++i)
        if (r->marks[i] > 0.0f) m |= uint16_t(0x2000 << i);
    return m;
}

// The zoom that keeps both cars of a pair in the picture from `eye` (u the distance to the look
// point, kept the distance to the kept look point), the track's wish `wish` halved at most: the
// angle between the two cars, a tenth more, and the angle of 5 m at the look point's distance
// (nearer while the look point comes closer), within a 70 degree field.
float pairZoom(const CameraView& v, const float eye[3], float u, float kept, float wish) {
    float yaws[2];
    for (int i = 0; i < 2; ++i) {
        const dynamics::CarDynamics* car = cameraCarDynamics(v.entries[i]);
        if (!car) return wish;
        const CameraCarPose p = cameraCarPose(*car);
        yaws[i] = cameraYawTowards(p.position[0] - eye[0], p.position[2] - eye[2]);
    }
    // The remainder takes the short way round: yaws of 350 and 10 differ by 20 degrees, not 340.
    float between = std::fabs(std::remainder(yaws[0] - yaws[1], 360.0f));
    // Looks 60 frames ahead at the present closing speed: at 50 m, with 50.5 m kept, it reckons
    // with 20 m, and never with less than 1 m.
    const float near = u < kept ? std::max(1.0f, u - (kept - u) * 60.0f) : u;
    const float needed = between * 1.1f + std::atan2(5.0f, near) * 57.29578f;
    const float half = wish / 2.0f;
    // Zoom and field are tied by zoom = 90 / angle, so 70 degrees is 1.2857. With a wish of 4 the
    // half is 2, or 45 degrees: cars needing 60 degrees get 1.5, cars needing 30 get the 2.
    if (std::max(needed, 90.0f / half) > 70.0f) return 1.2857143f;
    return needed > 90.0f / half ? 90.0f / needed : half;
}

// One step of a damped spring at 60 frames a second. The velocity is changed and limited first and
// then moves the value: from 1 at rest towards 2 with gain 1, the velocity becomes 0.5 and the
// value 1.0083.
float springTowards(float& value, float& velocity, float goal, float gain, float lo, float hi) {
    velocity += ((goal - value) * 30.0f * gain - velocity * 10.0f) / 60.0f;
    velocity = std::clamp(velocity, lo, hi);
    value += velocity / 60.0f;
    return value;
}

}  // namespace

void DesignerCamera::setFrustum(const CameraFrustum& w) {
    // The near plane moves out in proportion to the zoom, along with the focal length.
    rvgFrustum(w.left, w.right, w.bottom, w.top, w.nearPlane * 0.70020753f * zoom, w.farPlane, w.focal * zoom);
    textureDetail(zoom);
}

float DesignerCamera::blendTime() const {
    if (!track.record) return 0.0f;
    if (trackKind == 3) return 1.0f;
    return track.record->blendTime;
}

// `started` at 0 makes the next update start the dampers and the zoom afresh, and settleCounter at
// 120 counts as settled. Zoom and angle overrides and the zoom kick are cleared here, so they must
// be given after this call.
void DesignerCamera::setUpTrack(CameraView& v, int lap, const CameraTrackSet* set, const CameraTrackRecord* r,
                                int index) {
    OnBoardCamera::reset(v);
    reportedKind = kCameraDesigner;
    lapOffset = lap;
    zoom = kCameraDefaultZoom;
    scale = 1.0f;
    started = frames = mode = 0;
    lapAtSetUp = v.lap;
    holdTimer = showTimer = 180;
    t = 0;
    outOfRange = reversing = onBoard = 0;
    pitchOverride = yawOverride = zoomOverride = 0;
    pitchOffset = yawOffset = 0;
    fixedZoom = 1.0f;
    wobble = wobbleVelocity = 0;
    zoomKick = 0;
    settled = 1;
    settleCounter = 120;
    trackIndex = int16_t(index);
    track = CameraTrackRef{set, r};
    trackFlags = 0;
    trackKind = 0;
    designerView = 0;
    if (set && r) {
        trackFlags = r->flags;
        trackKind = int(r->flags & 3);
        if (trackKind == 3) {
            OnBoardCamera::reset(v);
            selectView(r->onBoardView);
            designerView = 1;
        }
    }
}

// The record stays, so t and outOfRange are still worked out. Flag 0x10 keeps the track's zoom
// curve from replacing the on-board zoom, and kind 3 sends update down its on-board branch.
void DesignerCamera::switchToOnBoard(CameraView& v) {
    OnBoardCamera::reset(v);
    trackFlags |= 0x10;
    trackKind = 3;
    onBoard = 1;
    designerView = 1;
    reportedKind = kCameraOnBoard;
    showTimer = 180;
}

// Keeps the position growing when the subject crosses the line. With a length of 4000, lapOffset 2
// and 500 into the lap it is 8500; once the lap differs from the one at the set-up, 4000 more is
// added. A negative lapOffset uses the course position instead.
float DesignerCamera::trackPosition(const CameraView& v) const {
    float length = v.course ? v.course->length() : 0.0f;
    if (lapOffset < 0) {
        float p = v.coursePosition;
        if (v.lap < lapAtSetUp) p += length * float(v.course ? v.course->steps() : 1);
        return p;
    }
    float p = length * float(lapOffset) + v.lapPosition;
    if (v.lap != lapAtSetUp) p += length;
    return p;
}

int DesignerCamera::update(CameraStep& s) {
    CameraView& v = s.view;
    float blend = v.progress();
    bool first = !started;
    started = 1;
    ++frames;
    bool follow = (trackFlags & 0x0C) != 0;
    bool lookAtCar = (trackFlags & 0x400) != 0;
    switched = 0;
    const CameraTrackRecord* r = track.record;

    // The on-board camera makes the picture here; the record, if there is one, still supplies t
    // and outOfRange for cutWish.
    if (trackKind == 2 || trackKind == 3 || !r) {
        OnBoardCamera::update(s);
        if (r) {
            t = parameterOf(*r, trackPosition(v), outOfRange);
            if (!(trackFlags & 0x10)) zoom = track.curve(kCurveZoom, t);
        }
        marks = marksOf(r);
        if ((trackKind == 1 || trackKind == 3) && v.subjectChanged) continuity = 0;
        return first ? 0 : 1;
    }

    float lookPoint[3] = {};
    if (follow) {
        if (v.entries[0]) {
            const dynamics::CarDynamics* car = cameraCarDynamics(v.entries[0]);
            if (lookAtCar && car) {
                CameraCarPose p = cameraCarPose(*car);
                for (int i = 0; i < 3; ++i) lookPoint[i] = p.position[i];
            } else {
                for (int i = 0; i < 3; ++i) lookPoint[i] = v.look[i];
            }
            lookPoint[1] += 0.4f;
            t = parameterOf(*r, trackPosition(v), outOfRange);
            reversing = s.table.progress(v.subjectCar) < 0.0f;
        }
    } else {
        if (r->duration >= 1.0f) {
            // A record of a second or longer runs by time: with 5 seconds, frame 150 gives 0.5.
            // This t is not limited until the clamp below, which must come before the curves are
            // read.
            t = float(frames) / (r->duration * 60.0f);
            outOfRange = t > 1.0f;
        } else {
            t = parameterOf(*r, trackPosition(v), outOfRange);
        }
        lookPoint[0] = track.curve(kCurveLookX, t);
        lookPoint[1] = track.curve(kCurveLookY, t);
        lookPoint[2] = track.curve(kCurveLookZ, t);
    }
    if (t < 0.0f || t > 1.0f) {
        t = std::clamp(t, 0.0f, 1.0f);
        outOfRange = 1;
    }
    // Keeps a third of what the multiplier has above 1, up to a result of 2: 1.9 becomes 1.3.
    if (!follow) zoomMultiplier = std::clamp((zoomMultiplier - 1.0f) / 3.0f + 1.0f, 1.0f, 2.0f);

    float eyePoint[3] = {track.curve(kCurvePositionX, t), track.curve(kCurvePositionY, t),
                         track.curve(kCurvePositionZ, t)};
    float d[3] = {lookPoint[0] - eyePoint[0], lookPoint[1] - eyePoint[1], lookPoint[2] - eyePoint[2]};
    float pitch = cameraPitchTowards(d[0], d[1], d[2]);
    float yaw = cameraYawTowards(d[0], d[2]);
    float u = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float rollNow = roll;
    if (follow) {
        wobbleVelocity = std::clamp(wobbleVelocity + ((0.0f - wobble) * 30.0f - wobbleVelocity * 10.0f) / 60.0f,
                                    -900.0f, 900.0f);
        wobble += wobbleVelocity / 60.0f;
        rollNow += wobble;
    }

    // Without a kept look point both distances are equal, so the tests for coming closer fail.
    float kept = u;
    if (v.keptValid) {
        float k[3] = {v.keptLook[0] - eyePoint[0], v.keptLook[1] - eyePoint[1], v.keptLook[2] - eyePoint[2]};
        kept = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
    }
    // While the look point comes closer the camera counts as settled and the counter is held at 0.
    // Once that stops, settled is 0 for the next 120 updates.
    settled = 1;
    if (settleCounter < 120) {
        settled = 0;
        ++settleCounter;
    }
    if (v.keptValid && u < kept) {
        settled = 1;
        settleCounter = 0;
    }

    // With flag 0x10 the zoom grows with the distance, which keeps the subject about the same
    // size: 0.05 at 40 m gives 2.
    float wish = (trackFlags & 0x10) ? track.curve(kCurveZoom, 0.0f) * u : track.curve(kCurveZoom, t);
    if (follow && (v.mode == 1 || v.mode == 2) && v.subjectKind == 1 && !lookAtCar && wish > 0.0f) {
        wish = pairZoom(v, eyePoint, u, kept, wish);
    } else if (follow && v.mode == 3 && wish > 0.0f) {
        // Widens the field by 5 degrees, up to 70: a wish of 4 is 45 degrees, becomes 50 and gives
        // 1.8.
        float angle = 2.0f * 90.0f / wish + 5.0f;
        wish = angle > 70.0f ? 1.2857143f : 90.0f / angle;
    }
    // std::clamp is undefined when its limits are crossed, so that case must be taken out first.
    if (r->zoomMax < r->zoomMin) {
        postError(s.organization, "ERROR : zoom min-max value");
        wish = r->zoomMin;
    } else {
        wish = std::clamp(wish, r->zoomMin, r->zoomMax);
    }
    bool instant = v.mode == 3 || v.mode == 5;
    // The lag shrinks as the zoom grows, 15 at a zoom of 2, and the lower limit prevents a
    // division by zero. Later frames work it out again from the zoom the spring has just reached.
    float lag = 30.0f / std::max(1e-6f, zoom * zoomMultiplier);

    if (!first) {
        // Zooming in is weakened by `blend` and limited to 10 a second; zooming out has the full
        // gain and may reach 30.
        springTowards(zoomValue, zoomVelocity, wish, wish > zoomValue ? blend : 1.0f, -30.0f, 10.0f);
        lag = 30.0f / std::max(1e-6f, zoomValue * zoomMultiplier);
        if (follow) {
            yaw = yawDamper.step(yaw, lag, 0, instant);
            pitch = pitchDamper.step(pitch, lag, 0, instant);
            panNoise.step(std::clamp(yawDamper.rate, -30.0f, 30.0f) / 30.0f);
            // The noise is added after the damper, so it does not feed back into it; a `blend` of
            // 0 removes it.
            if (!instant) pitch = panNoise.output() / 3.0f * std::min(5.0f, lag) * blend / 30.0f + pitch;
        }
    } else {
        if (follow) {
            float aimYaw = yaw, aimPitch = pitch;
            // On the first frame the dampers get two directions: the one to the look point and an
            // aim, which the kept look point and the overrides may shift.
            if (!lookAtCar && v.keptValid) {
                float k[3] = {v.keptLook[0] - eyePoint[0], v.keptLook[1] - eyePoint[1], v.keptLook[2] - eyePoint[2]};
                aimPitch = cameraPitchTowards(k[0], k[1], k[2]);
                aimYaw = cameraYawTowards(k[0], k[2]);
            }
            if (pitchOverride) aimPitch += pitchOffset;
            if (yawOverride) aimYaw += yawOffset;
            panNoise.reset();
            yawDamper.start(yaw, aimYaw, 0, 0, lag);
            pitchDamper.start(pitch, aimPitch, 0, 0, lag);
            yaw = yawDamper.current;
            pitch = pitchDamper.current;
        }
        zoomValue = zoomOverride ? fixedZoom : wish;
        // The spring starts still, or moving as the automatic choice kicked it at the set-up.
        zoomVelocity = zoomKick;
        zoomKick = 0;
    }
    pitchAngle = pitch;
    yawAngle = yaw;

    distance = u;
    scale = 1.0f;
    zoom = zoomValue * zoomMultiplier;
    buildView([&] {
        // Kind 1 lays the track's movement over the on-board view: that view has to be updated and
        // loaded before the rotations below.
        if (trackKind == 1) {
            OnBoardCamera::update(s);
            rvgLoadMatrix(view);
        }
        rvgRotateZ(rollNow);
        rvgRotateX(pitch);
        rvgRotateY(yaw);
        rvgTranslate(-eyePoint[0], -eyePoint[1], -eyePoint[2]);
    });
    marks = marksOf(r);
    if ((trackKind == 1 || trackKind == 3) && v.subjectChanged) continuity = 0;
    return first ? 0 : 1;
}

// A missing record or a wish to leave the on-board view gives 2 before any timer is looked at;
// otherwise `mode` decides how holdTimer and the track's range count.
int DesignerCamera::cutWish(RaceOrganization* o, int replayMode) {
    if (!track.record) return 2;
    if (onBoard && leaveWish(o)) return 2;
    bool bit10 = (trackFlags & 0x400) != 0;
    auto trackRule = [&]() -> int {
        if (replayMode == 0 || replayMode == 3 || replayMode == 5) return outOfRange ? 2 : 0;
        if (!bit10 || onBoard) return outOfRange ? 1 : 0;
        if (outOfRange) return 2;
        // Asks for a cut in the last tenth already, in the direction of travel: at t 0.95 going
        // forwards, or at 0.05 when reversing.
        return (reversing ? t < 0.1f : t > 0.9f) ? 1 : 0;
    };
    switch (mode) {
    case 1:
        return holdTimer == 0 ? 2 : 0;
    case 2:
        // The hold time keeps the camera even out of range, except with flag 0x400 off the
        // on-board view.
        if (holdTimer > 0 && !(bit10 && !onBoard)) return 0;
        return trackRule();
    case 3:
        // Leaving the range comes before the timer here; within it the timer alone decides.
        if (outOfRange) return trackRule();
        return holdTimer == 0 ? 2 : 0;
    default:
        return trackRule();
    }
}

// On board or with flag 0x400 a change of subject is enough. Otherwise the new subject must also
// lie outside the record: with 100 to 300, position 350 asks for a new camera and 200 does not.
int DesignerCamera::wantsNewCamera(RaceOrganization*, const CameraView& v) {
    if (onBoard || (trackFlags & 0x400)) return v.subjectChanged;
    if (!v.subjectChanged || !track.record) return 0;
    return v.coursePosition < track.record->start || v.coursePosition > track.record->end;
}

// Without a course or a start track the record stays null, and update then returns before building
// a view.
void PasslineCamera::setUp(CameraView&, const CameraCourse* course) {
    track = CameraTrackRef{};
    if (course) {
        const CameraTrackSet& set = course->startTracks();
        uint32_t n = 0;
        const CameraTrackRecord* first = set.data ? CameraTrack::tracks(set, n) : nullptr;
        if (first && n > 0) track = CameraTrackRef{&set, first};
    }
    scale = 1.0f;
    zoom = kCameraDefaultZoom;
    started = 0;
    parameter = 0;
}

int PasslineCamera::update(CameraStep&) {
    bool first = !started;
    started = 1;
    if (!track.record) return first ? 0 : 1;
    const CameraTrackRecord& r = *track.record;
    float s = std::clamp(parameter, 0.0f, 1.0f);
    float e[3] = {track.curve(kCurvePositionX, s), track.curve(kCurvePositionY, s), track.curve(kCurvePositionZ, s)};
    float l[3] = {track.curve(kCurveLookX, s), track.curve(kCurveLookY, s), track.curve(kCurveLookZ, s)};
    float d[3] = {l[0] - e[0], l[1] - e[1], l[2] - e[2]};
    float pitch = cameraPitchTowards(d[0], d[1], d[2]);
    float yaw = cameraYawTowards(d[0], d[2]);
    distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float wish = (r.flags & 0x10) ? track.curve(kCurveZoom, 0.0f) * distance : track.curve(kCurveZoom, s);
    // With crossed limits zoomMin wins, as it is applied last.
    zoom = std::max(r.zoomMin, std::min(wish, r.zoomMax));
    // The start track's curves run with x and z the other way round from the course's.
    buildView([&] {
        // The added half turn and the unnegated x and z belong together; changing one alone would
        // put the eye or the look direction on the wrong side.
        rvgRotateZ(0);
        rvgRotateX(pitch);
        rvgRotateY(yaw + 180.0f);
        rvgTranslate(e[0], -e[1], e[2]);
    });
    marks = marksOf(&r);
    return first ? 0 : 1;
}

int StartingCamera::update(CameraStep& s) {
    int left = s.organization ? s.organization->countdownFrames : 0;
    // Runs from 0 at 660 frames left to 1 at 60: 360 left gives 0.5. Without an organization it
    // stands at 1.
    parameter = std::clamp(1.0f - float(left - 60) / 600.0f, 0.0f, 1.0f);
    PasslineCamera::update(s);
    const CameraView& v = s.view;
    // The passline update has to run first: it sets zoom, distance and marks, and this second
    // build then takes the view from the pose instead of the track.
    buildView([&] {
        rvgRotateZ(v.pose[2] * kTrackDegrees);
        rvgRotateX(-v.pose[1] * kTrackDegrees);
        rvgRotateY(-v.pose[0] * kTrackDegrees);
        rvgTranslate(-v.look[0], -v.look[1], -v.look[2]);
    });
    return 0;
}

void LoggerCamera::reset(CameraView&) {
    scale = 1.0f;
    // A half field of 40 degrees, a zoom of about 1.19.
    zoom = 1.0f / std::tan(40.0f / kTrackDegrees);
    distance = 100;
    height = 5;
    back = 10;
    pitch = 20;
}

int LoggerCamera::update(CameraStep& s) {
    if (s.view.subjectChanged) continuity = 0;
    const dynamics::CarDynamics* car = cameraCarDynamics(s.view.entries[0]);
    if (!car) return 1;
    CameraCarPose c = cameraCarPose(*car);
    // The car's yaw is turned out before the height and the distance back apply, so the camera
    // stays behind the car as it turns. `pitch` is in degrees already, the car's yaw is not.
    buildView([&] {
        rvgRotateX(pitch);
        rvgTranslate(0, -height, -back);
        rvgRotateY(-c.yaw * kTrackDegrees);
        rvgTranslate(-c.position[0], -c.position[1], -c.position[2]);
    });
    return 1;
}
