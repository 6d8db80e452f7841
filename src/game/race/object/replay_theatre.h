// Playing a saved race back: the race information over its checked header, the organisation made
// from it, the race kind its header names built in one block large enough for any kind, the
// players' recorded controls handed to it, and the race run as a replay.
#pragma once

#include <cstdint>

// Plays the saved race of size bytes as a replay until it ends; false (logged) when it is
// damaged, names no registered race kind or there is no memory for it.
bool playSavedRace(const uint8_t* data, uint32_t size);
