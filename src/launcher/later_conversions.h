// What the window calls that is not built yet: the Songs window's mark on a newly added song. It
// does nothing until it is built; the window calls it where it belongs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/music.h"

namespace songs {
// Marks the song as new for the Songs window.
void mark_new(const std::wstring& data_folder, const music::NewSong& song);
}  // namespace songs
