// The steps of the game program's start-up and stop, in the order WinMain calls them. Each
// moves to the header of its own unit when that unit is built; until then the small stand-ins
// in startup_placeholders.cpp do the least the start-up needs.
#pragma once

#include <cstdint>

#include "platform/crash.h"
#include "platform/gamepad.h"
#include "platform/play_time.h"

void stills_init();
int gameMain(int argc, char** argv);
// Every service hook of the platform and of the game, set before the first game thread starts.
void program_wiring_install();

void game_thread_main(void* argument);
