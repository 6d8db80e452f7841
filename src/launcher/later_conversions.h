// What an install and the window call that is not built yet: the arcade stills to PNG, and the
// Songs window's mark on a newly added song. Each answers "nothing to do" (success, an empty
// summary) until it is built; the install and the window call them where they belong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/music.h"

namespace songs {
// Marks the song as new for the Songs window.
void mark_new(const std::wstring& data_folder, const music::NewSong& song);
}  // namespace songs

namespace stills {
bool write_stills(const std::wstring& data_folder, std::wstring& summary);
}  // namespace stills
