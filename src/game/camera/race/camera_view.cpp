/*
 * Keeps the look point and course position of a view's subject, and measures how far cars move
 * between frames. Setting a target stores the outgoing subject and starts a countdown; update then
 * reads the cars' drawn poses and mixes the two look points by the blend curve. The kept pose is a
 * snapshot of an earlier look point, dropped when the first subject changes. The progress table
 * works apart from the view, on its own copy of the course distances.
 */
#include "game/camera/race/camera_view.h"

#include <algorithm>
#include <iterator>

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_readouts.h"
#include "game/flow/race_memory.h"
#include "game/race/course/race_course.h"
#include "game/race/setup/race_organization.h"

namespace {

// Folds a running lap onto the course's steps, counted from 1: with 3 steps, lap 3 gives 3 and lap
// 4 gives 1. Lap 0 or below stays 0, so a car that has not begun its first lap adds no course
// length to its position.
int lapStepOf(int lap, int steps) {
    if (lap <= 0) return 0;
    return (lap - 1) % std::max(1, steps) + 1;
}

const CameraTrackSet kNoTracks{};

}  // namespace

float RaceCameraCourse::length() const { return course_ && course_->loaded() ? course_->length() : 0.0f; }

const CameraTrackSet& RaceCameraCourse::tracks() const { return course_ ? course_->cameraTracks() : kNoTracks; }

// The set is shared by all instances and refilled on each call, so a reference from an earlier
// call shows the newer contents.
const CameraTrackSet& RaceCameraCourse::startTracks() const {
    static CameraTrackSet start;
    start = raceCameraTrack(0);
    return start;
}

bool RaceCameraCourse::surfaceUnder(const float point[3], float plane[4]) const {
    if (!course_ || !course_->loaded()) return false;
    // The search begins without a hint; a hint still negative afterwards means no surface was
    // found. A plane with a zero second coefficient is refused too, because solving it for height
    // divides by that value.
    int32_t hint = -1;
    course_->surfaceUnder(point, hint, plane);
    return hint >= 0 && plane[1] != 0.0f;
}

CameraCarPose cameraCarPose(const dynamics::CarDynamics& car) {
    // The cameras follow the point the car is drawn at, blended between ticks like the drawing.
    CameraCarPose p;
    p.position[0] = dynamics::carDynamicsPosXAt(car, 0.0f);
    p.position[1] = dynamics::carDynamicsPosYAt(car, 0.0f);
    p.position[2] = dynamics::carDynamicsPosZAt(car, 0.0f);
    p.yaw = dynamics::carDynamicsYawAt(car, 0.0f);
    p.pitch = dynamics::carDynamicsPitchAt(car, 0.0f);
    p.roll = dynamics::carDynamicsRollAt(car, 0.0f);
    p.yawTerm = dynamics::carViewYawLagAt(car, 0.0f);
    p.pitchTerm = dynamics::carViewPitchLagAt(car, 0.0f);
    return p;
}

const dynamics::CarDynamics* cameraCarDynamics(const RaceEntryCar* entry) { return entry ? entry->dynamics : nullptr; }

void CameraView::init(RaceOrganization* o, const CameraCourse* c, int view) {
    *this = CameraView();
    organization = o;
    course = c;
    subjectCar = uint16_t(view);
    entries[0] = entryOf(view);
}

int CameraView::carCount() const { return organization ? organization->entryCount() : 0; }

RaceEntryCar* CameraView::entryOf(int car) const { return organization ? organization->entry(car) : nullptr; }

// Must run before the caller overwrites the subject, since it copies the current one as the
// blend's source. Frames are capped at 60. Zero or negative frames leave blendLeft at or below 0,
// which update takes as no blend, so a blendTotal of 0 is not divided by.
void CameraView::startTransition(int car, int frames) {
    // A kept look point of another car would make the jump between the two cars look like speed to
    // a camera that compares frames.
    if (keptValid && car != subjectCar) {
        subjectChanged = 1;
        keptValid = 0;
    }
    previousKind = subjectKind;
    previousEntries[0] = entries[0];
    previousEntries[1] = entries[1];
    blendLeft = int16_t(std::min(frames, 60));
    blendTotal = int16_t(frames < 0 ? 1 : std::min(frames, 60));
}

bool CameraView::setTargetCar(int car, int frames) {
    // Read before startTransition replaces the countdown.
    bool blending = blendLeft > 0;
    startTransition(car, frames);
    subjectCar = uint16_t(car);
    subjectKind = 0;
    entries[0] = entryOf(car);
    entries[1] = nullptr;
    hold = 0;
    return blending;
}

bool CameraView::setTargetPair(int car1, int car2, int frames) {
    int n = carCount();
    // One bad index rejects the whole pair and the view falls back to car 0.
    if (car1 >= n || car2 >= n || car1 < 0 || car2 < 0) return setTargetCar(0, frames);
    bool blending = blendLeft > 0;
    startTransition(car1, frames);
    subjectCar = uint16_t(car1);
    secondSubject = uint16_t(car2);
    subjectKind = 1;
    entries[0] = entryOf(car1);
    entries[1] = entryOf(car2);
    hold = 0;
    return blending;
}

