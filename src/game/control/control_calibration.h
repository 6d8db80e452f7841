// The saved wheel calibration blocks the wheel ports read: the game status connects its
// controller configuration here; without one no block applies.
#pragma once

#include "files/settings/wheel_calibration.h"

// Fills the block of (player 0 or 1, controller kind 0..3); false when there is none.
bool control_calibration_block(int player, int kind, WheelCalibration* out);
void control_set_calibration_source(bool (*source)(int player, int kind, WheelCalibration* out));
