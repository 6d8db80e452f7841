// The race's music services over the game's music code: the race tracks' song rows with their
// beat tables, play and stop by music source, the streamed music's volume, pause and status,
// and the play list's pick of a playable race song.
#pragma once

// Makes the song rows of the race music list now loaded, and gives the saved play list the
// race songs' file names and the check that says whether a song's file can be played. Called
// once the music system has read its list, before a saved game's play list is matched.
void raceMusicPublish();
