// The streamed music front: race and replay music from a game file (a listed file, or a user's
// file by absolute path) or a sector range of the disc, probed and started on the sound
// processor's streamed voices or side stream, with its volume following the settings and a gain
// of the game's own, and its status published each sound tick.
#pragma once

#include <cstdint>

namespace kzqx_sound {

enum BgmVolumeKind { kBgmFull = 0, kBgmMenu = 1, kBgmRace = 2, kBgmReplay = 3 };

// Plays length sectors (low 24 bits) from offset: bytes into the file with a path, sectors of
// the disc without one. True when something plays.
bool bgm_stream_play(uint32_t offset, uint32_t sectors, bool loop, const char* path);
// The same, starting that fraction into the piece and fading in over some seconds (this start
// only; an ADPCM .ads starts at its beginning at once).
bool bgm_stream_play_faded(uint32_t offset, uint32_t sectors, bool loop, const char* path, float from,
                           float seconds);
void bgm_stream_stop();
void bgm_stream_set_volume_kind(int kind);
void bgm_stream_set_game_gain(float gain);
// The volume the settings and the game's gain give, sent to the sound processor.
void bgm_stream_volume();
// The sound thread's step each tick: the volume followed and the status published.
void bgm_stream_update();
// The position in seconds (-1e-6 after a start until the first status).
double bgm_stream_status(uint32_t* frames, uint32_t* loops, int* ended);
void bgm_stream_pause();
void bgm_stream_resume();
float bgm_stream_applied_volume();

}  // namespace kzqx_sound
