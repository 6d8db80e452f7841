// The demo disc's race and sound files: the courses "a" and "b" (the same loop at night) of the
// product configuration's single races with their map, the race's camera-track sets, a brake file, the sequenced menu music and the
// demo car's engine sound.
#pragma once

#include "demo_files.h"
#include "engine/image_pack/image_pack.h"

namespace demo_disc {

void add_race_files(DemoFiles& files);
// The picture of the course's map as the course file holds it (clear ground, the road opaque).
ImagePackPicture course_map_picture();
void add_music(DemoFiles& files);
void add_engine_sound(DemoFiles& files);

}  // namespace demo_disc
