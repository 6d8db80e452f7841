// The race's handle on its course: loads the course file into the course arena's unit (growing
// the unit for a larger course), relocates it, hands the course gadgets to the race's rigid
// bodies and answers the road questions of cars, cameras and options.
#pragma once

#include <cstdint>

#include "game/camera/tracks/camera_track.h"
#include "game/dynamics/course_data.h"
#include "game/dynamics/course_road.h"
#include "game/hud/scales/mini_map_section.h"
#include "game/sound/course_ambience.h"

class ParticlePool;
class ParticleManager;
struct WheelEffect;

// What placing the course gadgets needs of the race's rigid bodies.
class CourseGadgetTaker {
public:
    virtual ~CourseGadgetTaker() = default;
    // Takes one 32-byte course gadget record; false when the pool is full.
    virtual bool spawn(const uint8_t* gadget) = 0;
    virtual int capacity() const = 0;
};

class RaceCourse;

// The course scale's part of a race's course: the loaded course scaled in place (and the road's
// cell margin and the mini map's factors given back through setScale), the course's models
// drawn through the scale, distances along the unscaled lap mapped to the scaled one, and the
// scaled lap over the unscaled one.
struct RaceCourseScaleHooks {
    void (*apply)(RaceCourse& course, const CourseBlock& block, const CameraTrackSet& cameras) = nullptr;
    void (*push)(const CourseBlock& block) = nullptr;
    void (*pop)(const CourseBlock& block) = nullptr;
    float (*distance)(const CourseBlock& block, float distance) = nullptr;
    float (*lapRatio)(const CourseBlock& block) = nullptr;
};

class RaceCourse {
public:
    static void setScaleHooks(const RaceCourseScaleHooks& hooks);
    RaceCourse() = default;
    virtual ~RaceCourse();
    RaceCourse(const RaceCourse&) = delete;
    RaceCourse& operator=(const RaceCourse&) = delete;

    // Loads, relocates and keeps the course; nothing when one is loaded. False (logged) when
    // the course cannot be raced: missing, larger than the unit that could be made for it,
    // or damaged. The race start then fails instead of racing a partial course.
    bool load(uint64_t code);
    void freeData();
    bool loaded() const { return data_ != nullptr; }
    const CourseBlock& block() const { return block_; }
    const CourseRoadView& road() const { return road_; }

    void linkGadgets(CourseGadgetTaker* gadgets) { gadgets_ = gadgets; }
    // The race's smoke and sparks, linked at its start.
    void linkParticles(ParticlePool* pool, ParticleManager* sparks) { particles_ = pool, sparks_ = sparks; }
    ParticlePool* particles() const { return particles_; }
    ParticleManager* sparks() const { return sparks_; }
    // A wheel's smoke of this tick, to the linked pool (nothing without one).
    void emitWheelEffect(const WheelEffect& effect);
    // The course's effect textures (the smoke's), null when it has none.
    const void* effectTextures() const;
    void placeGadgets();
    void tick(float) {}

    void roadContact(RoadContact& c) const { ::roadContact(road_, c); }
    void wheelContacts(RoadContact c[4]) const { roadWheelContacts(road_, c); }
    // The surface code under the point: on the road the hint becomes the section and the plane
    // the triangle's; off it the hint becomes -1, the code 0 and the plane (0, 1, 0, 0).
    int surfaceAt(const float point[3], int32_t& hint, int16_t* code, float plane[4]) const;
    int surfaceUnder(const float point[3], int32_t& hint, float plane[4]) const { return surfaceAt(point, hint, nullptr, plane); }
    // The course distance of the point (0 when no section holds it); the hint is not changed.
    float locate(float x, float y, float z, int32_t hint) const;
    // The same, false when no section holds the point (the distance then untouched).
    bool locateOnRoad(float x, float z, int32_t hint, float& distance) const;
    // Where the course's ambient sounds come from (none when the course has no sound block).
    kzqx_sound::CourseSoundBlock soundBlock() const;
    float length() const { return road_.length(); }
    // The course's lighting block (3920 bytes, read where it lies), null when it has none; its
    // flag word at +16 (0 without a block).
    const uint8_t* lighting() const;
    uint32_t lightingFlags() const;
    void visit(RoadWallCallback callback, void* user, int32_t hint, float xMin, float zMin, float xMax, float zMax) const {
        roadWalkWalls(road_, callback, user, hint, xMin, zMin, xMax, zMax);
    }
    // Start record i's heading plus pi; 0 past the records.
    float startHeading(uint32_t i) const;

    // The course's track cameras (an empty set when the course has none or they were damaged:
    // the cameras then stay on board), the ones covering a course position (at most 32) and
    // the set's lap steps.
    const CameraTrackSet& cameraTracks() const { return cameras_; }
    int camerasAt(const CameraTrackRecord** out, float position) const {
        return CameraTrack::camerasAt(cameras_, out, CameraTrack::kCourseCapacity, position);
    }
    int cameraTrackSteps() const { return CameraTrack::steps(cameras_); }

    // The course's map for the head-up display (empty when it has none or it was damaged).
    const MiniMapSection& miniMap() const { return miniMap_; }

    // The course scale: its x and z factors (1 at the course's own size), the drawing of the
    // course's models through it, and a distance along the unscaled lap on the scaled one.
    void setScale(float x, float z, float cellMargin);
    float scaleX() const { return scaleX_; }
    float scaleZ() const { return scaleZ_; }
    void pushScale() const;
    void popScale() const;
    float scaledDistance(float distance) const;
    // The scaled lap over the unscaled one (1 for a course at its own size).
    float lapRatio() const;

private:
    void* data_ = nullptr;
    CourseBlock block_;
    CourseRoadView road_;
    CameraTrackSet cameras_;
    MiniMapSection miniMap_;
    float scaleX_ = 1.0f, scaleZ_ = 1.0f;
    CourseGadgetTaker* gadgets_ = nullptr;
    ParticlePool* particles_ = nullptr;
    ParticleManager* sparks_ = nullptr;
};

// Readies the course's countdown animations (start lights, boards) for a countdown of that many
// seconds; nothing without a loaded course.
void courseSetCountdown(RaceCourse* course, float seconds);
