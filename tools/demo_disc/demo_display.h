// The demo disc's head-up display pictures "race/US/display.imgs": a picture pack made by the
// image-pack builder with every picture the demo race's display draws (the meter dials, the
// count-down, start and finish titles, the map's dots, the place marks, the replay signs).
#pragma once

#include <string>
#include <vector>

#include "demo_files.h"
#include "engine/image_pack/image_pack.h"

namespace demo_disc {

std::vector<ImagePackPicture> display_pictures();
bool add_display_pictures(DemoFiles& files, std::string& error);

}  // namespace demo_disc
