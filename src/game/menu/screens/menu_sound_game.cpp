/*
 * Passes the menus' sound requests to the game's sound system and remembers the last music
 * started, so that a repeated request can leave it playing.
 */
#include "game/menu/screens/menu_sound_game.h"

#include "game/save/game_status.h"
#include "game/sound/sound_options.h"
#include "game/sound/sound_thread.h"

namespace kzqx_menu {

namespace {
// Without a game status the switches read as off.
bool option(int which) { return gameStatus && gameStatus->options.values[which] != 0; }
}  // namespace

bool GameSoundPort::effectsOn() { return option(kOptMenuSe); }

void GameSoundPort::playEffect(int n) { kzqx_sound::playMenuSoundEffect(n); }

bool GameSoundPort::menuMusicOn() { return option(kOptMenuMusic); }

void GameSoundPort::playMusic(int source, int song, float volume, bool keepSame) {
    // The sequenced music follows the menu music volume of the settings by itself.
    if (keepSame && source == source_ && song == song_) return;
    playSequencedMusic(source, song, volume);
    // Remembered even when keepSame is false, so a later keepSame request compares with the latest
    // song.
    source_ = source;
    song_ = song;
}

void GameSoundPort::stopMusic() {
    stopSequencedMusic();
    // Forgetting the song lets the same one start again after a stop, even with keepSame.
    source_ = song_ = -1;
}

void installGameSoundPort() {
    static GameSoundPort port;
    if (soundPort() != &port) setSoundPort(&port);
}

}  // namespace kzqx_menu
