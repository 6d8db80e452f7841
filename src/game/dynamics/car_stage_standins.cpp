/*
 * Rebuilds a car's frame, speeds and height from its yaw, its velocity and the road under its
 * centre, then passes the new speed on to the condition and trip counters.
 */
#include "game/dynamics/car_stage_standins.h"

#include <cmath>

#include "game/dynamics/car_race_start.h"

namespace dynamics {

void carPostStepStandIn(CarDynamics& car, const CarRaceContext& race) {
    const float dt = car.stepTime;
    // The collisions have moved the car over the tick; its frame follows its heading.
    carRotationFromHeading(car.rotation, car.yaw);
    const float c = std::cos(car.yaw);
    const float s = std::sin(car.yaw);
    // At yaw 0 the car points along +y, so a velocity of (3, 20) gives speed 20 and sideSpeed 3.
    car.speed = -s * car.velocity[0] + c * car.velocity[1];
    car.sideSpeed = c * car.velocity[0] + s * car.velocity[1];
    for (auto& w : car.wheel) {
        w.groundVelocity[0] = car.speed;
        w.groundVelocity[1] = car.sideSpeed;
    }
    const CourseRoadView& road = race.road();
    if (road.valid()) {
        RoadContact q{};
        q.x = car.position[0];
        q.z = -car.position[1];
        q.section = car.roadSection;
        roadContact(road, q);
        car.roadSection = q.section;
        // Off the road there is no height to follow, so the car keeps its last one.
        if (!q.offRoad) car.position[2] = q.height + car.params.meanRideHeight;
    }
    carConditionDriveStep(car.condition, car.odometerCarry, car.tripDistance, car.speed, dt);
    carNoteSpeed(car, car.speed);
}

}  // namespace dynamics
