// A path joined from up to three parts into a fixed buffer, as the game's file calls build them.
#pragma once

// Joins the parts that are not null; false, with the cut path logged once, when they do not fit.
bool path_join(char* destination, int capacity, const char* first, const char* second, const char* third);
