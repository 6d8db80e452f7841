// A new game's set-up from the settings: the starting credits (the StartingCredits amount, or
// FillMoney's hundred million, in the region's money), and with the debug switches a garage of
// every car of the database in every colour and the arcade categories and licences unlocked. The
// unlocks are applied to the progress loaded at start-up as well.
#pragma once

#include <cstdint>

class CarDataBase;
namespace kzqx_game {
class GameStatus;
}

// 100 in the Japanese region, else 1.
int64_t region_money_factor();
// A new game's credits from the product configuration's amount (already in the region's money).
int64_t new_game_credits(int64_t initial);
// At the end of a new game's reset of the program's own status: the garage fill, then the unlocks.
void new_game_setup(kzqx_game::GameStatus* status);
// UnlockArcade: the arcade progress raised to the highest level of the arcade categories;
// UnlockLicenses: every licence test at least bronze.
void progress_unlocks(kzqx_game::GameStatus* status);
// Every CAR row whose parts are all in the database and whose model has a day model, in every
// colour, while the garage has room.
void garage_fill(kzqx_game::GameStatus* status, const CarDataBase& db);
// Whether every part code of the car's row is a row of its part table (or an allowed 0).
bool car_parts_present(const CarDataBase& db, uint64_t code);
// The status hooks: the new game's money and set-up.
void new_game_install();
