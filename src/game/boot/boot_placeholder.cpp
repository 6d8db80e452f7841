// Stand-ins for the boot's loads, the screens and the modes' runners until their areas are
// built. Each mode's runner not built yet only says so (the arcade's is arcade_runner.cpp, the
// career screen's and the career race's kzmode_runner.cpp, the attract demo's, the race preview's
// and the replay theatre's demo_runners.cpp).
#include "files/settings/command_line.h"
#include "game/flow/game_object.h"
#include "game/race/music/race_music.h"
#include "game/services/flow_services.h"
#include "game/sound/effect_banks.h"
#include "game/sound/sound_thread.h"
#include "kernel/kernel.h"

bool new_game_given() { return new_game_flag(); }
// The music system (the music source lock, the race music list, the sound thread), then the
// effect banks. A data folder does not fill in later as the console's disc did, so a missing
// bank is not waited for: it is logged and its sounds stay silent.
void loadSoundEffectBanks() {
    startMusicSystem();
    raceMusicPublish();
    kzqx_sound::loadSoundEffectBanks(false);
}
void sysconf_lock_create() {}

