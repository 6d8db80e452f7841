// The collisions keep the cars apart and inside the course's walls, in the ground plane: each car
// is a rigid octagon swept from its pose at the tick's start to the pose its velocity predicts,
// the earliest contact of all cars is resolved by an impulse, time moves on to it and the search
// repeats, at most twice a tick. Contacts that persist are kept from tick to tick as slides;
// overlaps are pushed apart before the sweep and a car left inside a wall is pushed back out.
#pragma once

#include <cstdint>

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/course_road.h"

namespace dynamics {

constexpr int kCollisionCars = 32;

struct CollisionVertex {
    float localX, localY, dirX, dirY;
    float startX, startY, endX, endY;
    uint32_t flags;  // bit 0 held against a wall, bit 1 held against another car's edge
    uint32_t hitFound;
    float hitFraction;
    int32_t wallPoint;  // index in the road's wall points, -1 none
    float wallDirX, wallDirY;
    int32_t otherCar, otherEdge;
    uint32_t reserved;
};
static_assert(sizeof(CollisionVertex) == 68);

struct CollisionEdge {
    float startX, startY, endX, endY;
    float normalX, normalY, k;  // normal . p + k > 0 outside
    uint32_t hitFound;
    float hitFraction;
    int32_t hitWall;
};

struct CollisionPose {
    float x, y, z, heading;
};

struct CarCollisionRecord {
    float invMass, invInertia;
    CollisionVertex vertex[8];
    CollisionEdge edge[8];
    float radius;
    float startFraction;
    CollisionPose start;
    float endFraction;
    CollisionPose end;
    CollisionPose move;
    float velocity[3], yawRate;
    float boxMinX, boxMinY, boxMaxX, boxMaxY, boxWidth, boxDepth;
    uint32_t initialised;
    uint32_t foundCar, foundWallVertex, foundWallEdge;
    float contactTime;
    float carTime, wallTime;
    int32_t carEdge, otherCar, otherVertex;
    float contactX, contactY;
    int32_t wallVertex;
    float lastWallDirX, lastWallDirY;
    int32_t wallPoint;
    int32_t wallEdge;
    uint32_t collidable;
    uint32_t front, rear, wall, car;
    float strength;
    int32_t index;
    CarDynamics* dynamics;
    float gathered[8];  // position x, y, z, velocity x, y, z, heading, yaw rate
    int32_t gatheredSection;
    float frontLength, rearLength, halfWidth, mass, inertia, frontCut, rearCut;
    float stepTime;
    int32_t holdCount;
    float holdStrength;
};

struct CollisionWorld {
    int32_t count = 0;
    CourseRoadView road{};
    CarCollisionRecord records[kCollisionCars];
};

// A resolved contact, told to the car's sound and its Pod: kind 1 a car contact (the struck car
// with its edge index + 8, the striking car with its vertex index), kind 0 a wall contact (the
// vertex index, or the edge index + 8 for a wall corner against an edge), with the impulse.
using CollisionContactFn = void (*)(CarDynamics& car, int kind, int index, float impulse);
void collisionSetContactHook(CollisionContactFn hook);

// Sets the world up for the cars (at most 32) on the course's road.
void collisionWorldInit(CollisionWorld& world, CarDynamics* cars, int count, const CourseRoadView& road);
// Takes in the cars from the world's count up to `count` (a ghost joining a running race).
void collisionWorldGrow(CollisionWorld& world, CarDynamics* cars, int count);
// Re-makes one car's record, as at the start.
void collisionCarReset(CollisionWorld& world, int i);
void gatherCarStates(CollisionWorld& world);
void scatterCarStates(CollisionWorld& world);
// One tick of all cars together.
void collisionResolve(CollisionWorld& world);
// One tick of car i against the walls only.
void collisionResolveAlone(CollisionWorld& world, int i);

// The collision part of a car's lap-record snapshot: a 552-byte block of its vertex records.
constexpr uint32_t kCollisionSnapshotSize = 552;
void collisionSnapshotSave(const CollisionWorld& world, int i, uint8_t block[kCollisionSnapshotSize]);
// Restores the vertex records when the block's first word is 0 and its size word right; a wall
// point outside the road is dropped with its contact. False when the block is refused.
bool collisionSnapshotLoad(CollisionWorld& world, int i, const uint8_t block[kCollisionSnapshotSize]);

bool collisionFrontContact(const CollisionWorld& world, int i);
bool collisionRearContact(const CollisionWorld& world, int i);
bool collisionWallContact(const CollisionWorld& world, int i);
bool collisionCarTouched(const CollisionWorld& world, int i);

}  // namespace dynamics
