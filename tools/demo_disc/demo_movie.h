// The demo disc's movies, "stream/title_full.pss" and the arcade menu's "stream/arcade_menu_full.pss"
// and "stream/menu_bg2.pss": FFmpeg's MPEG-2 pictures (made on the build machine) muxed with a
// stereo ADPCM .ads sound of our own on private stream 1, sub-stream 0xFF, the way the console's
// movies carry it.
#pragma once

#include <cstdint>
#include <vector>

#include "demo_files.h"

namespace demo_disc {

// Nothing when the build had no FFmpeg.
void add_movies(DemoFiles& files);

// The program stream: each video packet of FFmpeg's program stream in a pack of its own, each
// followed by a sound packet of at most per_packet bytes; the sound left follows in packets of
// that size, then the end code. Packets that are not video are dropped.
std::vector<uint8_t> mux_movie(const uint8_t* program, size_t size, const std::vector<uint8_t>& sound,
                               uint32_t per_packet);

}  // namespace demo_disc
