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

// A number printed on a meter's dial: its text, the centre it is printed at and the box its ink
// and shadow cover, in the picture's pixels.
struct DialLabel {
    std::string text;
    int x = 0, y = 0;
    int left = 0, top = 0, width = 0, height = 0;
};
// The numbers of the dial picture of that name (none for another name), with the picture's size.
std::vector<DialLabel> display_dial_labels(const std::string& name, int* width = nullptr, int* height = nullptr);
bool add_display_pictures(DemoFiles& files, std::string& error);

}  // namespace demo_disc
