// Stands in for the race song list display until it is built: nothing is shown and no step is
// asked for.
#include "game/race/song_osd.h"

void song_osd_reset() {}
void song_osd_set_song(const char*, const char*, int, int) {}
int song_osd_take_step() { return 0; }
