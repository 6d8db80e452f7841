#include "launcher/later_conversions.h"

// Nothing is converted, so no space is taken and there is nothing to report.
namespace music {
int convert_disc_music(const std::wstring&, install::Listener*, std::wstring& summary) {
    summary.clear();
    return 0;
}
uint64_t wav_size_of_ads(uint64_t) { return 0; }
bool needs_conversion(const std::wstring&) { return false; }
std::vector<NewSong> find_new_songs(const std::wstring&, std::vector<std::wstring>&) { return {}; }
bool add_race_songs(const std::wstring&, const std::vector<NewSong>&, std::wstring& message) {
    message.clear();
    return false;
}
bool write_ads_txt_from_inf(const std::wstring&, std::wstring& message) {
    message.clear();
    return false;
}
}  // namespace music

namespace songs {
void mark_new(const std::wstring&, const music::NewSong&) {}
}  // namespace songs
