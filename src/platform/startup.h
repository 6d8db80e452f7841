// The steps of the game program's start-up and stop, in the order WinMain calls them. Each
// moves to the header of its own unit when that unit is built; until then the small stand-ins
// in startup_placeholders.cpp do the least the start-up needs.
#pragma once

#include <cstdint>

struct HWND__;

void crash_install();
void crash_symbol(uintptr_t address, char* buffer, int size);
void crash_thread_report(void* thread, const char* prefix);
void play_time_start();
void play_time_stop();
void stills_init();
bool window_create(const wchar_t* title);
HWND__* window_hwnd();
int window_run_loop();
void window_request_close();
bool gpu_init(HWND__* window);
void renderer_start();
void gamepad_start();
void gamepad_stop();
void audio_start();
void audio_stop();
int gameMain(int argc, char** argv);

void game_thread_main(void* argument);
