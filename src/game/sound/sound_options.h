// The options and settings the game's effects follow: the effect volumes of the settings file
// and the saved game's sound-effect switches for the menus, the races and the replays.
#pragma once

// The menus' effect volume factor (MenuSe / 100).
float menu_effects_volume();
// The race's or the replay's effect volume factor 0..1 (RaceSe or ReplaySe / 100).
float race_effects_volume(bool replay);

namespace kzqx_sound {

// At each race or replay step: effects on or off by the saved game's option for the race or
// the replay, and the race effects factor from the settings.
void setRaceSoundVolumes(bool replay);
// A menu's sound effect by sound name, at the menus' volume, when the menus' option is on.
void playMenuSoundEffect(int index);

}  // namespace kzqx_sound
