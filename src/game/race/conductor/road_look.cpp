#include "game/race/conductor/road_look.h"

#include <algorithm>
#include <cmath>

#include "base/numbers/exact_math.h"
#include "game/race/conductor/dynamics_conductor.h"

namespace {

// Closer than this to the angle aimed at, the player lets the key go.
constexpr float kKeyBand = 0.05f * 0.017453292f;
// A point beside or behind the car: the wheels turned as far as they go toward it.
constexpr float kFullTurn = 0.6f;
// The wheels' angle a moment ahead, as they move now (s).
constexpr float kLead = 0.1f;
// How far along the line the player looks for corners, and the steps of that look (m).
constexpr int kPreviewSteps = 25;
constexpr float kPreviewStep = 10.0f;
// The steering a corner asks for is worth this many times the angle of a car rolling round it on
// its wheels: the tyres slip, and the player needs room to correct.
constexpr float kCornerRoom = 3.0f;
// The braking the player plans with (m/s^2: well below what the brakes give, so that it begins
// early and gently, and the cars behind have time to see it) and the moment before it begins (s).
constexpr float kBraking = 2.0f, kReaction = 0.3f;
// Nearer the wheels' reach than this share, the player lifts off.
constexpr float kLiftShare = 0.9f;
// The room the player keeps to a car ahead of it along the road (centre to centre, m): this much
// and as far as it goes in this time (s). Within it the player lifts off, and brakes while it
// would close the rest within the brake time (s) or is nearer than the close gap (m).
constexpr float kKeepGap = 20.0f, kKeepTime = 1.0f, kKeepBrakeTime = 2.0f, kKeepClose = 12.0f;

// The line's point at a course distance, wrapped round the lap (past the start line too, where
// the conductor's own samples stop short of it).
bool linePoint(const DynamicsConductor& race, float distance, float length, float& x, float& y) {
    float at = std::fmod(distance, length);
    if (at < 0.0f) at += length;
    LinePosition point;
    float heading = 0.0f;
    int32_t section = 0;
    if (!carAi::lineSample(race.driverLines, DynamicsConductor::kComputerLine, at, true, point, section, heading)) return false;
    x = point.x, y = point.y;
    return true;
}

// The bend of the line through three points (1 / radius).
float bendThrough(float ax, float ay, float bx, float by, float cx, float cy) {
    const float twiceArea = std::fabs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
    const float sides = exactHypot(bx - ax, by - ay) * exactHypot(cx - bx, cy - by) * exactHypot(cx - ax, cy - ay);
    return sides > 0.0f ? 2.0f * twiceArea / sides : 0.0f;
}

// The player's view of the cars ahead on the road: whether to lift off or brake to keep its room
// to them. A car that takes no contacts (a ghost) is no obstacle.
void keepBack(const DynamicsConductor& race, int i, float here, float length, RoadLook& look) {
    const dynamics::CarDynamics& car = race.car(i);
    const float v = std::max(car.speed, 0.0f);
    const float room = kKeepGap + kKeepTime * v;
    for (int j = 0; j < race.count; ++j) {
        const dynamics::CarDynamics& other = race.car(j);
        if (j == i || other.noCollision) continue;
        float gap = std::fmod(other.courseDistance - here, length);
        if (gap < 0.0f) gap += length;
        if (!(gap < room)) continue;
        look.keepBack = true;
        const float closing = v - std::max(other.speed, 0.0f);
        if (closing > 0.0f && (gap < kKeepClose || gap - kKeepClose < closing * kKeepBrakeTime)) look.brake = true;
    }
}

}  // namespace

float roadLookAhead(float speed) { return std::clamp(0.75f * std::fabs(speed), 12.0f, 45.0f); }

float roadLookAngle(float wheelbase, float forward, float left) {
    if (!(forward > 0.0f)) return left > 0.0f ? kFullTurn : left < 0.0f ? -kFullTurn : 0.0f;
    // The circle through the car's rear axle and the point, tangent to the car's heading.
    const float curvature = 2.0f * left / (forward * forward + left * left);
    return exactAtan(wheelbase * curvature);
}

int roadLookKey(float wanted, float steer) {
    if (wanted > steer + kKeyBand) return steer < 0.0f && wanted < 0.0f ? 0 : 1;
    if (wanted < steer - kKeyBand) return steer > 0.0f && wanted > 0.0f ? 0 : -1;
    return 0;
}

float roadLookKeySpeed(const dynamics::Curve<6>& range, float angle) {
    float v = 0.0f;
    for (float u = 0.0f; u <= 120.0f; u += 0.5f) {
        if (range.at(u) < angle) break;
        v = u;
    }
    return v;
}

RoadLook roadLook(const DynamicsConductor& race, int i) {
    RoadLook look;
    if (i < 0 || i >= race.count) return look;
    const dynamics::CarDynamics& car = race.car(i);
    const float length = race.courseLength();
    if (!(length > 0.0f)) return look;
    const float here = race.courseDistanceOf(car);
    float x = 0.0f, y = 0.0f;
    if (!linePoint(race, here + roadLookAhead(car.speed), length, x, y)) return look;
    // The point in the car's frame: its heading points along (-sin yaw, cos yaw).
    const float dx = x - car.position[0], dy = y - car.position[1];
    const float s = exactSin(car.yaw), c = exactCos(car.yaw);
    const float wheelbase = car.params.wheelbase;
    look.wanted = roadLookAngle(wheelbase, -dx * s + dy * c, -dx * c - dy * s);
    look.steer = roadLookKey(look.wanted, car.steer + car.steerRate * kLead);
    // The corners ahead: each asks for a speed at which the keys still turn the wheels far
    // enough, with room to spare; the player brakes in time for the slowest.
    const dynamics::Curve<6>& range = car.params.steer[race.isDirt() ? dynamics::kSteerDirt : dynamics::kSteerPad];
    const float v = std::max(car.speed, 0.0f);
    float px[3];
    float py[3];
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) ok = linePoint(race, here + kPreviewStep * float(k), length, px[k + 1], py[k + 1]);
    for (int k = 0; k < kPreviewSteps && ok; ++k) {
        px[0] = px[1], py[0] = py[1], px[1] = px[2], py[1] = py[2];
        if (!linePoint(race, here + kPreviewStep * float(k + 2), length, px[2], py[2])) break;
        const float need = kCornerRoom * exactAtan(wheelbase * bendThrough(px[0], py[0], px[1], py[1], px[2], py[2]));
        const float u = roadLookKeySpeed(range, need);
        if (v > u && (v * v - u * u) / (2.0f * kBraking) + v * kReaction >= kPreviewStep * float(k)) look.brake = true;
    }
    keepBack(race, i, here, length, look);
    const float reach = look.wanted > 0.0f ? car.steerLimitRight : -car.steerLimitLeft;
    look.lift = look.brake || look.keepBack || std::fabs(look.wanted) > kLiftShare * reach;
    return look;
}

RoadLook runningRoadLook() {
    const DynamicsConductor* race = DynamicsConductor::running();
    if (!race || race->count < 1) return {};
    const dynamics::CarDynamics& car = race->car(0);
    if (car.driverKind != 0 || car.raceState != 0 || car.frozen) return {};
    return roadLook(*race, 0);
}
