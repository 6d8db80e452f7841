// The demo disc's career screens beyond its first race: the page files of the championship's
// quick menus, the name entry and the other screens they lead to, and the car-won screen's
// floor-shadow picture.
#pragma once

#include "demo_files.h"
#include "demo_pages.h"

namespace demo_disc {

// Where these descriptions' built files go in the volume (read with kPageFiles).
extern const PageFile kCareerPageFiles[];
extern const int kCareerPageFileCount;

// "menu/prize_get.img": a picture set whose first picture, a soft dark patch, each won car
// stands on.
void add_prize_picture(DemoFiles& files);

}  // namespace demo_disc
