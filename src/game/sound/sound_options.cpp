// Without a saved game (before the boot has made one) the switches count as off, as the menus'
// sound port has them: no sound is made from options that are not there yet.
#include "game/sound/sound_options.h"

#include "files/settings/settings.h"
#include "game/save/game_status.h"
#include "game/sound/effect_banks.h"

namespace {

constexpr int kMenuSeVolume = 3;
constexpr int kRaceSeVolume = 4;
constexpr int kReplaySeVolume = 5;

bool optionOn(int which) { return gameStatus && gameStatus->options.values[which] != 0; }

}  // namespace

float menu_effects_volume() { return float(settings_volume(kMenuSeVolume)) / 100.0f; }

float race_effects_volume(bool replay) {
    return float(settings_volume(replay ? kReplaySeVolume : kRaceSeVolume)) / 100.0f;
}

namespace kzqx_sound {

void setRaceSoundVolumes(bool replay) {
    setRaceEffects(race_effects_volume(replay), optionOn(replay ? kOptReplaySe : kOptRaceSe));
}

void playMenuSoundEffect(int index) { playMenuEffect(index, menu_effects_volume(), optionOn(kOptMenuSe)); }

}  // namespace kzqx_sound
