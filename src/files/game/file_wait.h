// The wait for a game file that is not in the game data yet.
#pragma once

// Logs the path once (the last eight paths are remembered) and sleeps a tenth of a second.
void file_wait_missing(const char* path);
