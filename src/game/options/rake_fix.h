// The rake fix: a car whose front and rear ride heights differ stands with its nose tilted by
// that rake, and the suspension's force and a rolling start would follow the tilt. The fix
// directs them along the body's rotation with the rake taken out of its pitch. On unless the
// developer switch KZ8PC_RAKE_FIX begins with "0".
#pragma once

namespace dynamics {
struct CarDynamics;
}

// Whether a value of KZ8PC_RAKE_FIX (null: unset) leaves the fix on.
bool rake_fix_switch(const char* value);
// The switch, read once.
bool rake_fix_on();
// fastAtan2(front - rear ride height, wheelbase); 0 for equal heights.
float rake_angle(const dynamics::CarDynamics& car);
// The body's rotation rows from its pitch less the rake, its roll and yaw; false (rows untouched)
// when the fix is off or the car has no rake.
bool rake_fix_rows(const dynamics::CarDynamics& car, bool on, float rows[3][3]);
bool rake_fix_apply(const dynamics::CarDynamics& car, float rows[3][3]);
