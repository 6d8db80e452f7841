// The race's flare files of the demo disc: "race/glare.img" (the sun's glare picture),
// "race/reflection.img" (the picture of a lamp's glare on the wet road) and "race/flare.bin"
// (the shape of the car lamps' flares).
#pragma once

#include "demo_files.h"

namespace demo_disc {

void add_flare_files(DemoFiles& files);

}  // namespace demo_disc
