// Music by source and song: sources 0..17 are the sequenced menu sets of music/music.inf,
// 18..34 the 17 groups of streamed race tracks of the race music list. Play and stop requests
// are serialised by the music source lock; what plays is remembered so that a request for the
// same song can leave it playing.
#pragma once

#include <cstdint>

#include "engine/sound/bgm_list.h"

namespace kzqx_sound {

constexpr int kFirstStreamedSource = 18;
constexpr int kMusicSourceCount = 35;

// A source's songs: sequenced sets count music.inf's songs; streamed groups index the race
// music table's tracks from first.
struct MusicSongList {
    bool streamed = false;
    int first = 0;
    int count = 0;
};
MusicSongList musicSourceSongs(int source);

void playMusic(int source, int song, float volume, bool loop);
void playMusicUnlessPlaying(int source, int song, float volume, bool loop);
void stopMusic();
// Streamed track t (-1 at random; 0x1000 asks for its intro) of a race music group.
void ads_track_play(int group, int track, float gain, bool loop);

// The race music list, once at start: bgm/ads.txt, else the console's bgm/ads.inf.
void raceMusicListLoad();
const spu2::MadsTable& raceMusicTable();
// The music source lock's life, with the music system's.
void musicSourcesStart();
void musicSourcesStop();
// What plays: 0 none, 1 streamed, 2 sequenced.
int currentMusicKind();

}  // namespace kzqx_sound
