/*
 * An empty body: calling it has no effect on either argument.
 */
#include "launcher/later_conversions.h"

namespace songs {
void mark_new(const std::wstring&, const music::NewSong&) {}
}  // namespace songs
