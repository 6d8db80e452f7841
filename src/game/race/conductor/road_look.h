// A player's look at the road ahead, for the scripted player of test runs: which arrow key keeps
// the car on the computer drivers' racing line this tick, and whether to lift off or brake. The
// player aims at the line a little ahead (farther the faster the car goes), works out the wheel
// angle that would take the car there on a circle, and holds the key that moves the front wheels
// toward it; a key let go brings the wheels back toward the middle, so near the angle the player
// lets go rather than steer the other way. The keys turn the wheels less the faster the car goes
// (the car's pad steering curve), so the player also looks along the line for corners and brakes
// in time to take each at a speed where the keys still turn the wheels well beyond what the corner
// asks; where the wheels are near their reach, the player lifts off. Slower through the corners
// than the computer cars, the player never passes one: it keeps its room to the cars ahead
// (lifting off, and braking when it closes on one), so that none comes up behind it to run into
// it.
#pragma once

#include "game/dynamics/car_curve.h"

class DynamicsConductor;

namespace dynamics {
struct CarDynamics;
}

struct RoadLook {
    int steer = 0;        // 1 left, -1 right, 0 neither key
    bool lift = false;    // the throttle let go
    bool brake = false;   // the brake pressed (the throttle let go)
    bool keepBack = false;  // a car ahead within the room the player keeps
    float wanted = 0.0f;  // the wheel angle aimed at (rad, positive to the left)
};

// How far ahead the player aims along the line at a speed (m/s), in metres.
float roadLookAhead(float speed);
// The front-wheel angle (rad, positive to the left) that takes a car with that wheelbase from
// its position and heading onto the point on a circle (the point in the car's frame: forward and
// to the left, metres).
float roadLookAngle(float wheelbase, float forward, float left);
// The key for a wheel angle wanted against the wheels' angle now.
int roadLookKey(float wanted, float steer);
// The fastest speed (m/s, in steps of 0.5) at which a steering range curve (speeds against
// angles) still reaches the angle.
float roadLookKeySpeed(const dynamics::Curve<6>& range, float angle);

// The look of the player of car i of a race.
RoadLook roadLook(const DynamicsConductor& race, int i);
// The look of the running race's first player while that player drives the car; nothing
// pressed when no race runs or the car is driven by the computer (before its start, after its
// finish).
RoadLook runningRoadLook();
