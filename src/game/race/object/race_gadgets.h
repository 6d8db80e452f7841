// The race's course gadgets: the rigid bodies the course places at the race's start, stepped
// each tick after the cars on the race's road, their hits on cars told to the conductor.
#pragma once

#include <cstdint>

#include "game/dynamics/course_gadgets.h"
#include "game/race/course/race_course.h"

class DynamicsConductor;

class RaceGadgets : public CourseGadgetTaker, public dynamics::GadgetCourse {
public:
    // Empties the pool and places the course's gadgets (none without a loaded course).
    void start(RaceCourse* course, DynamicsConductor* conductor);
    void step(float dt);
    const dynamics::RigidBodyManager& bodies() const { return bodies_; }

    // CourseGadgetTaker: a placement that names no usable shape or holds no finite position
    // and angles is refused with a log line.
    bool spawn(const uint8_t* gadget) override;
    int capacity() const override { return dynamics::kRigidBodyPool; }

    // GadgetCourse.
    const dynamics::GadgetShape* shape(int index) const override;
    bool roadUnder(const float point[3], int32_t& section, float plane[4]) const override;
    bool sectionsNear(int32_t a, int32_t b) const override;
    void carHit(dynamics::CarDynamics& car, float impulse) override;
    void visitWalls(int32_t section, const float lo[2], const float hi[2], dynamics::GadgetWallFn visit,
                    void* user) const override;
    void* shapeModel(int index) const override;

private:
    dynamics::RigidBodyManager bodies_;
    RaceCourse* course_ = nullptr;
    DynamicsConductor* conductor_ = nullptr;
    uint32_t placed_ = 0;
};
