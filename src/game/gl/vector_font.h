// The vector fonts that may stand for the game's bitmap faces, as the text engine and the font
// dictionary call them. Until vector faces are built every call answers "no vector face", and
// the bitmap glyphs are drawn.
#pragma once

#include <cstdint>

void vector_font_register(const char* path, const void* fontFile);
void vector_font_unregister(const void* fontFile);
void vector_font_set_kanji_face(const char* path);
// The vector face that stands for a game face, or null.
const void* vector_font_face_for(const void* gameFace);
void vector_font_set_quality(const void* vectorFace, int style);
