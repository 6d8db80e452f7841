// The player-worked clutch (the clutch mode of the gear shift) and the H-shifter: the pedal and
// the gate go from the player's input into the recorded race controls, and a small record per
// car takes over the gear change, the clutch engagement, the clutch link and the torque it passes
// for a player's stock manual gearbox. A car it leaves runs the dynamics' own rules.
#pragma once

#include <cstdint>

struct RaceControls;
class RaceOrganization;

namespace dynamics {
struct CarDynamics;
}

struct ClutchState {
    bool present = false;   // this frame's controls held a clutch byte
    float travel = 0.0f;    // pedal travel 0 (up) .. 1 (down)
    int32_t gate = -1;      // the H-shifter's gate 0..10, -1 none
    bool pending = false;   // the lever stood in neutral: the next gate shifts even to the same gear
    float grind = 0.0f;     // seconds of grinding left
    float peakTorque = -1.0f;
    bool withinCapacity = false;
    bool announced = false;  // kept through resets
};

// The pedal's reading and the H-shifter's gate for a player (0, 1); the platform's input sets them.
struct ClutchReaders {
    float (*axis)(int player, bool wheel) = nullptr;  // -1 not bound
    int (*gate)(int player) = nullptr;                // -1 not bound
};
void clutch_set_readers(const ClutchReaders& readers);

// The clutch's engagement 0..1 for a pedal travel: out from 85 % of the travel on.
float clutch_engagement(float travel);
// The controls' clutch byte for a pedal 0..1: 1..255.
uint8_t clutch_byte(float pedal);

// The race input sampler's reading: the clutch byte and, with the H-shifter, the gear byte.
void clutch_read_controls(int player, RaceControls& controls, bool wheelFirst);

// The dynamics' points, for a car of the race (null: none).
void clutch_input(const RaceOrganization* organization, dynamics::CarDynamics& car, const RaceControls& controls);
int clutch_gear_request(const RaceOrganization* organization, dynamics::CarDynamics& car, const RaceControls& controls, int mode);
bool clutch_shift(const RaceOrganization* organization, dynamics::CarDynamics& car);
bool clutch_engagement_update(const RaceOrganization* organization, dynamics::CarDynamics& car);
bool clutch_step(const RaceOrganization* organization, dynamics::CarDynamics& car);
int clutch_state(const RaceOrganization* organization, dynamics::CarDynamics& car, float wheelSpeed);
bool clutch_torque_limit(const RaceOrganization* organization, dynamics::CarDynamics& car, float engineTorque, float& out);
void clutch_forget(const dynamics::CarDynamics& car);
// A car's record, for tests: false when it has none.
bool clutch_state_of(const dynamics::CarDynamics& car, ClutchState* out);
