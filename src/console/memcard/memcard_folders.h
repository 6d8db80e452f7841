// The card back end of the console's memory-card calls: the cards held in save folders. The
// game's start connects it before the first game thread runs, so every card call of the game
// reaches the slot folders.
#pragma once

#include "console/memcard/memcard_calls.h"

// The back end's table, for a test that gives its own start.
const MemcardBackEnd* memcard_folders_back_end();
void memcard_calls_connect_folders();
