// The game's side of the menus' sound port: the options' switches, the sequenced menu music of
// the music system, and the sound effects of the effect banks at the menus' effect volume.
#pragma once

#include "game/menu/framework/menu_sound.h"

namespace kzqx_menu {

class GameSoundPort : public SoundPort {
public:
    bool effectsOn() override;
    void playEffect(int n) override;
    bool menuMusicOn() override;
    void playMusic(int source, int song, float volume, bool keepSame) override;
    void stopMusic() override;

private:
    int source_ = -1, song_ = -1;  // what the port last started (-1: nothing)
};

// Makes the game's port the menus' sound port (the game's wiring; later calls change nothing).
void installGameSoundPort();

}  // namespace kzqx_menu
