// The steps of the game program's start-up and stop, in the order WinMain calls them. Each
// moves to the header of its own unit when that unit is built; until then the small stand-ins
// in startup_placeholders.cpp do the least the start-up needs.
#pragma once

#include <cstdint>

#include "platform/gamepad.h"

void crash_install();
void crash_symbol(uintptr_t address, char* buffer, int size);
void crash_thread_report(void* thread, const char* prefix);
void play_time_start();
void play_time_stop();
void stills_init();
int gameMain(int argc, char** argv);
// Every service hook of the platform and of the game, set before the first game thread starts.
void program_wiring_install();

void game_thread_main(void* argument);
