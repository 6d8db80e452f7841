// Fuzz target: the collision part of a lap-record snapshot, as a ghost file on a memory card can
// hold it. A block is refused or taken; a taken one must leave every contact inside the race, run
// ticks of contacts without reaching outside the cars' records, and save to a block that loads.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "game/dynamics/car_collision.h"

using namespace dynamics;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t block[kCollisionSnapshotSize] = {};
    std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    std::vector<CarDynamics> cars(2);
    for (int i = 0; i < 2; ++i) {
        CarDynamics& c = cars[size_t(i)];
        c.params.bodyFront = c.params.bodyRear = 2.2f;
        c.params.width = 1.8f;
        c.params.mass = 1200.0f;
        c.params.yawInertia = 200.0f;
        c.stepTime = 1.0f / 60.0f;
        c.position[1] = 5.0f * float(i);
        c.velocity[1] = 10.0f * float(1 - i);
        c.roadSection = -1;
    }
    auto world = std::make_unique<CollisionWorld>();
    collisionWorldInit(*world, cars.data(), 2, CourseRoadView{});
    if (!collisionSnapshotLoad(*world, 0, block)) return 0;
    for (const auto& v : world->records[0].vertex) {
        if ((v.flags & 2) && (v.otherCar < 0 || v.otherCar >= 2 || v.otherEdge < 0 || v.otherEdge > 7)) __builtin_trap();
        if ((v.flags & 1) && v.wallPoint >= 0) __builtin_trap();  // no road: no wall to hold
    }
    for (int t = 0; t < 4; ++t) {
        gatherCarStates(*world);
        collisionResolve(*world);
        scatterCarStates(*world);
    }
    uint8_t again[kCollisionSnapshotSize];
    collisionSnapshotSave(*world, 0, again);
    if (!collisionSnapshotLoad(*world, 0, again)) __builtin_trap();
    return 0;
}
