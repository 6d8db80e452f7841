// The demo disc's "race/brake.bin": one brake disc and one caliper, every race car's wheels
// drawing them, with their two pictures in the file's texture set.
#pragma once

#include <string>

namespace demo_disc {

std::string brake_file();

}  // namespace demo_disc
