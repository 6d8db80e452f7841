// The pod race's stop rules: every car must stop once a lap in the course's stop area and stand
// there until a Pod would sit down; a car two or more stops behind is disqualified at its next
// lap. One race at a time holds them: the race's start sets them up for its conductor, its step
// checks the cars, the conductor's lap completion asks whether a lap counts, and the computer
// drivers read the area and keep their stop targets here. Asked about any other conductor, every
// query answers "off" (0, or -1 for the counts).
#pragma once

#include <cstdint>

class DynamicsConductor;

// The race's rule option `licenseType` of a pod race.
constexpr int kPodRaceLicenseType = 5;
// The stop area before course scaling: metres along the lap.
constexpr int16_t kPodStopAreaStart = 608;
constexpr uint8_t kPodStopAreaLength = 33;
// The car's HUD messages: stop here, and the area passed without a stop.
constexpr int kPodMessageStopHere = 16;
constexpr int kPodMessageStopMissed = 17;
// The head-up display's information of a stop done, and the race event of a disqualification.
constexpr int kPodInformationStopDone = 7;
constexpr int kPodEventDisqualified = 24;
// The Pod's face of a disqualified car.
constexpr int kPodFaceDisqualified = 7;

// Set-up at each race start (and restart), for every race.
void race_mode_pod_rules(DynamicsConductor& conductor);
int podRulesOn(const DynamicsConductor& conductor);
int podStopArea(const DynamicsConductor& conductor, float& start, float& length);
int podStopsOwed(const DynamicsConductor& conductor, int car);
int podSetStopTarget(const DynamicsConductor& conductor, int car, float x, float y, float distance);
int podStopTarget(const DynamicsConductor& conductor, int car, float& x, float& y, float& distance);
// 1 when car's lap counts; 0 when the car is disqualified now.
int podLapCheck(DynamicsConductor& conductor, int car);
// Once a tick, after the conductor's step.
void podCheckStops(DynamicsConductor& conductor);
// Counts a stop of car: the new count, -1 when off.
int podStopDone(DynamicsConductor& conductor, int car);
