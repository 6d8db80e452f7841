// Stand-ins for the vector fonts: no game face has a vector face yet.
#include "game/gl/vector_font.h"

void vector_font_register(const char*, const void*) {}
void vector_font_unregister(const void*) {}
void vector_font_set_kanji_face(const char*) {}
const void* vector_font_face_for(const void*) { return nullptr; }
void vector_font_set_quality(const void*, int) {}
