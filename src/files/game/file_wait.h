// The wait for a game file that is not in the game data yet.
#pragma once

// Logs the path once (the last eight paths are remembered) and sleeps a tenth of a second. A
// file still missing after five seconds of waits is named in a message and the game ends: on the
// PC no drive brings it later, and a game waiting for it would show a black window forever.
void file_wait_missing(const char* path);

// The waits after which a missing file ends the game.
constexpr int kFileMissingWaits = 50;
