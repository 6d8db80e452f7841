// The demo disc's race and sound files: the courses "a" and "b" (the same loop at night) of the
// product configuration's single races with their map, the race's camera-track sets, a brake file, the sequenced menu music and the
// demo car's engine sound.
#pragma once

#include "course_builder/course_builder.h"
#include "demo_files.h"
#include "engine/image_pack/image_pack.h"

namespace demo_disc {

void add_race_files(DemoFiles& files);
// The demo loop's road (its centre line, markers and surfaces), before scenery.
coursebuild::Course demo_course();
// Its straights' and half circles' lengths (metres).
constexpr float kDemoStraight = 1000.0f, kDemoHalfCircle = 500.0f;
// The picture of the course's map as the course file holds it (clear ground, the road opaque).
ImagePackPicture course_map_picture();
void add_music(DemoFiles& files);
void add_engine_sound(DemoFiles& files);

}  // namespace demo_disc
