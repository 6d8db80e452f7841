// The race order, the gaps between cars and the catch-up factor's pieces, as plain functions over
// the cars' records so that the kinds and the tests share them.
#pragma once

#include "game/dynamics/car_dynamics.h"

// Laps and metres by which car a is ahead of car b on a course of length L.
void relativeGap(const dynamics::CarDynamics& a, const dynamics::CarDynamics& b, float length, int& laps, float& metres);
// > 0 when a is ahead of b, < 0 when behind, 0 when level.
int compareCars(const dynamics::CarDynamics& a, const dynamics::CarDynamics& b);
