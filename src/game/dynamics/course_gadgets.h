// Loose objects on a course (cones, boards and the like) as rigid bodies: they fall, rest and
// roll on the road and are knocked about by the cars, which feel nothing back but hear the hit.
// Bodies live in the course's drawing frame (x, y up, z).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

constexpr int kRigidBodyPool = 1024;
constexpr int kGadgetPoints = 8;

// A gadget shape as the course file holds it (176 bytes).
struct GadgetShape {
    int32_t pointCount;
    float inertia[3];
    float point[kGadgetPoints][4];  // x, y, z, 1 in the body's frame
    float radius;
    float massFactor;
    float invMass;
    int32_t reserved[4];
    uint32_t model;
};
static_assert(sizeof(GadgetShape) == 176 && offsetof(GadgetShape, model) == 172);

// A course gadget's placement (32 bytes).
struct GadgetPlacement {
    int32_t shape;
    float position[3];
    float angles[3];
    uint32_t reserved;
};
static_assert(sizeof(GadgetPlacement) == 32);

// A wall segment from p0 to p1 (drawing frame: x, height, z), the road on its left when seen
// from above with the ground's y = -z; its flags are the wall point's (bit 1: passable). The
// visitor answers true when the segment stopped the body: the walk then ends.
using GadgetWallFn = bool (*)(const float p0[3], const float p1[3], uint16_t flags, void* user);

// What the bodies ask of the race: the shapes, the road under a point and the sections near
// each other, its walls, and where a car's hit goes (its contact with kind 2).
class GadgetCourse {
public:
    virtual ~GadgetCourse() = default;
    // Null when the course has no such shape.
    virtual const GadgetShape* shape(int index) const = 0;
    // The road plane under the point (n . p + d = 0) and its section; false off the road.
    virtual bool roadUnder(const float point[3], int32_t& section, float plane[4]) const = 0;
    virtual bool sectionsNear(int32_t a, int32_t b) const { return a == b; }
    virtual void carHit(CarDynamics& car, float impulse) = 0;
    // The wall segments listed over the box (x and z, drawing frame) near the section, in the
    // road's order, until the visitor answers true.
    virtual void visitWalls(int32_t section, const float lo[2], const float hi[2], GadgetWallFn visit,
                            void* user) const = 0;
    // The model set that draws the shape, null when it has none.
    virtual void* shapeModel(int index) const = 0;
};

struct RigidBody {
    RigidBody* next;
    float angles[3];
    float position[3];
    float velocity[3];
    float spin[3];
    float groundNormal[3], groundD;
    int16_t shape;
    int16_t section;
    uint8_t pointState[kGadgetPoints];
};

class RigidBodyManager {
public:
    RigidBodyManager();
    virtual ~RigidBodyManager();
    RigidBodyManager(const RigidBodyManager&) = delete;
    RigidBodyManager& operator=(const RigidBodyManager&) = delete;

    void reset();
    // Takes a free cell for the gadget; false when none is free or the shape is unknown.
    bool spawn(const GadgetPlacement& placement, const GadgetCourse& course);
    // One tick of every body against the road and the cars that take part in contacts.
    void step(float dt, GadgetCourse& course, CarDynamics* const* cars, int count);

    const RigidBody* first() const { return active_; }
    int activeCount() const;
    int highestShape() const { return highestShape_; }

private:
    RigidBody* pool_;
    int poolSize_ = kRigidBodyPool;
    RigidBody* active_ = nullptr;
    RigidBody* free_ = nullptr;
    int highestShape_ = -1;
    int lastBody_ = -1;
};

// One body's tick; false when it has left the road.
bool rigidBodyStep(RigidBody& body, const GadgetShape& shape, float dt, GadgetCourse& course,
                   CarDynamics* const* cars, int count);
// The rotation from three angles about x, y and z (rows), and the angles back from it.
void bodyRotation(const float angles[3], float m[3][3]);
void bodyAngles(const float m[3][3], float angles[3]);

}  // namespace dynamics
