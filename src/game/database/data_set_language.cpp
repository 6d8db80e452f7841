// The run's language index alone: a unit of its own so that the game flow's tests can stand in
// for it without the data set's other answers.
#include "game/database/data_set.h"

int data_set_language() { return data_set_choice().language; }
