// The frame step: the Pause hotkey stops the game's ticks and each further press grants one more
// (up to 4 waiting); the Resume hotkey lets the game run again. While paused, a small panel shows
// the ticks stepped and the keys for 3 seconds after each Pause press.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/osd/osd_panel.h"

enum : int { k_frame_step_most_granted = 4 };
enum : int64_t { k_frame_step_panel_ns = 3000000000 };

void frame_step_pause();
void frame_step_resume();
bool frame_step_paused();
// The game's tick loop, while paused: takes a granted tick when there is one.
bool frame_step_take_tick();

void frame_step_pause_at(int64_t now_ns);
int frame_step_granted();
uint32_t frame_step_stepped();
// Back to running with nothing counted (tests).
void frame_step_reset();

// The panel at that time in a frame of that size, with the Pause and Resume key texts (empty:
// no key); nothing when it is not shown.
std::vector<OsdPiece> frame_step_panel(int64_t now_ns, int width, int height, const std::string& pause_key,
                                       const std::string& resume_key, OsdTextCells cells);
