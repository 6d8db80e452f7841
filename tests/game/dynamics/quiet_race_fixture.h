// A race that asks nothing of a car: no road, no lines, no pit lanes, one checkpoint. Tests derive
// from it and answer only what they look at.
#pragma once

#include "game/dynamics/car_race_context.h"

// A race without pod stops, rivals, a start countdown or a random generator, whose ground stage
// counts nothing: what the tests' races answer for the features they do not look at.
class RaceWithoutExtras : public dynamics::CarRaceContext {
public:
    void surfaceCounts(dynamics::CarDynamics&, int, int) override {}
    int startCountdown() const override { return 0; }
    float effectRandom() override { return 1.0f; }
    int rivalRelation(const dynamics::CarDynamics&) const override { return 0; }
    int podStopsOwed(const dynamics::CarDynamics&) const override { return -1; }
    int podSetStopTarget(const dynamics::CarDynamics&, float, float, float) const override { return 0; }
    int podStopTarget(const dynamics::CarDynamics&, float&, float&, float&) const override { return 0; }
};

class QuietRace : public RaceWithoutExtras {
public:
    const dynamics::TyreWearSettings& tyreWear() const override { return wear; }
    int offRoadMarks() const override { return 0; }
    int startMode() const override { return 0; }
    int courseSurface() const override { return 0; }
    bool pitLanesApply() const override { return false; }
    const CourseRoadView& road() const override { return none; }
    float courseDistanceOf(const dynamics::CarDynamics&) const override { return 0.0f; }
    int lineSample(float, float[3], float&, int32_t&) const override { return 0; }
    bool pitStart(int, float[3], float&, int32_t&) const override { return false; }
    int checkpointCount() const override { return 1; }
    float checkpointDistance(int) const override { return -1.0f; }
    float courseLength() const override { return length; }

    float length = 1000.0f;
    dynamics::TyreWearSettings wear{};
    CourseRoadView none{};
};
