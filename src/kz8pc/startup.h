// The steps of the game program's start-up and stop, in the order WinMain calls them (those
// with a unit of their own are declared in its header).
#pragma once

#include <cstdint>

#include "devices/pads/gamepad.h"
#include "engine/movie/stills/stills.h"
#include "files/settings/play_time.h"
#include "kernel/crash.h"

int gameMain(int argc, char** argv);
// Every service hook of the platform and of the game, set before the first game thread starts.
void program_wiring_install();

void game_thread_main(void* argument);