// Fails when the first car has no dynamics. A pair whose second car is absent is treated as the
// first car alone; a full pair gets the midpoint and a zero pose.
bool CameraView::pointOf(int kind, RaceEntryCar* const* e, Point& out) const {
    const dynamics::CarDynamics* a = cameraCarDynamics(e[0]);
    if (!a) return false;
    out = Point{};
    CameraCarPose pa = cameraCarPose(*a);
    int steps = course ? course->steps() : 1;
    float length = course ? course->length() : 0.0f;
    out.lap = a->lap;
    out.lapStep = lapStepOf(a->lap, steps);
    out.lapPosition = a->courseDistance;
    // On a 1000 long course with at least two steps, a car on lap 2 at distance 250 stands at
    // 2250.
    out.coursePosition = a->courseDistance + float(out.lapStep) * length;
    const dynamics::CarDynamics* b = kind == 1 ? cameraCarDynamics(e[1]) : nullptr;
    if (kind == 1 && b) {
        CameraCarPose pb = cameraCarPose(*b);
        for (int i = 0; i < 3; ++i) out.look[i] = (pa.position[i] + pb.position[i]) * 0.5f;
        return true;
    }
    for (int i = 0; i < 3; ++i) out.look[i] = pa.position[i];
    out.pose[0] = pa.yaw;
    out.pose[1] = pa.pitch;
    out.pose[2] = pa.roll;
    return true;
}

// An update that is not stepped recomputes the look point without moving the countdown, so it can
// be repeated within a frame.
void CameraView::update(bool stepped) {
    if (stepped) {
        subjectChanged = 0;
        if (blendLeft > 0 && --blendLeft == 0) hold = 0;
    }
    Point now;
    // With no car to read, the values of the last successful update stay, though the countdown
    // above has already moved.
    if (!pointOf(subjectKind, entries, now)) return;
    for (int i = 0; i < 3; ++i) rawLook[i] = now.look[i];
    coursePosition = now.coursePosition;
    lapPosition = now.lapPosition;
    lapStep = now.lapStep;
    lap = now.lap;
    for (int i = 0; i < 3; ++i) pose[i] = now.pose[i];
    singleShare = subjectKind == 0 ? 1.0f : 0.0f;
    Point before;
    if (blendLeft > 0 && previousKind >= 0 && pointOf(previousKind, previousEntries, before)) {
        // w is the old subject's share, taken from the fraction of the blend still left.
        float w = blendCurve.value(float(blendLeft) / float(blendTotal));
        for (int i = 0; i < 3; ++i) look[i] = before.look[i] * w + now.look[i] * (1.0f - w);
        if (subjectKind == 0 && previousKind == 1) singleShare = 1.0f - w;
        if (subjectKind == 1 && previousKind == 0) singleShare = w;
    } else {
        for (int i = 0; i < 3; ++i) look[i] = now.look[i];
    }
}

void CameraView::keepPose() {
    keptValid = 1;
    keptCars[0] = subjectCar;
    keptCars[1] = secondSubject;
    keptKind = subjectKind;
    for (int i = 0; i < 3; ++i) keptLook[i] = look[i];
}

// With 15 of 60 frames left this is 0.75. A pair reports 1 even while it blends.
float CameraView::progress() const {
    if (subjectKind == 0 && blendLeft > 0) return 1.0f - float(blendLeft) / float(blendTotal);
    return 1.0f;
}

void CarProgressTable::reset(RaceOrganization* o, const CameraCourse* course) {
    valid = frames = 0;
    courseLength = 1.0f;
    std::fill(std::begin(entries), std::end(entries), Entry{});
    if (!o) return;
    if (course) courseLength = course->length();
    int steps = course ? course->steps() : 1;
    for (int i = 0; i < 32 && i < o->entryCount(); ++i) {
        const dynamics::CarDynamics* car = cameraCarDynamics(o->entry(i));
        if (!car) continue;
        // Counted from 0, unlike the view's lapStep: with 3 steps, lap 4 gives 0 here and 1 there.
        entries[i].lapIndex = car->lap <= 0 ? 0 : (car->lap - 1) % std::max(1, steps);
        entries[i].current = car->courseDistance;
    }
}

void CarProgressTable::update(RaceOrganization* o, const CameraCourse* course) {
    int steps = course ? course->steps() : 1;
    for (int i = 0; o && i < 32 && i < o->entryCount(); ++i) {
        const dynamics::CarDynamics* car = cameraCarDynamics(o->entry(i));
        if (!car) continue;
        entries[i].lapIndex = car->lap <= 0 ? 0 : (car->lap - 1) % std::max(1, steps);
        entries[i].previous = entries[i].current;
        entries[i].current = car->courseDistance;
    }
    ++frames;
    // One update after a reset is not enough; the second makes the differences valid.
    if (frames > 1) valid = 1;
}

float CarProgressTable::progress(int car) const {
    if (!valid || car < 0 || car >= 32) return 1.0f;
    float d = entries[car].current - entries[car].previous;
    // A jump of over a third of the course is taken as crossing the line. On a length of 3000,
    // going from 2990 to 5 gives -2985, which folds to 15; going back over the line gives -15.
    if (d > courseLength / 3.0f) d -= courseLength;
    if (d < -courseLength / 3.0f) d += courseLength;
    return d;
}
