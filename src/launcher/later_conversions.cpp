#include "launcher/later_conversions.h"

// Nothing is converted, so no space is taken and there is nothing to report.
namespace music {
int convert_disc_music(const std::wstring&, install::Listener*, std::wstring& summary) {
    summary.clear();
    return 0;
}
uint64_t wav_size_of_ads(uint64_t) { return 0; }
}  // namespace music

namespace stills {
bool write_stills(const std::wstring&, std::wstring& summary) {
    summary.clear();
    return true;
}
}  // namespace stills

namespace image_packs {
bool convert_all(const std::wstring&, std::wstring& summary) {
    summary.clear();
    return true;
}
}  // namespace image_packs
