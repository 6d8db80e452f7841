// The demo disc's prize models (".prm"): the career's and the arcade's cups and medals of every
// prize kind, the consolation prize, the six licence cards and the ten championship trophies.
// Each is a small block turning on its stand in its own colour, lit from the front above, with
// its flat shadow.
#pragma once

#include "demo_files.h"

namespace demo_disc {

void add_prize_models(DemoFiles& files);

}  // namespace demo_disc
