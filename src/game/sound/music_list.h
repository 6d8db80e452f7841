// The streamed music list at start-up: bgm/ads.txt read, parsed, every listed file found and
// probed, and the track table built from it; and the small file services that the music code
// and the race song changer share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sound/bgm_list.h"

namespace kzqx_sound {

// The MADS track table of bgm/ads.txt; empty when there is no usable list (bgm/ads.inf then).
std::vector<uint8_t> bgm_list_load();
bool bgm_file_check(const std::string& name, spu2::BgmFileInfo* info, std::string* found);
// A game-file handle of a list name (under bgm/, or an absolute path), or -1; opened quietly.
int bgm_file_open(const char* name);
bool bgm_file_size(const char* name, uint32_t* size);
// Replaces the name in its buffer by its other form (.ads and .wav) when that fits.
bool bgm_name_other_form(char* name, size_t capacity);
bool music_file_usable(const char* name);

}  // namespace kzqx_sound
