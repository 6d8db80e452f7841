// The music system and the sound thread: a console thread woken by every sound tick that
// follows the menus' music volume, steps the sequenced music, commits the game's voices to the
// sound processor and keeps the console clock that the game reads cheaply.
#pragma once

#include <cstdint>

// 0, also when the music system already runs; -1 when music/music.inf could not be had (the
// sound thread runs all the same, without menu music).
int startMusicSystem();
void stopMusicSystem();
bool musicSystemRunning();

// The console clock as the sound thread last saw it: the low 32 bits of its seconds and its
// 8-byte BCD clock and local-time records.
uint32_t cachedClockNow();
void cachedClockRecord(uint8_t record[8]);

// The sequenced menu music: music/music.ins and music/music.seq in and out of memory, and
// play and stop by music source (0..17; song -1 picks one at random).
int music_sequence_load();
void freeSequencedMusic();
void playSequencedMusic(int source, int song, float gain);
void stopSequencedMusic();
// The songs of a sequenced source, and a song's music.seq number (false when it has none).
int sequencedSongCount(int source);
bool sequencedSongNumber(int source, int song, int32_t* seqSong);

namespace kzqx_sound {
// Ticks the sound thread has run since the music system started.
uint64_t soundThreadTicks();
}  // namespace kzqx_sound
