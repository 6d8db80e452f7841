// Menu sound effects and page music. The game's sound is not built yet: requests go to a
// sound port that the game (or a test, which records them) installs; without one they are
// dropped.
#pragma once

#include <cstdint>

namespace kzqx_menu {

class SoundPort {
public:
    virtual ~SoundPort() = default;
    virtual bool effectsOn() { return true; }
    virtual void playEffect(int n) = 0;
    virtual bool menuMusicOn() { return true; }
    virtual void setMusicVolumeKind(int) {}
    // Plays a song of a music source; keepSame leaves the same song playing on.
    virtual void playMusic(int source, int song, float volume, bool keepSame) = 0;
    virtual void stopMusic() = 0;
};

void setSoundPort(SoundPort* port);
SoundPort* soundPort();

// Plays menu sound effect n when the sound-effects option is on.
void playSe(int n);

// The menu music: started when the options' menu music is on, with the menu music volume;
// startMenuBgm keeps a song that is already playing, playMenuMusic always starts it.
void startMenuBgm(int source, int song, float volume);
void playMenuMusic(int source, int song, float volume);

// Chooses the menu music of each page a page manager builds.
class PageMusic {
public:
    static int sourceFor(const char* pageName);
    void choose(const char* pageName);
    int current = 35;  // 35: none
};

}  // namespace kzqx_menu
