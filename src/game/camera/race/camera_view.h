// A view's target: the car, or pair of cars, that every camera of the view looks at, with the
// look point blended between the old and the new subject when the subject changes; the course
// as the cameras see it; and the table of every car's progress along the course.
#pragma once

#include <cstdint>

#include "game/camera/race/camera_math.h"
#include "game/camera/tracks/camera_track.h"

class RaceOrganization;
class RaceEntryCar;
class RaceCourse;
namespace dynamics {
struct CarDynamics;
}

// What the cameras ask of the course: its length, its track cameras, the start track and the
// road's height under a point.
class CameraCourse {
public:
    virtual ~CameraCourse() = default;
    virtual float length() const = 0;
    virtual const CameraTrackSet& tracks() const = 0;
    virtual const CameraTrackSet& startTracks() const = 0;
    // The plane (a, b, c, d) of the road under (x, z); false off the road.
    virtual bool surfaceUnder(const float point[3], float plane[4]) const = 0;

    int steps() const { return CameraTrack::steps(tracks()); }
    int camerasAt(const CameraTrackRecord** out, float position) const {
        return CameraTrack::camerasAt(tracks(), out, CameraTrack::kCourseCapacity, position);
    }
};

// The race's course for the cameras, with the race's start track.
class RaceCameraCourse : public CameraCourse {
public:
    void bind(const RaceCourse* course) { course_ = course; }
    float length() const override;
    const CameraTrackSet& tracks() const override;
    const CameraTrackSet& startTracks() const override;
    bool surfaceUnder(const float point[3], float plane[4]) const override;

private:
    const RaceCourse* course_ = nullptr;
};

// A car's pose as the cameras use it: the drawing frame (x, height, z), angles in radians.
struct CameraCarPose {
    float position[3];
    float yaw, pitch, roll;
    float yawTerm, pitchTerm;  // the lag of the chase view
};
CameraCarPose cameraCarPose(const dynamics::CarDynamics& car);
const dynamics::CarDynamics* cameraCarDynamics(const RaceEntryCar* entry);

class CameraView {
public:
    void init(RaceOrganization* organization, const CameraCourse* course, int view);
    // Answers whether a blend was still running.
    bool setTargetCar(int car, int frames);
    bool setTargetPair(int car1, int car2, int frames);
    void update(bool stepped);
    void refresh() { update(false); }
    void resetBlend() {
        blendLeft = 0;
        refresh();
    }
    void keepPose();
    float progress() const;
    int secondCar() const { return subjectKind == 1 ? secondSubject : -1; }
    int carCount() const;
    RaceEntryCar* entryOf(int car) const;

    uint16_t mode = 0, sub = 0;
    RaceOrganization* organization = nullptr;
    const CameraCourse* course = nullptr;
    uint16_t subjectCar = 0, secondSubject = 0;
    uint16_t subjectKind = 0;  // 0 one car, 1 the pair
    RaceEntryCar* entries[2] = {};
    uint16_t subjectChanged = 0;
    uint16_t hold = 0;
    float coursePosition = 0, lapPosition = 0;
    float look[3] = {};
    float pose[3] = {};  // yaw, pitch, roll
    float singleShare = 1;
    float rawLook[3] = {};
    int32_t lapStep = 1;
    int32_t lap = 0;  // the subject's lap
    uint16_t keptKind = 0;
    uint16_t keptCars[2] = {};
    uint16_t keptValid = 0;
    float keptLook[3] = {};
    int32_t previousKind = -1;
    RaceEntryCar* previousEntries[2] = {};
    EaseCurve blendCurve = EaseCurve::make(0, 0, 3);
    int16_t blendLeft = 0, blendTotal = 0;

private:
    struct Point {
        float look[3];
        float coursePosition, lapPosition;
        int32_t lapStep, lap;
        float pose[3];
    };
    bool pointOf(int kind, RaceEntryCar* const* entries, Point& out) const;
    void startTransition(int car, int frames);
};

// Every car's lap and course distance, this frame's and the last, for the track cameras.
class CarProgressTable {
public:
    void reset(RaceOrganization* organization, const CameraCourse* course);
    void update(RaceOrganization* organization, const CameraCourse* course);
    // The distance a car moved in the last frame, folded across the line; 1 until two frames passed.
    float progress(int car) const;

    struct Entry {
        int32_t lapIndex;
        float previous;
        float current;
    };
    int32_t valid = 0, frames = 0;
    float courseLength = 1;
    Entry entries[32] = {};
};
