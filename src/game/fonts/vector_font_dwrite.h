// Sets DirectWrite as the reader of the vector fonts' files (the game's start-up wiring).
#pragma once

void vector_fonts_connect_dwrite();
