// The menu picture slots of the portable build: it has no renderer to draw a host image, so no
// still is put into a slot and the menus use their other pictures.
#include "engine/movie/stills/stills.h"

bool course_still_load(int, const char*) { return false; }
float still_slot_shape(int) { return 0.0f; }
int32_t still_slot_block(int) { return -1; }
bool still_slot_picture(int, std::vector<uint32_t>*, int32_t*, int32_t*) { return false; }
