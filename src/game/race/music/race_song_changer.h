// The race song changer: the history of the race songs heard in the current race, so that a step
// to the previous song walks back through them and a step to the next walks forward again before
// new songs are picked; and what the song list display shows of the playing song.
#pragma once

class MusicPlayList;
struct MusicSong;

// A fresh history owned by a race's music object; the song list display closed.
void song_history_reset(const void* owner);
// Only for the owner: back to no owner and no history; the display closed.
void song_history_forget(const void* owner);
// The song after the current one in the history (which becomes current), or -1.
int song_history_forward();
// The entries after the current one dropped, the song appended as the current one.
void song_history_push(int song);
// The song for a step back: the history's previous song, else the one before the playing song in
// play order whose file can be played; the playing song when there is none; -1 when none plays.
int song_history_back(MusicPlayList& list, int playing);
// Tells the display the playing song (when it changed) and gives its pending step: +1 next, -1
// previous, 0 none.
int song_show_name(MusicPlayList& list, int playing);
// The number of songs in the play list, and the 1-based place of entry among them (0 when it is
// not one of them).
int song_list_position(MusicPlayList& list, const MusicSong* entry, int* count);
