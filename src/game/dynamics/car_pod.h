// The Pod: an indicator of faces and lamps that reacts to the race (the finish, contacts, the pit
// lane, a close rival, the slipstream, rough ground), and its sit-down with the handbrake. The
// state lives in the car's record; for a car that is not a Pod every operation does nothing.
#pragma once

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

class CarRaceContext;

constexpr int kPodFaces = 12;
constexpr uint8_t kPodSeated = 34;
constexpr int kPodHoldForever = 255;

// Shows a face for hold frames (-1 the face's own hold, 255 until another held face comes).
void carPodSetFace(CarDynamics& car, int face, int hold);
// Stage 3: the face the race calls for, the holds and changes counted down, the lamps.
void carPodFaceStep(CarDynamics& car, const CarRaceContext& race);
// Stage 6: the sit-down counter rises while the car stands with the handbrake fully on.
void carPodSitStep(CarDynamics& car);
void carPodSetSit(CarDynamics& car, bool seated);
void carPodReset(CarDynamics& car);
// A contact: type 0 a wall, 1 another car (kind: which corner or edge), 2 a course gadget.
void carPodOnContact(CarDynamics& car, int type, int kind);
inline bool carPodIsSeated(const CarDynamics& car) { return car.podSit == kPodSeated; }
inline int carPodNewFace(const CarDynamics& car) { return car.podNewFace; }
// The face shown and its lamps' mode.
inline int carPodFace(const CarDynamics& car) { return car.podFace & 0x0F; }

// Whether a ground probe's road sub-kind is rough ground (sub-kinds 2, 3, 4 and 6; none of 20
// and above).
bool roadSubKindRough(const WheelProbe& probe);
bool carAllWheelsRough(const CarDynamics& car);

}  // namespace dynamics
