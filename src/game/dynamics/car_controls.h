// The car's controls stage: one frame of an input's controls becomes the car's driving inputs
// (steering angle, throttle, brake, handbrake, clutch command, shift and reverse requests). A
// player's car reads its race input through the race; a computer car, and a player's car under
// automatic driving, is left to the computer driver.
#pragma once

#include <cstddef>
#include <cstdint>

// One input's controls for one frame: the unit the controls stage reads, the recordings store
// and the replay sync check compares. Its 16 bytes are stored in replays as they are.
struct RaceControls {
    uint8_t flags;   // which of steer, throttle, brake, altThrottle, handbrake are analog (bits 0-4)
    uint8_t device;  // the steering source: 0 digital, 2 pressure buttons, 3 a stick pair, 4 and 6 wheels
    int8_t shift;    // 1 up, -1 down, 0 none; the H-shifter's gear + 64
    uint8_t clutch;  // clutch pedal 1..255, 0 none
    int16_t steer;   // -4096..4096, positive to the left
    int16_t steerAmount;
    int16_t throttle;
    int16_t brake;
    int16_t altThrottle;
    int16_t handbrake;
};
static_assert(sizeof(RaceControls) == 16);
static_assert(offsetof(RaceControls, steer) == 4 && offsetof(RaceControls, handbrake) == 14);

namespace dynamics {

struct CarDynamics;
class CarRaceContext;

// The player-worked clutch of the gameplay options takes part at seven points of a player's frame;
// without it (a null hook, or a hook that leaves the car) the game's own rules run.
struct CarClutchHooks {
    // The transmission mode to use as the clutch request (a clutch byte may make mode 1 a 4).
    int (*gearRequest)(CarDynamics& car, const RaceControls& r, int mode) = nullptr;
    // Takes the frame's clutch byte and H-shifter gate.
    void (*input)(CarDynamics& car, const RaceControls& r) = nullptr;
    // True when it set the clutch engagement itself.
    bool (*engagement)(CarDynamics& car) = nullptr;
    // The gear change and the clutch link's step (true: handled).
    bool (*shift)(CarDynamics& car) = nullptr;
    bool (*step)(CarDynamics& car) = nullptr;
    // While the link slips, with the engine speed the wheels impose through the gear: 0 own rules,
    // 1 the own lock test alone, 2 no lock this step, 3 lock now.
    int (*state)(CarDynamics& car, float wheelSpeed) = nullptr;
    // While the link slips: the torque the clutch passes (true: handled).
    bool (*torqueLimit)(CarDynamics& car, float engineTorque, float& out) = nullptr;
};
void carSetClutchHooks(const CarClutchHooks& hooks);
const CarClutchHooks& carClutchHooks();

// Stage 5 of the car's step.
void carControlsStep(CarDynamics& car, CarRaceContext& race);
// The player's controls into the car, then the pedal into the engine and the brakes.
void carPlayerControls(CarDynamics& car, RaceControls& r, const CarRaceContext& race);
// The head-up display's steering percent and full-throttle flag.
void carControlsShown(CarDynamics& car, const RaceControls& r);
// The second wheel kind's steering prediction, written back into the record.
void carSteerPredict(CarDynamics& car, RaceControls& r);
// Moves the steering toward a target at the given outward and returning rates (rad/s).
void carSteerServo(CarDynamics& car, float target, float outwardRate, float returningRate);
// Moves a value toward a target by at most the step, never past it.
float carRampTo(float value, float target, float step);
// 100 per 15 degrees, held within -100..100.
int steerToPercent(float angle);
// A wheel's pedal curve: 0.5 x^2 + 0.5 x, the sign kept.
float carPedalCurve(float x);

}  // namespace dynamics
