// One game at a time: a second copy would rotate the first one's log and write the same
// settings and saves, so it is refused before it touches any of them.
#pragma once

#include <string>

// Claims the run for this process, for as long as it lives (a copy that ends or crashes lets go
// of it). False when another copy of the game holds it.
bool running_game_claim();

// The process id of the copy that holds the run; 0 when none is known.
unsigned long running_game_holder();

// Tells the player that the game is already running (a message box) and then brings the other
// copy's window to the front, restored when it was minimised. Touches no file.
void running_game_refuse();

// The message box's text: whether the other copy's window was found decides the second half.
std::wstring running_game_refusal_text(bool window_found);
