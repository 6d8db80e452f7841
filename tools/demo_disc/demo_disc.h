// A small USA disc image made by the project's own builders: SYSTEM.CNF, the engine file
// CORE.KZ8 naming the USA parameter database, and the game volume KZ8.VOL with every file
// packed, as a console disc holds them.
#pragma once

#include <string>

#include "demo_files.h"

namespace demo_disc {

// The game volume's files, unpacked.
bool game_files(DemoFiles& files, std::string& error);
// The whole ISO 9660 image.
bool disc_image(std::string& image, std::string& error);

}  // namespace demo_disc
