// What a car's stages and its race-start set-up ask of the race that steps it: the race's tyre-wear
// settings, its rules on marks and pit lanes, the course and its racing lines, and the course
// distance of a point. The conductor answers; the stage table hands it to every stage.
#pragma once

#include <cstdint>

#include "game/dynamics/car_curve.h"
#include "game/dynamics/course_road.h"

struct RaceControls;
struct DriverLines;
struct WheelEffect;

namespace dynamics {

struct CarDynamics;

// The race's tyre wear: wear counters with their grip losses, w0 < 0 < w1 < w2 < w3; maxWear 0
// runs the race without tyre wear.
struct TyreWearSettings {
    float startWear, startGripLoss;
    float terminalWear, terminalGripLoss;
    float goodWear, goodGripLoss;
    float maxWear, maxGripLoss;
    float pitGrip;    // the grip of fresh pit tyres
    float rateLimit;  // 1.0
};

class CarRaceContext {
public:
    virtual ~CarRaceContext() = default;
    virtual const TyreWearSettings& tyreWear() const = 0;
    // 0 turns off the special-area mark and the tyre check.
    virtual int offRoadMarks() const = 0;
    // 0 a live race; the played-back modes above.
    virtual int startMode() const = 0;
    virtual int courseSurface() const = 0;
    virtual bool pitLanesApply() const = 0;
    // The road under the cars; an empty view when no course is loaded.
    virtual const CourseRoadView& road() const = 0;
    virtual float courseDistanceOf(const CarDynamics& car) const = 0;
    // The racing line's position (dynamics frame), heading and section at a course distance:
    // 1 or -1 by the distance's sign, 0 when there is no line.
    virtual int lineSample(float distance, float position[3], float& heading, int32_t& section) const = 0;
    // Car i's pit start position, heading and section; false when the course has no pit lane.
    virtual bool pitStart(int car, float position[3], float& heading, int32_t& section) const = 0;
    virtual int checkpointCount() const = 0;
    virtual float checkpointDistance(int n) const = 0;
    virtual float courseLength() const = 0;
    virtual int pauseCount() const { return 0; }
    // The rolling-resistance curve the race made from the global table's speed points at its
    // start; null: no rolling resistance.
    virtual const CurveHeader* rollingResistanceCurve() const { return nullptr; }
    // The car's wheels on the course's special area and on rough surfaces this tick, for the
    // race's course-out rule; called from the stage after the collisions.
    virtual void surfaceCounts(CarDynamics& car, int onSpecialArea, int onRough) = 0;
    // This tick's controls of the car's input, after the race's own adjustment; zeros when the
    // car has no input. Called from the car's controls stage, which may run on a physics worker.
    virtual void readControls(CarDynamics& car, RaceControls& out);
    // The skill record of the computer driver of a car of a drive class (32 bytes): the course's
    // own for the class, else the built-in record of the course's surface.
    virtual const uint8_t* skillRecord(int driveClass) const;
    // The race's racing lines for the computer drivers; null: none.
    virtual const DriverLines* racingLines() const { return nullptr; }
    // The race clock in milliseconds.
    virtual uint32_t raceClockMs() const { return 0; }
    // Whether the car touched something with its front or its rear in the last collisions.
    virtual void contactFlags(const CarDynamics&, bool& front, bool& rear) const { front = rear = false; }
    // The start countdown's frames left, which cars on the grid hold their revs for.
    virtual int startCountdown() const = 0;
    // A wheel's smoke and dust of this tick, for the course's particles; called from the stage
    // after the collisions.
    virtual void emitWheelEffect(const WheelEffect&) {}
    // The wheel kind of the input that drives the car (0 not a wheel), which chooses the
    // wheel's force-feedback set.
    virtual int inputWheelKind(const CarDynamics&) const { return 0; }
    // A random number 0..1 from the graphics library's generator, for the wheels' shake; called
    // from the stage after the collisions; 1 without a generator.
    virtual float effectRandom() = 0;
    // The car's strongest relation to a close rival by the race's pair tracker (5 the highest,
    // 0 none); the Pod's face reads it.
    virtual int rivalRelation(const CarDynamics&) const = 0;
    // The pod race's stop area (metres along the lap) that the computer drivers brake into; 0
    // when the race has no pod stops.
    virtual int podStopArea(float&, float&) const { return 0; }
    // The stops the car owes; -1 without pod stops.
    virtual int podStopsOwed(const CarDynamics&) const = 0;
    // The car's stop target (plane position and course distance), kept by the pod race's rules;
    // 0 without pod stops.
    virtual int podSetStopTarget(const CarDynamics&, float, float, float) const = 0;
    virtual int podStopTarget(const CarDynamics&, float&, float&, float&) const = 0;
};

}  // namespace dynamics
