// The demo disc's databases in the console's form: the parameter database with its string and
// label files, the shared tables, the realtime texts and the product configuration. Each is
// made from the fixtures' SQLite form and turned back into console files through the game's own
// loaders, so the launcher's conversions find what a console disc holds.
#pragma once

#include <string>

#include "demo_files.h"

namespace demo_disc {

// Adds database/, text/ and gameconf/ files of the USA data set; false with the reason.
bool add_databases(DemoFiles& files, std::string& error);

}  // namespace demo_disc
