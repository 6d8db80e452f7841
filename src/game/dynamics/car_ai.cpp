/*
 * Drives a car round the course by steering for a point on a racing line and setting the pedals
 * from the line's corner speeds. The decisions gather in car.driver, and applyOutputs copies them
 * to the car's controls. In drive, followLine must run first, since the target point, the pedals
 * and the passing decisions use the section, speeds and speedReason it sets. The neighbour cells
 * and danger are filled beforehand by clearNeighbours, markNeighbour and markDanger.
 * chooseStartLine puts a car on its first line, and changeLine rebuilds the targets whenever the
 * line changes.
 */
#include "game/dynamics/car_ai.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/numbers/exact_math.h"
#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_race_start.h"
#include "game/dynamics/car_race_states.h"
#include "game/dynamics/car_tyres.h"

using dynamics::CarDriverState;
using dynamics::CarDynamics;
using dynamics::CarRaceContext;

namespace carAi {

namespace {

constexpr float kKmh = 0.2777778f;
constexpr float kDegree = 3.14159265f / 180.0f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr uint8_t kOwnGripOnly = 0x10;  // raceFlags bit 4: the pit lane, where grip is not worn
constexpr int kMaxSection = 255;        // the section is one byte
constexpr int kPitLine = 4, kPitEntryLine = 3, kMainLine = 6;

// kStop is the step between the other two: the car brakes until it rolls at no more than 2 km/h
// the wrong way, then changes direction.
enum Direction { kForward, kStop, kReverse };

std::atomic<RaceQuery> gRaceQuery{nullptr};

// Gives null and n = 0 for a line without points. Counts are cut to 255 so that a section equal to
// n, past the last point, still fits its byte.
const course::LinePoint* points(const DriverLines* lines, int line, int& n) {
    n = lines && line >= 0 && line < course::kLineCount ? std::min(lines->counts[line], kMaxSection) : 0;
    return n > 0 ? lines->points[line] : nullptr;
}

float wrapAngle(float a) {
    while (a > kPi) a -= kTwoPi;
    while (a < -kPi) a += kTwoPi;
    return a;
}

float meanFrontWearGrip(const CarDynamics& car) { return 0.5f * (car.wheel[0].wearGrip + car.wheel[1].wearGrip); }

// How many metres a car needs per (m/s)^2 of speed it sheds before line point p.
float brakingPerSpeedSquared(const CarDynamics& car, const course::LinePoint& p) {
    const dynamics::CarDynamicsParams& cp = car.params;
    // The mask keeps the surface inside the tables only while kSurfaceKinds is a power of two.
    const int s = p.surface & (dynamics::kSurfaceKinds - 1);
    const dynamics::TyreData& t = dynamics::tyreSetFor(cp, 0, s);
    const float width = cp.gearbox.tyreWidth[0];
    const float load = width > 0.0f ? cp.weightForce / 2.0f / width : cp.weightForce / 2.0f;
    float e = t.surfaceGrip[s] * t.load.at(load) * t.peakMu * cp.camberGrip[0];
    if (!(car.raceFlags & kOwnGripOnly)) e *= meanFrontWearGrip(car);
    // Without grip the car cannot brake at all; its own brake figure is all there is.
    if (!(e > 0.0f)) return cp.brakeFigure;
    // From v * v / (2 * 9.8 * grip), with the car's own brake figure as the lower limit. With a
    // grip of 1 it is 0.051, so slowing from 50 to 30 m/s takes 1600 * 0.051, about 82 m.
    return std::max(1.0f / (2.0f * 9.8f * e), cp.brakeFigure);
}

// The targets move on by one point: the segment entered takes the one that was ahead.
void shiftTargets(CarDynamics& car, const CarRaceContext& race, const course::LinePoint* p, int n) {
    CarDriverState& d = car.driver;
    // The next targets must be copied before they are overwritten. Kinds other than 0, 1 and 2
    // bring no speed of their own, and nextSpeed then keeps its value.
    d.segmentKind = d.nextKind;
    d.segmentSpeed = d.nextSpeed;
    const int k = d.section < n ? d.section : n - 1;
    d.nextKind = p[k].kind;
    if (d.nextKind == 0) {
        d.nextSpeed = car.params.topSpeed;
    } else if (d.nextKind == 1 || d.nextKind == 2) {
        d.nextSpeed = cornerSpeed(car, race, d.line, k);
    }
}

// The car's distance in the line's distances: the pits' lines run on past the course length.
bool runsPastTheLine(int line) { return line == kPitLine || line == kPitEntryLine; }
float distanceOnLine(const CarDynamics& car, int line, float length) {
    const float x = car.courseDistance;
    // On a 5000 m course a car at 100 m counts as 5100 m on a pit line, while one at 4900 m stays
    // at 4900.
    return runsPastTheLine(line) && x < length / 2 ? x + length : x;
}

// The point the driver steers for: a look-ahead along the line, nearer than 5 m never.
bool lookAheadPoint(const CarDynamics& car, const DriverLines& lines, int line, float a, float& x, float& y) {
    const float px = car.position[0], py = car.position[1];
    LinePosition at;
    bool found = false;
    // Each try looks 1 m further. The last point found stands when the tries run out or the line
    // gives no further point.
    for (int tries = 0; tries < 10; ++tries, a += 1.0f) {
        if (carAi::lineSectionAt(lines, line, car.driver.section, car.courseDistance + a, at) < 0) break;
        found = true;
        x = at.x, y = at.y;
        if (exactHypot(x - px, y - py) >= 5.0f) break;
    }
    return found;
}

float lookAheadDistance(const CarDynamics& car, const CarRaceContext& race) {
    const CarDriverState& d = car.driver;
    if (car.raceState == 3) return 5.0f;
    if (car.raceState == 4 && d.limitFlag) return 20.0f;
    if (d.mode == 1) return 10.0f;
    if (d.mode == 2) return 40.0f;
    // Grows from the near to the far distance with speed: near 10, far 30 and rate 0.02 give 20 m
    // at 25 m/s. In the first two seconds of the race up to 40 m more is added, 30 m at 500 ms,
    // which makes the first steering towards the line gentler.
    float a = d.lookAheadNear;
    if (car.speed > 0.0f) a += (d.lookAheadFar - d.lookAheadNear) * std::min(1.0f, car.speed * d.lookAheadRate);
    const uint32_t ms = race.raceClockMs();
    if (ms < 2000) a += 40.0f * float(2000 - ms) / 2000.0f;
    return a;
}

void targetPoint(const CarDynamics& car, const CarRaceContext& race, float& x, float& y) {
    const CarDriverState& d = car.driver;
    // Without a line the car holds its heading.
    const float a = lookAheadDistance(car, race);
    x = car.position[0] - exactSin(car.yaw) * a;
    y = car.position[1] + exactCos(car.yaw) * a;
    const DriverLines* lines = race.racingLines();
    if (!lines || !lookAheadPoint(car, *lines, d.line, a, x, y)) return;
    float px, py;
    // After a line change the target slides from the old line to the new one: lineBlend starts at
    // 1, wholly the old line, and resetOutputs lowers it by 1 per second.
    if (d.lineBlend > 0.0f && lookAheadPoint(car, *lines, d.previousLine, a, px, py)) {
        x = px + (x - px) * (1.0f - d.lineBlend);
        y = py + (y - py) * (1.0f - d.lineBlend);
    }
}

// A distance along the lap brought into (-lap / 2, lap / 2].
float wrapHalfLap(float r, float lap) {
    // Without a positive lap length the loops below would not end. On a 5000 m lap 4900 becomes
    // -100.
    if (!(lap > 0.0f)) return r;
    while (r > lap / 2) r -= lap;
    while (r <= -lap / 2) r += lap;
    return r;
}

bool drivenByComputer(const CarDynamics& car) {
    return car.driverKind == 1 || car.driverKind == 2 || car.raceState != 0;
}

// The pod stop the car brakes for, by its course distance: the kept target while heading for it;
// else, when the car owes a stop, its point in the area by race position (the leaders stop
// deepest) once that point lies ahead of the car before the next line point.
bool podStopAhead(const CarDynamics& car, const CarRaceContext& race, const course::LinePoint* p, int n, float& at) {
    const CarDriverState& d = car.driver;
    float start = 0.0f, length = 0.0f, x = 0.0f, y = 0.0f;
    if (!drivenByComputer(car) || !race.podStopArea(start, length)) return false;
    // Once followLine has begun to brake for a stop, podStop is 1 and the stored target holds.
    // Until then the point is worked out again on each call, so it follows changes of race
    // position.
    if (d.podStop == 1) return race.podStopTarget(car, x, y, at) != 0;
    if (d.podStop != 0 || race.podStopsOwed(car) <= 0) return false;
    static constexpr float kDepth[4] = {0.75f, 0.5f, 0.25f, 0.0f};
    // Positions 1 and 2 stop at three quarters of the area, 3 and 4 at half, 5 and 6 at a quarter,
    // the rest at its start. An area starting at 1000 m and 200 m long puts position 3 at 1100 m.
    const float stop = start + length * kDepth[std::clamp((car.racePosition - 1) / 2, 0, 3)];
    const float lap = race.courseLength();
    const float ahead = wrapHalfLap(stop - car.courseDistance, lap);
    const float toNext = wrapHalfLap(p[d.section < n ? d.section : 0].distance - car.courseDistance, lap);
    if (!(ahead > 0.0f && ahead <= toNext)) return false;
    LinePosition on;
    if (carAi::lineSectionAt(*race.racingLines(), d.line, d.section, stop, on) < 0) return false;
    race.podSetStopTarget(car, on.x, on.y, stop);
    at = stop;
    return true;
}

// The pod stop's target speed while heading for the stop or standing at it; false when the car
// has no stop to make (the stop is dropped when the car halted short of it).
bool podStopSpeed(CarDynamics& car, const CarRaceContext& race, float& target) {
    CarDriverState& d = car.driver;
    if (d.podStop == 0) return false;
    float x = 0.0f, y = 0.0f, at = 0.0f;
    // Also releases a car standing at its stop, once the race says that no stop is owed any more.
    if (race.podStopsOwed(car) <= 0 || !race.podStopTarget(car, x, y, at)) {
        d.podStop = 0;
        return false;
    }
    target = 0.0f;
    if (d.podStop == 2) return true;
    const float r = wrapHalfLap(at - car.courseDistance, race.courseLength());
    const float v = car.speed;
    // Within half a metre of the stop, or past it, the target stays 0 and the car counts as
    // standing below 1 km/h. Further off, a car already slower than 10 km/h creeps on at 10 km/h,
    // unless more than 20 m remain: then the stop is dropped.
    if (r < 0.5f) {
        // Reached (or just passed): stand there.
        if (v < 1.0f * kKmh) d.podStop = 2;
    } else if (v < 10.0f * kKmh) {
        if (r > 20.0f) {
            d.podStop = 0;
            return false;
        }
        target = 10.0f * kKmh;
    }
    return true;
}

void speedControl(CarDynamics& car, float target, float gain) {
    CarDriverState& d = car.driver;
    const float v = car.speed;
    // The gain is negative, and throttle 0.75 belongs to a speed 2 km/h below the target. With
    // gain -2 and a target of 20 m/s the throttle reaches 0 at about 19.8 m/s, but the brake waits
    // until the car is above 20, leaving a narrow band of coasting.
    const float t = std::clamp(0.75f + gain * std::clamp(v - (target - 2.0f * kKmh), -10.0f * kKmh, 10.0f * kKmh), 0.0f, 1.0f);
    d.throttle = t;
    if (t == 0.0f && target < v) d.brake = 1.0f;
    if (t > 0.0f && t < 1.0f) d.shiftHold = 12;
}

void resetOutputs(CarDynamics& car) {
    CarDriverState& d = car.driver;
    // Starts from the car's present steering, so a car whose steering drive leaves alone gets the
    // same angle back from applyOutputs.
    d.steer = car.steer;
    d.throttle = d.brake = 0.0f;
    d.reverseRequest = d.shiftHold = 0;
    d.lineBlend = std::max(0.0f, d.lineBlend - car.stepTime);
}

// Race states 5, 6 and 7: the car is brought to a stand and then held.
void stopCar(CarDynamics& car, float steer) {
    CarDriverState& d = car.driver;
    d.steer = dynamics::carRampTo(car.steer, steer, d.steerRate * car.stepTime);
    d.throttle = 0.0f;
    const float still = 3.0f * kDegree;
    // Speed and all three turning rates must be small before the drive is stopped, so a car still
    // rocking or spinning keeps being braked. In race state 5 it rolls out without the brake.
    if (std::fabs(car.speed) < 0.25f * kKmh && std::fabs(car.yawRate) < still && std::fabs(car.pitchRate) < still &&
        std::fabs(car.rollRate) < still) {
        d.brake = 0.0f;
        dynamics::carStopDrive(car);
    } else {
        d.brake = car.raceState == 5 ? 0.0f : 1.0f;
    }
}

float frontPeakAngle(const CarDynamics& car) {
    const float a = dynamics::tyreSetFor(car.params, 0, car.wheel[0].surface).peakAngle;
    const float b = dynamics::tyreSetFor(car.params, 1, car.wheel[1].surface).peakAngle;
    return 0.5f * (a + b);
}

// The steering angle wanted toward the target point (error e to it); the saturation ratio of a
// correction beyond the tyres' peak angle, else 0.
float steeringTarget(const CarDynamics& car, const CarRaceContext& race, Direction dir, float e, float tx, float ty,
                     float& ratio) {
    const CarDriverState& d = car.driver;
    ratio = 0.0f;
    float target = 0.0f;
    if (std::fabs(car.speed) <= 2.0f * kKmh) return 0.0f;
    if (dir == kForward) {
        const float peak = frontPeakAngle(car);
        float correction = 0.0f;
        if (d.mode != 0 && std::fabs(e) > 80.0f * kDegree) {
            correction = e > 0.0f ? peak : -peak;
        } else {
            const float s = exactHypot(car.velocity[0], car.velocity[1]);
            float ux = -exactSin(car.yaw), uy = exactCos(car.yaw);
            // Below 5 km/h the direction of the velocity says little, so the car's heading is used
            // instead.
            if (s >= 5.0f * kKmh) ux = car.velocity[0] / s, uy = car.velocity[1] / s;
            if (car.speed < 0.0f) ux = -ux, uy = -uy;
            const float dx = tx - car.position[0], dy = ty - car.position[1];
            const float right = dx * uy - dy * ux;
            const float d2 = dx * dx + dy * dy;
            // The yaw rate of the circle that leaves along the direction of travel and passes
            // through the target. At 20 m/s with the target 20 m ahead and 2 m to the right, it is
            // -2 * 20 * 2 / 404, about -0.2 rad/s; negative turns right. A correction is made only
            // while the car turns less than this.
            const float w = d2 > 0.0f ? -2.0f * s * right / d2 : 0.0f;
            const float y = car.yawRate;
            if (w > 0.0f && y < w) {
                correction = (w - y) * d.steerGain;
            } else if (w < 0.0f && y > w) {
                correction = -(y - w) * d.steerGain;
            }
        }
        if (peak > 0.0f && std::fabs(correction) > peak) {
            // Taken before the clamp, so that drive still learns how far the demand went beyond
            // the tyres' peak and can ease the throttle.
            ratio = std::fabs(correction) / peak;
            if (race.courseSurface() != 2) correction = std::clamp(correction, -peak, peak);
        }
        // The correction is added to the direction the front wheels move in, which makes it their
        // slip angle; in a slide the wheels thereby point along the slide first.
        const float travel = 0.5f * (car.wheel[0].travelDirection + car.wheel[1].travelDirection);
        target = std::clamp(travel + correction, -45.0f * kDegree, 45.0f * kDegree);
    } else {
        target = std::clamp(e * 1.5f, -30.0f * kDegree, 30.0f * kDegree);
    }
    // Rolling backwards, the same steering turns the car the other way.
    return car.speed < 0.0f ? -target : target;
}

// Mode 0 is normal driving, 2 turning round and 1 backing away from a contact in front. The car
// enters mode 2 beyond 80 degrees of heading error, or 45 with a contact behind, and leaves it
// below 40 degrees above 30 km/h; the distance between the limits keeps it from flipping back and
// forth. Mode 1 ends when the error drops below the direction threshold t or something touches the
// rear.
void updateMode(CarDynamics& car, float m, float t, bool front, bool rear) {
    CarDriverState& d = car.driver;
    const float v = car.speed;
    if (d.mode == 0) {
        if (m > 80.0f * kDegree || (rear && m > 45.0f * kDegree)) d.mode = 2;
    } else if (d.mode == 2) {
        if (m < 40.0f * kDegree && v > 30.0f * kKmh) {
            d.mode = 0;
        } else if (front && m > 60.0f * kDegree) {
            d.mode = 1;
        }
    } else if (d.mode == 1) {
        if (t > m) {
            d.mode = v > 3.0f * kKmh ? 0 : 2;
        } else if (rear) {
            d.mode = 2;
        }
    }
}

float directionThreshold(const CarDynamics& car) {
    if (car.driver.mode != 1) return 60.0f * kDegree;
    const float v = car.speed;
    if (v >= 0.0f) return 10.0f * kDegree;
    // Backing away, the car is content with a larger error the faster it reverses: at 15 km/h
    // backwards the threshold is 10 + 25 = 35 degrees.
    if (v > -30.0f * kKmh) return 10.0f * kDegree + 50.0f * kDegree * std::fabs(v) / (30.0f * kKmh);
    return 60.0f * kDegree;
}

// The throttle and brake of a car driving forward.
void forwardPedals(CarDynamics& car, const CarRaceContext& race, float factor) {
    CarDriverState& d = car.driver;
    d.limitFlag = 0;
    int kind = d.segmentKind;
    float segmentSpeed = d.segmentSpeed, nextSpeed = d.nextSpeed;
    const DriverLines* lines = race.racingLines();
    if (d.line == kPitLine) {
        d.limitFlag = 1;
        kind = 3;
        nextSpeed = 20.0f * kKmh;
    } else if (d.line == kPitEntryLine) {
        int n = 0;
        const course::LinePoint* pit = points(lines, kPitLine, n);
        if (pit && n >= 3) {
            const float x = distanceOnLine(car, kPitLine, race.courseLength());
            const float limit = d.pitLineSpeed + 2.0f * kKmh;
            // Up to the pit line's second point the entry line's own targets hold; from there to
            // the third the pit speed is the one to brake to, and after that it is held like a
            // corner speed. At least three points are needed for the index n - 3.
            if (x < pit[1].distance) {
            } else if (x < pit[2].distance) {
                nextSpeed = limit;
            } else if (x < pit[n - 3].distance) {
                segmentSpeed = nextSpeed = limit;
                d.limitFlag = 1;
                kind = 1;
            }
        }
    } else if (podStopSpeed(car, race, nextSpeed)) {
        kind = 3;
    }
    if (d.mode == 2) {
        speedControl(car, 50.0f * kKmh, -0.5f);
    } else if (kind == 0) {
        d.throttle = 1.0f;
    } else if (kind == 3) {
        speedControl(car, nextSpeed, -2.0f);
    } else if (kind == 4) {
        speedControl(car, nextSpeed, -1.0f);
        d.segmentFrames = uint16_t(std::min(6000, d.segmentFrames + 1));
    } else if (kind == 1 || kind == 2) {
        float u = segmentSpeed;
        // After cornerPushDelay counted steps the driver takes corners faster by cornerPush,
        // except where raceFlags has bit 4 set.
        if (d.segmentFrames >= d.cornerPushDelay && !(car.raceFlags & kOwnGripOnly)) u += d.cornerPush;
        speedControl(car, u, -0.5f);
        d.segmentFrames = uint16_t(std::min(6000, d.segmentFrames + 1));
        // Reasons 3 and 4 mean a corner of kind 2 or 1 at full throttle, 5 a corner that holds the
        // throttle back. passingDecisions lets 3 rule out a move to the left and 4 one to the
        // right, and with 5 allows no change at all.
        if (d.speedReason == 0) d.speedReason = d.throttle < 1.0f ? 5 : d.segmentKind == 1 ? 4 : 3;
    }
    d.throttle *= factor;
}

bool marked(const CarDriverState& d, int cell) { return d.neighbours[cell] != 0; }

int takeLine(CarDynamics& car, const CarRaceContext& race, int line) {
    // A line the car is already on is refused, so it cannot start the 30-step hold again.
    if (line < 0 || line == car.driver.line || !changeLine(car, race, line, false)) return 0;
    car.driver.lineChangeHold = 30;
    return 1;
}

void passingDecisions(CarDynamics& car, const CarRaceContext& race) {
    CarDriverState& d = car.driver;
    if (d.lineChangeHold > 0) --d.lineChangeHold;
    if (d.line == kPitLine) return;
    bool allowed = true;
    if (d.line == kPitEntryLine) {
        allowed = false;
        if ((marked(d, kLeft) && marked(d, kAheadLeft)) || (marked(d, kRight) && marked(d, kAheadRight))) d.throttle *= 0.5f;
    }
    if (d.speedReason == 1 || d.speedReason == 2 || d.speedReason == 5) allowed = false;
    // During the hold nothing below happens, the danger's throttle cut included.
    if (d.lineChangeHold > 0) return;
    const DriverLines* lines = race.racingLines();
    auto side = [&](bool left) {
        // A neighbour diagonally ahead closes that side, even with the weaker mark of 1.
        if (!lines || marked(d, left ? kAheadLeft : kAheadRight)) return -1;
        return left ? carAi::leftLine(*lines, d.line, d.section, car.courseDistance)
                    : carAi::rightLine(*lines, d.line, d.section, car.courseDistance);
    };
    if (allowed && d.danger > 0.0f) {
        const int left = side(true), right = side(false);
        int to = -1;
        // Before a corner of kind 1 the left side is tried first, before kind 2 the right. The
        // other side is a second choice, and only if the present corner does not rule it out.
        if (d.nextKind == 1) {
            to = left >= 0 ? left : d.speedReason != 4 ? right : -1;
        } else if (d.nextKind == 2) {
            to = right >= 0 ? right : d.speedReason != 3 ? left : -1;
        } else {
            to = left >= 0 && d.speedReason != 3 ? left : d.speedReason != 4 ? right : -1;
        }
        if (takeLine(car, race, to)) return;
    }
    // Reached when no line was taken: danger 0.5 halves the throttle and 1 closes it.
    d.throttle *= 1.0f - d.danger;
    if (!allowed) return;
    const bool l = marked(d, kLeft), r = marked(d, kRight);
    // With nobody ahead or alongside the car returns to the main line; cars behind do not count.
    // With one on each side it stays, with one on one side it moves away from it.
    if (!marked(d, kAhead) && !marked(d, kAheadLeft) && !marked(d, kAheadRight) && !l && !r) {
        takeLine(car, race, kMainLine);
    } else if (l && r) {
    } else if (l && d.speedReason != 4) {
        takeLine(car, race, side(false));
    } else if (r && d.speedReason != 3) {
        takeLine(car, race, side(true));
    }
}

}  // namespace

void setRaceQuery(RaceQuery query) { gRaceQuery.store(query); }

const CarRaceContext* raceOf(const CarDynamics& car) {
    // Loaded once, so that the test and the call use the same pointer even if setRaceQuery runs
    // between them.
    const RaceQuery q = gRaceQuery.load();
    return q ? q(car.driver.conductor) : nullptr;
}

float cornerSpeed(const CarDynamics& car, const CarRaceContext& race, int line, int k) {
    const CarDriverState& d = car.driver;
    int n = 0;
    const course::LinePoint* p = points(race.racingLines(), line, n);
    // A missing line or point sets no limit beyond the car's top speed.
    if (!p || k < 0 || k >= n) return car.params.topSpeed;
    const course::LinePoint& pt = p[k];
    const int s = pt.surface & (dynamics::kSurfaceKinds - 1);
    const dynamics::TyreData& f = dynamics::tyreSetFor(car.params, 0, s);
    const dynamics::TyreData& r = dynamics::tyreSetFor(car.params, 2, s);
    float front = d.frontGripShare * f.baseForce * f.surfaceGrip[s];
    float rear = (1.0f - d.frontGripShare) * r.baseForce * r.surfaceGrip[s];
    if (race.tyreWear().maxWear != 0.0f && !(car.raceFlags & kOwnGripOnly)) {
        front *= meanFrontWearGrip(car);
        rear *= 0.5f * (car.wheel[2].wearGrip + car.wheel[3].wearGrip);
    }
    const float c = (front + rear) * dynamics::carGameplayMultiplier(2, car);
    // The squared speed at which the grip, taken as sideways acceleration, holds the radius. A
    // bank of the sign opposite to the radius raises it: with a bank of -0.1 and a positive radius
    // g is divided by about 0.9. Other banks are ignored.
    float g = c * std::fabs(pt.radius);
    if (pt.radius > 0.0f && pt.bank < 0.0f) g /= 1.0f + exactSin(pt.bank);
    if (pt.radius < 0.0f && pt.bank > 0.0f) g /= 1.0f - exactSin(pt.bank);
    // q^2 = g (1 + k q^2) by two substitutions from q^2 = g.
    const float k2 = d.aeroFactor;
    const float q0 = g;
    const float q1 = g * (1.0f + k2 * q0);
    // With g = 900 and k2 = 0.0001 the steps give 900, 981 and 988.3, against an exact 989.0; the
    // corner speed is then about 31.4 m/s before the driver's scale and offsets.
    const float q2 = std::sqrt(std::max(0.0f, g * (1.0f + k2 * q1)));
    const float v = d.cornerOffset + float(pt.speedOffset) * kKmh + q2 * d.cornerScale;
    return std::min(std::max(v, 20.0f * kKmh), car.params.topSpeed);
}

// Returns a factor for the throttle and leaves the section, the braking kind and the speedReason
// in car.driver. A braking kind stays until the next point is reached, where shiftTargets replaces
// it.
float followLine(CarDynamics& car, const CarRaceContext& race) {
    CarDriverState& d = car.driver;
    d.speedReason = 0;
    int n = 0;
    const course::LinePoint* p = points(race.racingLines(), d.line, n);
    const float result = d.line == kPitEntryLine ? 1.0f : d.speedScale;
    if (!p) return result;
    const float length = race.courseLength();
    if (d.line != kPitLine) {
        // A lap's line wraps round at the start line; the pits' way in and out has two ends.
        const bool loop = !runsPastTheLine(d.line);
        const float x = distanceOnLine(car, d.line, length);
        // The section is the index of the next point ahead, or n between the last point and the
        // start line. It moves by at most one point per call, forwards or back, and the half-lap
        // tests tell a crossing of the start line from ordinary movement.
        int s = d.section;
        if (loop && s == 0 && x > length / 2) {
            s = n;
        } else if (s < n && x >= p[s].distance) {
            ++s;
        } else if (loop && s >= n && x < length / 2) {
            s = 0;
        } else if (s > 0 && s <= n && x < p[s - 1].distance) {
            --s;
        }
        if (s != d.section) {
            d.section = uint8_t(s);
            shiftTargets(car, race, p, n);
        }
    }
    if (d.segmentKind == 3 || d.segmentKind == 4) {
        d.speedReason = 2;
        return result;
    }
    float stop = 0.0f;
    const bool toStop = podStopAhead(car, race, p, n, stop);
    if (d.nextKind == 0 && !toStop) return result;
    const float v = car.speed, u = toStop ? 0.0f : d.nextSpeed;
    if (!(v > u)) return result;
    const int ahead = d.section < n ? d.section : 0;
    const course::LinePoint& pt = p[ahead];
    float r = pt.distance - distanceOnLine(car, d.line, length);
    // Across the start line: on a 5000 m lap, with the car at 4950 and the point at 30, r goes
    // from -4920 to 80 m.
    if (r < -length / 2) r += length;
    if (toStop) r = wrapHalfLap(stop - car.courseDistance, length);
    // The metres needed to slow from v to u. A positive slope shortens them, and brakeAdjust is a
    // percentage: 80 m with an adjustment of 10 become 88. The factor is held at a tenth or more.
    float b = (v * v - u * u) * brakingPerSpeedSquared(car, pt) * (1.0f - exactSin(pt.slope)) *
              std::max(0.1f, 1.0f + float(pt.brakeAdjust) / 100.0f);
    if (d.brakeTiming < 1.0f) b *= d.brakeTiming;
    if (d.lineChangeHold == 0) b += 20.0f * d.danger;
    float factor = 1.0f;
    if (b < r) {
        // A brakeTiming above 1 makes the driver lift early instead of braking early. With 1.2 and
        // b = 80 the lifting zone m is 16 m, and 8 m before the braking point the factor is 0.5.
        const float m = d.brakeTiming > 1.0f ? (d.brakeTiming - 1.0f) * b : 0.0f;
        const float gap = r - b;
        if (gap < 50.0f + m) d.speedReason = 1;
        if (m > 0.0f) factor = std::min(1.0f, gap / m);
    } else {
        // Kind 4 marks braking that begins inside a corner; gearHint then also respects that
        // corner's own speed.
        d.segmentKind = d.segmentKind == 1 || d.segmentKind == 2 ? 4 : 3;
        d.speedReason = 2;
        if (toStop) d.podStop = 1;
    }
    return d.line == kPitEntryLine ? 1.0f : factor * d.speedScale;
}

void gearHint(CarDynamics& car) {
    CarDriverState& d = car.driver;
    // 255 stands for no hint.
    d.gearHint = 255;
    d.brakingNow = 0;
    if (d.segmentKind == 3 || d.segmentKind == 4) {
        const float target = d.segmentKind == 4 ? std::min(d.segmentSpeed, d.nextSpeed) : d.nextSpeed;
        if (target <= car.speed) {
            d.brakingNow = 1;
            d.gearHint = uint8_t(dynamics::carGearForSpeed(car, target));
        }
    } else if (d.nextSpeed <= car.speed) {
        d.gearHint = uint8_t(dynamics::carGearForSpeed(car, d.nextSpeed));
    }
}

// Keeps the line position and the gear hint up to date without touching steering or pedals; the
// throttle factor is dropped.
void hintStep(CarDynamics& car, const CarRaceContext& race) {
    followLine(car, race);
    gearHint(car);
}

void drive(CarDynamics& car, const CarRaceContext& race) {
    CarDriverState& d = car.driver;
    resetOutputs(car);
    if (car.raceState == 7) {
        stopCar(car, 0.0f);
        return;
    }
    const float factor = followLine(car, race);
    bool front = false, rear = false;
    race.contactFlags(car, front, rear);

    float tx, ty;
    targetPoint(car, race, tx, ty);
    // Yaw 0 looks along +y and grows to the left, hence the minus: a target straight to the left
    // gives +90 degrees.
    const float h = exactAtan2(-(tx - car.position[0]), ty - car.position[1]);
    const float e = wrapAngle(h - car.yaw);
    const float m = std::fabs(e);
    const float t = directionThreshold(car);
    Direction dir;
    if (t > m || d.mode == 2) {
        dir = car.speed > -2.0f * kKmh ? kForward : kStop;
    } else {
        dir = car.speed > 2.0f * kKmh ? kStop : kReverse;
    }
    // Comes after the direction is chosen, so a new mode affects this step's steering and pedals
    // but the direction only from the next step.
    updateMode(car, m, t, front, rear);

    float ratio = 0.0f;
    const float steer = steeringTarget(car, race, dir, e, tx, ty, ratio);
    if (car.raceState == 5 || car.raceState == 6) {
        stopCar(car, steer);
        return;
    }
    // Otherwise the steering stays as resetOutputs took it from the car.
    if (car.driverKind == 1 || car.driverKind == 2 || car.raceState != 0) {
        d.steer = dynamics::carRampTo(car.steer, steer, d.steerRate * car.stepTime);
    }
    if (dir == kForward) {
        forwardPedals(car, race, factor);
    } else {
        if (dir == kStop) {
            d.brake = 1.0f;
            d.throttle = 0.0f;
        } else {
            d.reverseRequest = 1;
            d.throttle = 1.0f;
        }
        d.segmentFrames = 0;
    }
    // No passing in the opening seconds: position 3 waits 5300 ms, positions from 6 on 5600 ms.
    if (dir == kForward && race.raceClockMs() >= 5000u + 100u * std::min<uint32_t>(6, car.racePosition)) {
        passingDecisions(car, race);
    }
    if (ratio > 0.0f && car.gear > 1) {
        // With a ratio of 1.5 and a cut of 1 the throttle is halved.
        d.throttle *= std::max(0.0f, 1.0f - (ratio - 1.0f) * d.saturationThrottleCut);
        d.brake = std::min(1.0f, d.brake + (ratio - 1.0f) * d.saturationBrake);
    }
}

void idle(CarDynamics& car) {
    CarDriverState& d = car.driver;
    d.throttle = d.brake = 0.0f;
    d.reverseRequest = d.shiftHold = 0;
    d.steer = dynamics::carRampTo(car.steer, 0.0f, d.steerRate * car.stepTime);
}

// Below a count of 13 the throttle is set directly from the distance to the shift speed: position
// 1 at exactly that speed gets 0.623. From 13 on the revs swing between 3/4 and 15/16 of it, for
// 8000 rpm between 6000 and 7500. That part builds on d.throttle from the step before, so nothing
// may clear it in between. Position alters the rates, so the cars do not rev alike.
void holdRevs(CarDynamics& car, int count) {
    CarDriverState& d = car.driver;
    car.clutchEngage = 0.0f;
    const float p = float(std::min<int>(car.racePosition, 6));
    const float upshift = float(car.params.gearbox.shiftRpm[0]);
    const float limit = float(car.params.engine.revLimitRpm);
    const float rpm = float(car.rpm);
    if (count < 13) {
        d.throttle = limit > 0.0f ? std::clamp(0.625f - 0.002f * p - 2.0f * (rpm - upshift) / limit, 0.0f, 1.0f) : 0.0f;
        return;
    }
    // The car's throttle latch serves as the rev flag of a car the driver holds.
    if (rpm < 0.75f * upshift) {
        car.throttleLatch = 1;
    } else if (rpm >= upshift * 15.0f / 16.0f) {
        car.throttleLatch = 0;
    }
    if (car.throttleLatch) {
        d.throttle = std::min(1.0f, d.throttle + (5.0f - 0.2f * p) * car.stepTime);
    } else {
        d.throttle = std::max(0.0f, d.throttle - (10.0f - 0.4f * p) * car.stepTime);
    }
}

void applyOutputs(CarDynamics& car) {
    const CarDriverState& d = car.driver;
    car.steer = d.steer;
    if (d.segmentKind == 1 || d.segmentKind == 2) {
        // In corners the pedal follows the wanted throttle gradually, with stepTime as the ramp's
        // step; elsewhere it jumps to it.
        car.throttlePedal = dynamics::carRampTo(car.throttlePedal, d.throttle, car.stepTime);
    } else {
        car.throttlePedal = d.throttle;
    }
    car.engineThrottle = car.throttlePedal;
    dynamics::carSetBrake(car, d.brake);
    car.reverseRequest = uint8_t(d.reverseRequest);
    // A zero leaves a shift timer that is already running alone.
    if (d.shiftHold) car.shiftTimer = uint8_t(d.shiftHold);
    if (d.podStop == 2) car.handbrake = 1.0f;
}

// Must run before a new round of marks, since both marking functions only ever raise the values.
void clearNeighbours(CarDynamics& car) {
    std::fill(std::begin(car.driver.neighbours), std::end(car.driver.neighbours), uint8_t(0));
    car.driver.danger = 0.0f;
}

// f is the distance ahead and l the distance to the right. The cell the other car is in gets 2 and
// the neighbouring one it leans towards gets 1: a car 8 m ahead and 0.5 m to the left marks kAhead
// with 2 and kAheadLeft with 1, which leaves the right side open for passing.
void markNeighbour(CarDynamics& car, float distance, float f, float l, float frontReach, float rearReach, float width) {
    if (!(distance <= 20.0f)) return;
    uint8_t* cell = car.driver.neighbours;
    auto mark = [&](int c, uint8_t v) { cell[c] = std::max(cell[c], v); };
    if (f > frontReach || f < -rearReach) {
        const bool ahead = f > 0.0f;
        if (l < -width) {
            mark(ahead ? kAheadLeft : kBehindLeft, 2);
        } else if (l > width) {
            mark(ahead ? kAheadRight : kBehindRight, 2);
        } else {
            mark(ahead ? kAhead : kBehind, 2);
            mark(ahead ? (l < 0.0f ? kAheadLeft : kAheadRight) : (l < 0.0f ? kBehindLeft : kBehindRight), 1);
        }
        return;
    }
    mark(l < 0.0f ? kLeft : kRight, 2);
    if (f >= 0.0f) {
        mark(l < 0.0f ? kAheadLeft : kAheadRight, 1);
    } else {
        mark(l < 0.0f ? kBehindLeft : kBehindRight, 1);
    }
}

void markDanger(CarDynamics& car, float gap, float closing) {
    float v = 0.0f;
    if (closing > 10.0f) {
        v = 1.0f;
    } else if (closing > 1.0f * kKmh && gap / closing < 3.0f) {
        v = 0.5f;
    } else if (gap < 2.0f) {
        v = 0.25f;
    }
    car.driver.danger = std::max(car.driver.danger, v);
}

int changeLine(CarDynamics& car, const CarRaceContext& race, int line, bool atOnce) {
    const DriverLines* lines = race.racingLines();
    if (!lines) return 0;
    const int to = carAi::lineFallback(*lines, line);
    int n = 0;
    const course::LinePoint* p = points(lines, to, n);
    // Returns before anything is changed, so a failed change leaves the car on its old line.
    if (to < 0 || !p) return 0;
    CarDriverState& d = car.driver;
    if (atOnce) {
        d.line = d.previousLine = uint8_t(to);
        d.lineBlend = 0.0f;
    } else {
        d.previousLine = d.line;
        d.line = uint8_t(to);
        d.lineBlend = 1.0f;
    }
    const float x = distanceOnLine(car, to, race.courseLength());
    // The first point beyond the car, which relies on distances rising along the line; n when
    // there is none.
    int s = n;
    for (int k = 0; k < n; ++k) {
        if (p[k].distance > x) {
            s = k;
            break;
        }
    }
    // The targets of the point behind, then moved on to the segment the car is in.
    d.section = uint8_t(s > 0 ? s - 1 : n - 1);
    shiftTargets(car, race, p, n);
    d.section = uint8_t(s);
    shiftTargets(car, race, p, n);
    return 1;
}

void chooseStartLine(CarDynamics& car, const CarRaceContext& race, int line) {
    CarDriverState& d = car.driver;
    d.mode = 0;
    // Set first, because shiftTargets leaves nextSpeed alone for some kinds and changeLine may
    // find no line.
    d.segmentSpeed = d.nextSpeed = car.params.topSpeed;
    if (line < 0) {
        line = kMainLine;
        const DriverLines* lines = race.racingLines();
        float best = 100.0f;
        bool found = false;
        // Takes the nearest of these lines within 100 m; on a tie the earlier one wins, and with
        // none in reach the main line stays.
        for (const int c : {6, 2, 1}) {
            LinePosition at;
            if (!lines || lines->counts[c] <= 0 || carAi::lineSectionAt(*lines, c, 0, car.courseDistance, at) < 0) continue;
            const float gap = exactHypot(at.x - car.position[0], at.y - car.position[1]);
            if (gap <= 100.0f && (!found || gap < best)) {
                found = true;
                best = gap;
                line = c;
            }
        }
    }
    changeLine(car, race, line, true);
    d.limitFlag = 0;
    d.segmentFrames = 0;
    clearNeighbours(car);
    d.lineChangeHold = 0;
    d.gearHint = 255;
}

}  // namespace carAi
