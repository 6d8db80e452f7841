// The debug settings' unlocks of the player's progress: UnlockArcade raises the arcade progress
// level to the highest course level of any arcade category, so that every arcade course is open;
// UnlockLicenses gives every licence test at least a bronze result. They apply to a new game's
// progress and to the progress loaded at start-up.
#pragma once

namespace kzqx_game {
class GameStatus;
}

// The unlocks the settings ask for, on the status (nothing for none).
void progress_unlocks(kzqx_game::GameStatus* status);
// A new game's set-up on the game's own record (the status's reset calls it).
void new_game_setup(kzqx_game::GameStatus* status);
