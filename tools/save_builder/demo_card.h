// The demo card: a memory card (a save folder) holding a game save of a career that has run the
// first seven tests of licence B, each with a medal (the eighth is left for the player, and the
// licence is not yet earned), a best-lap record of a time trial's run for the data logger, and
// another program's save, which the card screens' file list shows as a kind of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "save_builder.h"

namespace fixtures {

// The game save's folder on the card and its data file, as the USA disc names them.
constexpr const char* kDemoCardGameSave = "BASCUS-40611GAMEDATA";

// The seven runs: licence B is licence 0, its tests 0 to 6.
std::vector<LicenceRun> demo_card_licence_runs();
// The sealed save (header, complemented body, CRC).
std::vector<uint8_t> demo_card_game_save();
// Writes the save, the best-lap record and the other program's save into the card's folder
// (given with its trailing separator); false on failure.
bool write_demo_card(const std::string& card_folder);

}  // namespace fixtures
