// The demo disc's font files: "font/system.fnt" (the menus' faces), "font/menu.fnt" (the head-up
// display's) and "font/system.kf" (a small double-byte table), rendered by tools/font_maker.
#pragma once

#include "demo_files.h"

namespace demo_disc {

void add_fonts(DemoFiles& files);

}  // namespace demo_disc
