// The race's options from the player's saved options: the six race settings a race set-up
// copies, and the music and ghost switches. Without a saved game the options' defaults hold.
#include "game/race/setup/race_services.h"
#include "game/save/game_options.h"
#include "game/save/game_status.h"

namespace {

bool optionOn(int option) { return !gameStatus || gameStatus->options.values[option] != 0; }

}  // namespace

void raceOptionsFromGameStatus(int32_t options[6]) {
    static const int kCopied[6] = {kOptRaceLaps, kOptTyreDamage, kOptSplitLaps, kOptSplitTyreDamage, kOptSplitHandicap, kOptSplitBoost};
    static const int32_t kDefaults[6] = {2, 1, 2, 0, 0, 1};
    for (int i = 0; i < 6; ++i) options[i] = gameStatus ? gameStatus->options.values[kCopied[i]] : kDefaults[i];
}
bool race_music_option_on() { return optionOn(kOptRaceMusic); }
bool ghost_option_on() { return optionOn(kOptGhost); }
bool replay_music_option_on() { return optionOn(kOptReplayMusic); }
