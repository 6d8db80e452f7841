// The fuzz build's silent stand-in for the game's printf, which the checks log through.
#include "game/base/game_printf.h"

int gamePrintf(const char*, ...) { return 0; }
