#include "launcher/later_conversions.h"

namespace songs {
void mark_new(const std::wstring&, const music::NewSong&) {}
}  // namespace songs

namespace stills {
bool write_stills(const std::wstring&, std::wstring& summary) {
    summary.clear();
    return true;
}
}  // namespace stills
