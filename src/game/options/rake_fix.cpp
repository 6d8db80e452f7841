/*
 * Supplies rotation rows whose pitch has the ride-height rake removed, with the environment switch
 * read once per process; a false result tells the caller to keep its own rows.
 */
#include "game/options/rake_fix.h"

#include <cstdlib>

#include "base/numbers/fast_math.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_suspension.h"

bool rake_fix_switch(const char* value) { return !value || value[0] != '0'; }

bool rake_fix_on() {
    static const bool on = rake_fix_switch(std::getenv("KZ8PC_RAKE_FIX"));
    return on;
}

// Positive when the front rides higher: 0.12 against 0.10 over a wheelbase of 2.5 gives about
// 0.008 rad.
float rake_angle(const dynamics::CarDynamics& car) {
    const float front = car.params.rideHeight[0], rear = car.params.rideHeight[1];
    return front == rear ? 0.0f : fastAtan2(front - rear, car.params.wheelbase);
}

bool rake_fix_rows(const dynamics::CarDynamics& car, bool on, float rows[3][3]) {
    if (!on || car.params.rideHeight[0] == car.params.rideHeight[1]) return false;
    dynamics::carRotationRows(rows, car.pitch - rake_angle(car), car.roll, car.yaw);
    return true;
}

bool rake_fix_apply(const dynamics::CarDynamics& car, float rows[3][3]) { return rake_fix_rows(car, rake_fix_on(), rows); }
