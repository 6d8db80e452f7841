// The game's printf: its text reaches the log in pieces of up to 255 characters, with nothing
// added.
#pragma once

#include "platform/log.h"

int gamePrintf(const char* format, ...) KZ8_PRINTF(1, 2);
