// One input's controls for one frame, as the race input writes it and the car's controls stage
// reads it.
#pragma once

#include "game/dynamics/car_controls.h"
