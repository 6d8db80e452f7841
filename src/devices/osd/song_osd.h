// The race song list display: a small panel at the bottom left during a race with the song
// playing, its list and the keys for the previous and next song. The panel changes no song
// itself: the PreviousSong and NextSong presses are queued as a step the race's song changer
// takes one at a time when it polls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/osd/osd_panel.h"
#include "devices/osd/osd_text.h"

enum : int { k_song_osd_most_steps = 4 };
enum : int64_t { k_song_osd_poll_ns = 250000000 };

// Hotkeys: SongMenu opens and closes it, PreviousSong (-1) and NextSong (+1) queue a step.
void song_osd_toggle();
void song_osd_step(int direction);
// The song changer: at every poll, the step to take (-1, 0 or +1); the playing song's names with
// its number among count songs; the panel closed when it forgets the race's songs.
int song_osd_take_step();
void song_osd_set_song(const char* song, const char* artist, int number, int count);
void song_osd_reset();

// The same at a time of the steady clock.
void song_osd_toggle_at(int64_t now_ns);
void song_osd_step_at(int direction, int64_t now_ns);
int song_osd_take_step_at(int64_t now_ns);
bool song_osd_open();

// The panel at that time in a frame of that size, with the hints line already joined; nothing
// when it is not shown.
std::vector<OsdPiece> song_osd_panel(int64_t now_ns, int width, int height, const std::string& hints,
                                     OsdTextCells cells);
