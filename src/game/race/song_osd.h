// The race song list display as the song changer drives it: closed; the playing song's title
// and artist (none: no song) with its place among the play list's count songs (0 none); the step
// the player asked for since the last take (+1 next, -1 previous, 0 none).
#pragma once

void song_osd_reset();
void song_osd_set_song(const char* title, const char* artist, int place, int count);
int song_osd_take_step();
