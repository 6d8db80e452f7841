// Conversions an install runs on a playable release that are not built yet: the streamed music
// to WAV, the arcade stills to PNG, the image packs to PNG folders. Each answers "nothing to do"
// (success, an empty summary) until it is built; the install calls them where they belong.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/install_types.h"

namespace music {
// 0 done, 1 cancelled through the listener, other values failed; the summary is one paragraph.
int convert_disc_music(const std::wstring& data_folder, install::Listener* listener, std::wstring& summary);
// The disc space the WAV files of that many bytes of streamed music take.
uint64_t wav_size_of_ads(uint64_t ads_bytes);
}  // namespace music

namespace stills {
bool write_stills(const std::wstring& data_folder, std::wstring& summary);
}  // namespace stills

namespace image_packs {
bool convert_all(const std::wstring& data_folder, std::wstring& summary);
}  // namespace image_packs
