// The race's music services over the game's music code: the race tracks' song rows with their
// beat tables, play and stop by music source, the streamed music's volume, pause and status,
// and the play list's pick of a playable race song.
#pragma once

#include <cstdint>

class MusicPlayList;

// Makes the song rows of the race music list now loaded, and gives the saved play list the
// race songs' file names and the check that says whether a song's file can be played. Called
// once the music system has read its list, before a saved game's play list is matched.
void raceMusicPublish();

// A song's beats: per track a count and sample positions.
struct SongBeatTable {
    uint32_t sampleRate = 48000;
    uint32_t loopLength = 0;  // samples
    uint32_t counts[32] = {};
    const uint32_t* beats[32] = {};
};
// A row of a music source's song list.
struct MusicSongRow {
    uint32_t stream = 0;
    const SongBeatTable* beats = nullptr;
};
// The song list of a music source; null (count 0) when it has none.
const MusicSongRow* musicSourceSongs(int source, int* count);

void playMusic(int source, int index, float level, int argument);
void stopMusic();
void bgm_stream_pause();
void bgm_stream_resume();
void bgm_stream_set_volume_kind(int kind);
void bgm_stream_set_game_gain(float gain);
// The stream's position in seconds, its identity and whether it ended.
void bgm_stream_status(float* seconds, uint32_t* identity, int* ended);
// A playable track of the list (missing files passed over) as a song index of the race songs;
// -1 when none.
int race_play_list_pick(MusicPlayList& list);
